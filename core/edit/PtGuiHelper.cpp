/*
 * Keeps the selection and lane colours that the views share, and converts zone pointers to and
 * from forms that can be stored. Colours are loaded at construction, before connect supplies the
 * engine. Row lookups go through rowOf, which follows the engine's current pattern, so a pattern
 * switch must come before zones are looked up. Stored zones are kept as a slot, or a slot with an
 * id, and are checked again when turned back into pointers. Applying a selection sets the lane,
 * then the zone through setSelectedZone, and informs the listeners last.
 */
#include "core/edit/PtGuiHelper.h"

#include "core/chunk/KvChunk.h"
#include "core/sequencer/PtPatternEngine.h"
#include "platform/KvProductName.h"
#include "platform/KvRegistry.h"

#include <string>
#include <vector>

// The settings store holds positions in this table, so moving an entry changes the colours that
// existing settings show. Entry 0 doubles as the fallback for an index out of range.
const PtColour ColorPalette[kPaletteSize] = {
    {135, 23, 69, 255},   {205, 24, 104, 255}, {252, 68, 111, 255},  {249, 86, 153, 255},
    {245, 119, 141, 255}, {216, 100, 61, 255}, {241, 140, 108, 255}, {216, 177, 77, 255},
    {127, 205, 98, 255},  {133, 135, 52, 255}, {94, 136, 60, 255},   {17, 136, 68, 255},
    {55, 161, 90, 255},   {34, 85, 42, 255},   {73, 117, 88, 255},   {27, 203, 140, 255},
    {8, 135, 124, 255},   {13, 178, 172, 255}, {37, 146, 179, 255},  {7, 101, 122, 255},
    {37, 109, 100, 255},  {68, 100, 100, 255}, {7, 91, 137, 255},    {94, 130, 164, 255},
    {0, 113, 202, 255},   {48, 77, 211, 255},  {110, 63, 244, 255},  {137, 72, 220, 255},
    {43, 52, 127, 255},   {99, 102, 134, 255}, {72, 42, 128, 255},   {97, 56, 130, 255},
    {140, 22, 159, 255},  {130, 40, 130, 255}, {170, 72, 166, 255},  {200, 35, 164, 255},
    {143, 11, 95, 255},   {101, 21, 92, 255},  {99, 15, 15, 255},    {136, 23, 25, 255},
    {169, 49, 33, 255},   {136, 63, 30, 255},  {135, 89, 37, 255},   {87, 55, 53, 255},
    {118, 107, 94, 255}};

namespace
{
const PtColour kWhite{255, 255, 255, 255};
const PtColour kDimText{128, 122, 132, 255};
const PtColour kBrightText{233, 223, 249, 255};

uint32_t pack(PtColour c)
{
    // One word per colour lets another thread replace it whole, with no mix of old and new
    // channels. Each channel is widened before its shift because 255 shifted by 24 does not fit a
    // signed int. {135, 23, 69, 255} becomes 0xFF451787.
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

PtColour unpack(uint32_t w)
{
    return PtColour{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}
} // namespace

PtGuiHelper::PtGuiHelper()
{
    KvRegistryKey* key = regOpenKey(std::string(kvProductName()));
    for (int lane = 0; lane < kLanes; ++lane)
    {
        // The lane kind's own palette index is in place before the read, as the value to use when
        // the store has none.
        uint32_t index = static_cast<uint32_t>(ptLaneKinds[lane].paletteIndex);
        regReadDword(key, "col" + std::to_string(lane), index);
        // The range test runs on the unsigned value, so a huge stored number falls back to entry 0
        // before the cast could make it negative.
        setLaneColour(lane, *paletteColour(index >= kPaletteSize ? 0 : static_cast<int>(index)));
    }
    regCloseKey(key);
    // setLaneColour has raised the flag for the loaded colours; they are the starting state, not a
    // change for the editor to pick up.
    coloursChanged = 0;
}

void PtGuiHelper::inform(int message, void* value)
{
    // Only a message from 0 to 31 without a value fits the pending word. Any other one is
    // delivered at once on the calling thread.
    if (std::this_thread::get_id() != ownerThread && message >= 0 && message < 32 && !value)
    {
        // Repeats merge: message 3 sets bit value 8, and sending it twice before the next delivery
        // still tells the listeners once.
        pendingInforms.fetch_or(1u << message);
        return;
    }
    // A listener may add or remove listeners (views open and close) while told.
    const std::vector<KvInfoListener*> snapshot = listeners;
    for (KvInfoListener* l : snapshot)
    {
        // The copy may still hold a listener that an earlier one removed during this round, so
        // membership is checked again before the pointer is used. Listeners added meanwhile do not
        // get this message.
        if (hasListener(l)) l->onInform(message, value);
    }
}

void PtGuiHelper::deliverPendingInforms()
{
    // The exchange takes and clears the bits in one step, so a message posted during delivery
    // waits for the next call. Delivery goes by message number, not by arrival. This must run on
    // the owner thread, or inform would just queue the messages again.
    if (const uint32_t pending = pendingInforms.exchange(0))
        for (int message = 0; message < 32; ++message)
            if (pending & (1u << message)) inform(message);
}

PtColour PtGuiHelper::laneColour(int lane) const
{
    if (lane < 0 || lane >= kLanes) return ColorPalette[0];
    return unpack(laneColours[lane]);
}

void PtGuiHelper::setLaneColour(int lane, PtColour colour)
{
    if (lane < 0 || lane >= kLanes) return;
    const uint32_t w = pack(colour);
    if (laneColours[lane].load() == w) return;
    laneColours[lane] = w;
    coloursChanged = 1;
}

const PtColour* PtGuiHelper::paletteColour(int index)
{
    if (index < 0 || index >= kPaletteSize) index = 0;
    return &ColorPalette[index];
}

int PtGuiHelper::paletteIndexOf(PtColour colour)
{
    for (int i = 0; i < kPaletteSize; ++i)
    {
        if (ColorPalette[i] == colour) return i;
    }
    return -1;
}

const PtColour* PtGuiHelper::whiteColour()
{
    return &kWhite;
}
const PtColour* PtGuiHelper::dimTextColour()
{
    return &kDimText;
}
const PtColour* PtGuiHelper::brightTextColour()
{
    return &kBrightText;
}

int PtGuiHelper::hostParameterIndex(int lane, int subParameter) const
{
    if (lane < 0 || lane >= kLanes || subParameter < 0 || subParameter >= kSubParameters) return -1;
    const int base = ptLaneHostBase(lane);
    const int count = ptLaneKinds[lane].hostParameters;
    // For an effect with five parameters, sub-parameters 0 to 4 give base + 1 to base + 5, 7 gives
    // the mix at base + 6, and 5 and 6 give -1. With eight parameters, 7 is an ordinary one at
    // base + 8.
    if (subParameter == kSubParameters - 1 && count != kSubParameters) return base + 1 + count;
    if (subParameter >= count) return -1; // would reach the next lane's parameters
    return base + 1 + subParameter;
}

// Selection against the current pattern's rows

namespace
{
bool used(const PtZone* zone)
{
    return zone != nullptr && zone->isUsed();
}

int slotOf(const PtEffectRow& row, const PtZone* zone)
{
    // Membership goes by address alone, so a zone from another lane's or pattern's row gives -1.
    if (zone < row.zones || zone >= row.zones + PtGuiHelper::kZoneSlots) return -1;
    return static_cast<int>(zone - row.zones);
}
} // namespace

void PtGuiHelper::connect(KvUniClient* plugIn, PtEditorServices* editorObject,
                          PtPatternEngine* patternEngine)
{
    client = plugIn;
    editor = editorObject;
    engine = patternEngine;
    if (engine) engine->editContext = this;
    for (PtZone*& z : laneZone)
        z = nullptr;
}

PtEffectRow* PtGuiHelper::rowOf(int lane) const
{
    if (!engine || lane < 0 || lane >= kLanes) return nullptr;
    // Copied once, so that the value checked is also the value used as an index.
    int pattern = engine->currentPattern;
    if (pattern < 0 || pattern >= PtPatternEngine::patternCount) return nullptr;
    return &engine->rows[pattern][lane];
}

PtEffectRow* PtGuiHelper::currentEffectRow() const
{
    return rowOf(selectedLane);
}

PtZone* PtGuiHelper::currentDefaultZone() const
{
    PtEffectRow* row = currentEffectRow();
    return row ? &row->zones[kZoneSlots - 1] : nullptr;
}

PtZone* PtGuiHelper::firstUsedZone() const
{
    PtEffectRow* row = currentEffectRow();
    if (!row) return nullptr;
    // First means the lowest slot number, not the earliest start in the pattern.
    for (PtZone& z : row->zones)
    {
        if (z.isUsed()) return &z;
    }
    return nullptr;
}

PtZone* PtGuiHelper::firstZoneOrDefault() const
{
    PtZone* z = firstUsedZone();
    return z ? z : currentDefaultZone();
}

PtZone* PtGuiHelper::laneZoneOrDefault(int lane) const
{
    PtEffectRow* row = rowOf(lane);
    if (!row) return nullptr;
    PtZone* z = laneZone[lane];
    // The remembered zone may have been emptied since it was selected, so it is tested again
    // before it is preferred to the default set.
    return used(z) ? z : &row->zones[kZoneSlots - 1];
}

PtZone* PtGuiHelper::currentZoneOrDefault() const
{
    return selectedZone ? selectedZone : currentDefaultZone();
}

int PtGuiHelper::selectedHostParameter() const
{
    int lane = selectedLane;
    // The lane is tested before it indexes the array; the 0 passed otherwise has no effect, since
    // hostParameterIndex answers -1 for such a lane.
    return hostParameterIndex(lane, lane >= 0 && lane < kLanes ? laneSubParameter[lane].load() : 0);
}

PtZoneRef PtGuiHelper::refOf(const PtEffectRow& row, const PtZone* zone)
{
    const int slot = slotOf(row, zone);
    if (slot < 0) return {};
    return {slot, row.zones[slot].liveId()};
}

PtZone* PtGuiHelper::resolve(PtEffectRow& row, const PtZoneRef& ref)
{
    if (ref.slot < 0 || ref.slot >= kZoneSlots) return nullptr;
    PtZone& zone = row.zones[ref.slot];
    // Id 0 names no particular zone, so it is accepted only for the default slot while that is
    // unused: {31, 0} can resolve, {5, 0} cannot.
    if (ref.id == 0)
        return ref.slot == PtEffectRow::defaultSlot && !zone.isUsed() ? &zone : nullptr;
    return zone.liveId() == ref.id ? &zone : nullptr;
}

void PtGuiHelper::getSelection(PtSelectionSnapshot& snapshot) const
{
    snapshot.pattern = engine ? static_cast<int32_t>(engine->currentPattern) : 0;
    snapshot.lane = selectedLane;
    const PtEffectRow* row = rowOf(selectedLane);
    snapshot.zone = row ? refOf(*row, selectedZone) : PtZoneRef{};
    snapshot.subParameter = laneSubParameter[selectedLane];
}

// selectedLane must already be the new lane, because both the lane's remembered zone and its
// sub-parameter are looked up through it.
void PtGuiHelper::setSelectedZone(PtZone* zone)
{
    selectedZone = zone;
    laneZone[selectedLane] = zone;
    int sub = laneSubParameter[selectedLane];
    selectedRecord = zone && sub >= 0 && sub < kSubParameters ? &zone->params[sub] : nullptr;
}

void PtGuiHelper::applySelection(const PtSelectionSnapshot& s)
{
    // A snapshot with a bad lane or sub-parameter is dropped whole, before the pattern is touched.
    if (s.lane < 0 || s.lane >= kLanes || s.subParameter < 0 || s.subParameter >= kSubParameters)
        return;
    bool samePattern = true;
    if (engine && s.pattern >= 0 && s.pattern < PtPatternEngine::patternCount &&
        s.pattern != engine->currentPattern)
    {
        engine->selectPattern(s.pattern);
        samePattern = false;
    }
    PtEffectRow* row = rowOf(s.lane);
    PtZone* zone = row ? resolve(*row, s.zone) : nullptr;
    // The default set is shown for "no zone" anyway; a selection holds used zones only.
    if (!used(zone)) zone = nullptr;
    // Nothing is sent when the selection already matches. After a pattern switch the message goes
    // out even if lane and sub-parameter are the same, since the rows behind them differ.
    if (samePattern && selectedLane == s.lane && selectedZone == zone &&
        laneSubParameter[selectedLane] == s.subParameter)
        return;
    laneSubParameter[s.lane] = s.subParameter;
    selectedLane = s.lane;
    setSelectedZone(zone);
    inform(SelectionChanged, nullptr);
}

void PtGuiHelper::writeSelection(KvChunk& chunk) const
{
    // The order is fixed by the stored state: sub-parameter and slot for each lane, then the
    // selected lane, 29 words in all. parseSelection reads them in the same order, so both must
    // change together.
    for (int lane = 0; lane < kLanes; ++lane)
    {
        chunk.write(static_cast<int32_t>(laneSubParameter[lane]));
        int slot = -1;
        if (const PtEffectRow* row = rowOf(lane); row && used(laneZone[lane]))
            slot = slotOf(*row, laneZone[lane]);
        chunk.write(static_cast<int32_t>(slot));
    }
    chunk.write(static_cast<int32_t>(selectedLane));
}

// The state's selection section is a sub-parameter and a slot per lane, then the lane.
static_assert(PtGuiHelper::kSelectionWords == 2 * 14 + 1, "the stored selection has 14 lanes");

bool PtGuiHelper::parseSelection(KvChunk& chunk, PtSelectionSection& out)
{
    PtSelectionSection s;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        int32_t sub = chunk.readInt();
        int32_t slot = chunk.readInt();
        s.subParameter[lane] = sub >= 0 && sub < kSubParameters ? sub : 0;
        s.slot[lane] = slot >= 0 && slot < kZoneSlots ? slot : -1;
    }
    int32_t lane = chunk.readInt();
    s.lane = lane >= 0 && lane < kLanes ? lane : 0;
    // One check after the last read covers the whole section. Values went into a local copy until
    // here, so out keeps its old content on failure.
    if (chunk.hasError()) return false;
    out = s;
    return true;
}

PtSelectionSection PtGuiHelper::selectionSection() const
{
    PtSelectionSection s;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        s.subParameter[lane] = laneSubParameter[lane];
        s.slot[lane] = -1;
        // The same rule as in writeSelection: a lane zone that is no longer used is stored as -1.
        if (const PtEffectRow* row = rowOf(lane); row && used(laneZone[lane]))
            s.slot[lane] = slotOf(*row, laneZone[lane]);
    }
    s.lane = selectedLane;
    return s;
}

void PtGuiHelper::applySelectionSection(const PtSelectionSection& s, bool exact)
{
    for (int lane = 0; lane < kLanes; ++lane)
    {
        laneSubParameter[lane] = s.subParameter[lane];
        PtEffectRow* row = rowOf(lane);
        // Slots and sub-parameters are used as indexes here with only a negative slot tested, so
        // the section must be in range already, as parseSelection leaves it.
        PtZone* z = row && s.slot[lane] >= 0 ? &row->zones[s.slot[lane]] : nullptr;
        laneZone[lane] = used(z) ? z : nullptr;
    }
    selectedLane = s.lane;
    PtZone* z = laneZone[selectedLane];
    // firstZoneOrDefault searches the row of selectedLane, which is why the lane is set first.
    // Without exact, a lane with no used zone ends up on its default set; with exact, the
    // selection stays empty.
    setSelectedZone(z || exact ? z : firstZoneOrDefault());
    inform(SelectionChanged, nullptr);
}

bool PtGuiHelper::readSelection(KvChunk& chunk)
{
    PtSelectionSection s;
    if (!parseSelection(chunk, s)) return false;
    applySelectionSection(s);
    return true;
}
