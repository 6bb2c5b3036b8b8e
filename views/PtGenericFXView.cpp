#include "views/PtGenericFXView.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/effect/KvEffect.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFileMenu.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvValueMagnet.h"
#include "gui/base/CBitmap.h"
#include "gui/base/KvMouse.h"
#include "views/PtButton.h"
#include "views/PtKnob.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtValueDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kLanes = PtGuiHelper::kLanes;
constexpr int32_t kDelayLane = 11;
constexpr int32_t kReverbLane = 12;
constexpr int32_t kLooperBLane = 1;
constexpr int32_t kFilterLane = 8;

// Knobs after which a divider stands, per lane (-1: none).
constexpr int8_t kDividerAfter[kLanes][2] = {
    {0, -1}, {0, 2}, {0, -1}, {0, 2},  {1, -1}, {1, -1}, {4, -1},
    {0, 3},  {1, 2}, {2, -1}, {4, -1}, {4, -1}, {4, -1}, {1, 3},
};

enum ButtonSlot
{
    kPrevious,
    kNext,
    kSave,
    kReset,
    kRandomise,
    kButtonSlots
};

// A copy the panel may tint without touching what other editors draw with: a bitmap of
// its own of the same image, whose pixels are copied when first tinted and drawn (a live
// ring no zone shows costs nothing).
CBitmap* privateCopy(CBitmap* shared)
{
    if (shared == nullptr || !shared->isLoaded()) return nullptr;
    auto* copy = new CBitmap(shared->getResourceId());
    if (copy->isLoaded() && copy->getWidth() == shared->getWidth() &&
        copy->getHeight() == shared->getHeight())
        return copy;
    copy->forget();
    return nullptr;
}

CColor colourOf(PtColour c)
{
    return CColor{c.r, c.g, c.b, c.a};
}

bool isKnobTag(int32_t tag)
{
    return tag >= kTagFxKnob && tag < kTagFxKnob + PtGenericFXView::kKnobs;
}
} // namespace

// ---- construction -----------------------------------------------------------------

PtGenericFXView::PtGenericFXView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                                 PtGuiHelper* context, PtLooks& looksToUse)
    : KvViewContainer(r, l, t, f), editContext(context), looks(looksToUse)
{
    ringBitmap = privateCopy(looks.image(PtArt::EffectKnobArc));
    bipolarRingBitmap = privateCopy(looks.image(PtArt::EffectKnobBipolarArc));
    selectedRingBitmap = privateCopy(looks.image(PtArt::EffectKnobSelectedRing));
    leftEdgeBitmap = privateCopy(looks.image(PtArt::EffectLeftEdge));
    rightEdgeBitmap = privateCopy(looks.image(PtArt::EffectRightEdge));
    buildChildren();
    if (editContext) editContext->addListener(this);
}

PtGenericFXView::~PtGenericFXView()
{
    if (editContext) editContext->removeListener(this);
    // The children hold references of their own to the images they draw.
    for (CBitmap* b :
         {ringBitmap, bipolarRingBitmap, selectedRingBitmap, leftEdgeBitmap, rightEdgeBitmap})
        if (b) b->forget();
}

KvUniClient* PtGenericFXView::client() const
{
    return editContext ? editContext->client : nullptr;
}

void PtGenericFXView::buildChildren()
{
    KvFrame* f = kvFrame;
    CFontDesc* demiBold = looks.font(PtFont::DemiBold);
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    for (int32_t i = 0; i < kDividers; ++i)
    {
        dividers[i] = new KvImage(CRect(0, 0, 4, 64), nullptr, kTagFxDivider + i, f,
                                  looks.image(PtArt::EffectDivider));
        dividers[i]->setVisible(false);
        addChild(dividers[i], 0, 0);
    }
    for (int32_t j = 0; j < kKnobs; ++j)
    {
        const int32_t x = kFirstKnobX + kKnobPitch * j;
        auto* knob = new PtKnob(CRect(0, 0, 88, 106), this, kTagFxKnob + j, f,
                                looks.image(PtArt::EffectKnob), 88, 127, 0.5f);
        knob->editBracketing = false;
        knob->wheelTouchHold = 500;
        knob->hoverRing = looks.image(PtArt::EffectKnobHoverRing);
        if (KvUniClient* c = client()) knob->rasteredWheel = &c->MouseWheelRastered;
        const int32_t margins[4] = {12, 44, 12, -16};
        std::copy(margins, margins + 4, knob->margins);
        addChild(knob, x, 71);
        knob->setViewSizeWithMargins(knob->getViewSize());
        knobs[j] = knob;

        auto* display = new PtValueDisplay(CRect(0, 0, 140, 30), this, kTagFxValueDisplay + j, f);
        display->setFont(demiBold);
        display->fontSize = 24;
        display->textWidthLimit = kKnobPitch - 12;
        display->textColor = dim;
        display->thirdColor = CColor{0, 0, 0, 0};
        display->linkedKnob = knob;
        display->editListener = this;
        display->setMouseEnabled(false);
        knob->touchFlag = &display->showValue;
        addChild(display, x - 26, 27);
        valueDisplays[j] = display;

        auto* learn = new KvOptionMenu(CRect(0, 0, 116, 32), this, kTagFxLearnMenu + j, f, "", 1);
        styleOptionMenu(learn, &looks, false, true);
        learn->itemDrawCallback = [this](KvOptionMenu*, CDrawContext* c, const CRect& row,
                                         KvOptionMenuEntryInfo* e, bool hovered, int32_t index)
        { looks.drawLearnMenuRow(c, row, e->text, hovered, index); };
        learn->beforeOpenCallback = &PtGenericFXView::buildKnobLearnMenuLabel;
        learn->beforeOpenUserData = this;
        learn->addEntry("Midi Learn");
        learn->addEntry("Clear Midi Learn");
        learn->setVisible(false);
        addChild(learn, x, 0);
        knob->setContextMenu(learn);
        learnMenus[j] = learn;
    }
    for (int32_t k = 0; k < kKnobs; ++k)
    {
        auto* menu = new KvOptionMenu(CRect(0, 0, 115, 32), this, kTagFxOptionMenu + k, f, "", 2);
        styleOptionMenu(menu, &looks, false, false);
        menu->fontSize = 24;
        menu->rowFontExtra = 4;
        menu->topPadding = 10;
        menu->bottomPadding = 2;
        menu->leftMargin = 24;
        menu->rightMargin = 28;
        menu->scrollbarWidth = 11;
        menu->popupOffsetX = 126;
        addChild(menu, kFirstKnobX + kKnobPitch * k, 172);
        optionMenus[k] = menu;
    }
    valueDisplays[kMixSlot]->caption = "Dry/Wet";
    optionMenus[kMixSlot]->setEntries({"Mix Linear", "Mix Equal", "Dry + Wet", "Wet Only"});
    optionMenus[kMixSlot]->popupOffsetX = -190;

    effectNameLabel = new KvLabel(CRect(0, 0, 300, 50), nullptr, kTagFxName, f, "NO",
                                  looks.font(PtFont::Regular), 40, dim, 0, kLeftText);
    addChild(effectNameLabel, 54, 43);

    presetMenu = new KvOptionMenu(CRect(0, 0, 164, 32), this, kTagFxPresetMenu, f, "", 0x4048);
    styleOptionMenu(presetMenu, &looks, true, true);
    presetMenu->beforeOpenCallback = &PtGenericFXView::fillEffectPresetMenu;
    presetMenu->beforeOpenUserData = this;
    presetMenu->captionColor = CColor{149, 141, 154, 255};
    presetMenu->popupOffsetX = 336;
    presetMenu->captionText = presetName.c_str();
    addChild(presetMenu, 78, 124);

    struct ButtonSpec
    {
        int32_t tag;
        PtArt look;
        int32_t w, h, x, y;
        int32_t margins[4];
    };
    const ButtonSpec specs[kButtonSlots] = {
        {kTagFxPreviousPreset, PtArt::PreviousButton, 16, 32, 268, 124, {16, 10, 16, 10}},
        {kTagFxNextPreset, PtArt::NextButton, 16, 32, 316, 124, {16, 10, 20, 10}},
        {kTagFxSavePreset, PtArt::SavePreset, 24, 24, 364, 128, {16, 10, 20, 10}},
        {kTagFxReset, PtArt::EffectReset, 32, 32, 54, 197, {16, 10, 16, 10}},
        {kTagFxRandomise, PtArt::Randomise, 32, 32, 112, 197, {16, 10, 20, 10}},
    };
    for (int32_t b = 0; b < kButtonSlots; ++b)
    {
        const ButtonSpec& s = specs[b];
        buttons[b] = new PtButton(CRect(0, 0, s.w, s.h), this, s.tag, f, looks.image(s.look),
                                  s.margins, true);
        if (b == kSave) buttons[b]->setPressDraw();
        addChild(buttons[b], s.x, s.y);
    }
    leftEdge = new KvImage(CRect(0, 0, 16, 188), nullptr, kTagFxLeftEdge, f, leftEdgeBitmap);
    addChild(leftEdge, 0, 48);
    rightEdge = new KvImage(CRect(0, 0, 16, 188), nullptr, kTagFxRightEdge, f, rightEdgeBitmap);
    addChild(rightEdge, size.width() - 16, 48);
}

PtButton* PtGenericFXView::button(int32_t tag) const
{
    for (PtButton* b : buttons)
        if (b && b->getTag() == tag) return b;
    return nullptr;
}

// ---- layout tables ----------------------------------------------------------------

bool PtGenericFXView::hasDividerAfter(int32_t lane, int32_t knob)
{
    if (lane < 0 || lane >= kLanes) return false;
    return kDividerAfter[lane][0] == knob || kDividerAfter[lane][1] == knob;
}

int32_t PtGenericFXView::optionOffset(int32_t lane, int32_t knob)
{
    return lane == kFilterLane && (knob == 0 || knob == 3) ? 66 : 0;
}

bool PtGenericFXView::hasMixKnob(int32_t lane)
{
    return lane != kDelayLane && lane != kReverbLane;
}

// ---- layout -----------------------------------------------------------------------

void PtGenericFXView::tintImages(PtColour c)
{
    if (c == tintColour) return;
    const CColor colour = colourOf(c);
    for (CBitmap* b :
         {ringBitmap, bipolarRingBitmap, selectedRingBitmap, leftEdgeBitmap, rightEdgeBitmap})
        if (b) tintBitmap(b, colour);
    tintColour = c;
    leftEdge->setDirty(true);
    rightEdge->setDirty(true);
}

void PtGenericFXView::setEffect(KvEffect* e, PtZone* z)
{
    presetName = kLoadPresetCaption;
    presetMenu->captionText = presetName.c_str();
    presetMenu->setDirty(true);
    effect = e;
    lane = editContext ? int32_t(editContext->selectedLane) : 0;
    if (lane < 0 || lane >= kLanes) lane = 0;
    zone = z ? z : (editContext ? editContext->currentDefaultZone() : nullptr);
    if (editContext) tintImages(editContext->laneColour(lane));
    effectNameLabel->setText(effect ? effect->name : "NO");
    if (effect == nullptr || zone == nullptr)
    {
        // Nothing to edit: an empty strip rather than knobs bound to nothing.
        for (int32_t i = 0; i < kKnobs; ++i)
        {
            knobs[i]->setVisible(false);
            valueDisplays[i]->setVisible(false);
            optionMenus[i]->setVisible(false);
        }
        for (KvImage* d : dividers)
            d->setVisible(false);
        setDirty(true);
        return;
    }

    const int32_t n = int32_t(std::min<uint32_t>(effect->parameterCount, kKnobs));
    const bool mixKnob = hasMixKnob(lane);
    const int32_t laidOut = mixKnob ? kKnobs - 1 : kKnobs;
    int32_t x = kFirstKnobX;
    int32_t d = 0;
    for (int32_t i = 0; i < laidOut; ++i)
    {
        PtKnob* knob = knobs[i];
        PtValueDisplay* display = valueDisplays[i];
        if (i >= n)
        {
            knob->setVisible(false);
            display->setVisible(false);
            knob->magnet.reset();
            continue;
        }
        knob->setDefaultValue(effect->getDefault(i));
        knob->setVisible(true);
        display->setVisible(true);
        knob->valueBinding = &zone->params[i].value;
        knob->rangeMin = 0.0f;
        knob->rangeMax = 1.0f;
        knob->setValue(zone->params[i].value);
        if (lane == kLooperBLane && (i == 1 || i == 2))
            knob->magnet = std::make_unique<KvValueMagnet>();
        else
            knob->magnet.reset();
        knob->steps = ptStepCount(effect->getSteps(i, zone->options[i]));
        const bool bipolar = effect->isBipolar(i);
        knob->overlayBitmap = bipolar ? bipolarRingBitmap : ringBitmap;
        knob->overlayBinding = &effect->values[std::size_t(i)];
        knob->overlayMode = 3;
        knob->bitmapDrawMode = 1;
        knob->alpha = 255;
        knob->bipolarMark = bipolar ? looks.image(PtArt::EffectKnobBipolarMark) : nullptr;
        display->bindValue(&zone->params[i].value, effect, i, &zone->options[i]);
        display->caption = effect->getParameterName(uint32_t(i));

        const int32_t X = (!mixKnob && i == n - 1) ? kMixKnobX : x;
        moveChildTo(display, X - 26, 27);
        moveChildTo(knob, X, 71);
        moveChildTo(optionMenus[i], X + optionOffset(lane, i) - 14, 172);
        x = X + kKnobPitch;
        if (hasDividerAfter(lane, i) && d < kDividers)
        {
            moveChildTo(dividers[d], X + 130, 80);
            dividers[d]->setVisible(true);
            ++d;
            x = X + kDividedPitch;
        }
    }
    for (; d < kDividers; ++d)
        dividers[d]->setVisible(false);

    PtKnob* mix = knobs[kMixSlot];
    mix->valueBinding = &zone->params[kMixSlot].value;
    mix->rangeMin = 0.0f;
    mix->rangeMax = 1.0f;
    mix->setValue(zone->params[kMixSlot].value);
    if (mixKnob)
    {
        mix->setVisible(true);
        mix->setDefaultValue(1.0f);
        mix->magnet.reset();
        mix->steps = 0;
        mix->bipolarMark = nullptr;
        mix->overlayBitmap = ringBitmap;
        PtPatternEngine* engine = editContext->engine;
        if (engine && engine->laneSlots[lane])
            mix->overlayBinding = &engine->laneSlots[lane]->laneMix;
        mix->overlayMode = 3;
        mix->bitmapDrawMode = 1;
        mix->alpha = 255;
    }
    PtValueDisplay* mixDisplay = valueDisplays[kMixSlot];
    mixDisplay->setVisible(n == kKnobs || mixKnob);
    // The eighth value reads as a percentage, also where it is a unit's parameter.
    mixDisplay->bindValue(&zone->params[kMixSlot].value, nullptr, kMixSlot,
                          &zone->options[kMixSlot]);
    moveChildTo(mixDisplay, 1874, 27);
    moveChildTo(mix, kMixKnobX, 71);
    moveChildTo(optionMenus[kMixSlot], 1886, 172);

    for (int32_t j = 0; j < kKnobs - 1; ++j)
    {
        KvStringList names;
        if (j < n) effect->getOptionNames(j, names);
        if (!names.empty()) optionMenus[j]->setEntries(names);
        optionMenus[j]->setVisible(!names.empty());
        optionMenus[j]->setValue(float(zone->options[j].load()));
    }
    optionMenus[kMixSlot]->setVisible(mixKnob);
    if (mixKnob)
    {
        optionMenus[kMixSlot]->setValue(float(zone->options[kMixSlot].load()));
        mixDisplay->caption = "Dry/Wet";
    }
    highlightSelection();
}

void PtGenericFXView::highlightSelection()
{
    const int32_t selected = editContext && lane >= 0 && lane < kLanes
                                 ? int32_t(editContext->laneSubParameter[lane])
                                 : -1;
    const CColor bright = ptColour(PtGuiHelper::brightTextColour());
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    for (int32_t k = 0; k < kKnobs; ++k)
    {
        knobs[k]->selectedRing = k == selected ? selectedRingBitmap : nullptr;
        knobs[k]->setDirty(true);
        valueDisplays[k]->textColor = k == selected ? bright : dim;
        valueDisplays[k]->setDirty(true);
    }
    setDirty(true);
}

void PtGenericFXView::onInform(int message, void*)
{
    if (!editContext) return;
    if (message == PtGuiHelper::SelectionChanged || message == PtGuiHelper::ZoneContentChanged)
    {
        PtPatternEngine* engine = editContext->engine;
        const int32_t l = editContext->selectedLane;
        KvEffect* e = engine && l >= 0 && l < kLanes ? engine->laneEffects[l] : nullptr;
        setEffect(e, editContext->selectedZone);
    }
    else if (message == PtGuiHelper::SubParameterChanged)
        highlightSelection();
}

// ---- idle and drawing -------------------------------------------------------------

bool PtGenericFXView::applyToAllShown() const
{
    const KvUniClient* c = client();
    const bool stored = c && c->applyToAllZones.load() != 0.0f;
    return stored != ctrlHeld;
}

void PtGenericFXView::onIdle(int32_t arg)
{
    if (kvFrame)
    {
        ctrlHeld = (kvFrame->getCurrentMouseButtons() & kControl) != 0;
        int32_t over = -1;
        CPoint where;
        if (kvFrame->getCurrentMouseLocation(where))
            for (int32_t k = 0; k < kKnobs; ++k)
                if (kvPointInside(optionMenus[k]->getViewSize(), where))
                {
                    if (optionMenus[k]->isVisible()) over = k;
                    break;
                }
        if (over != hoveredMenu)
        {
            hoveredMenu = over;
            setDirty(true);
        }
    }
    KvViewContainer::onIdle(arg);
}

void PtGenericFXView::drawRect(CDrawContext* context, const CRect& update)
{
    if (visible && hoveredMenu >= 0 && optionMenus[hoveredMenu]->isVisible())
        if (CBitmap* highlight = looks.image(PtArt::EffectOptionHighlight))
        {
            const CRect m = optionMenus[hoveredMenu]->getViewSize();
            highlight->draw(context, CRect(m.left, m.top - 2, m.left + 116, m.top + 30));
        }
    KvViewContainer::drawRect(context, update);
}

// ---- edits ------------------------------------------------------------------------

void PtGenericFXView::selectSubParameter(int32_t p)
{
    if (!editContext || lane < 0 || lane >= kLanes || p < 0 || p >= kKnobs) return;
    if (editContext->laneSubParameter[lane] == p) return;
    editContext->laneSubParameter[lane] = p;
    editContext->selectedRecord =
        editContext->selectedZone ? &editContext->selectedZone->params[p] : nullptr;
    editContext->inform(PtGuiHelper::SubParameterChanged);
}

bool PtGenericFXView::loopLimited(const PtZone& z) const
{
    if (!z.isUsed()) return false;
    const KvUniClient* c = client();
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!c || !engine || c->LinkLoopbar.load() == 0) return true;
    const int32_t pattern =
        std::clamp<int32_t>(engine->currentPattern, 0, PtPatternEngine::patternCount - 1);
    const auto start = int64_t(z.start.load());
    return start >= engine->loopStart[pattern] && start < engine->loopEnd[pattern];
}

void PtGenericFXView::takeLiveValuesAfterUndo()
{
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!engine || !effect || !zone || lane < 0 || lane >= kLanes) return;
    // Undo writes zones only, and a running unit takes a plain value when its zone
    // starts; modulated records are sent every control interval anyway.
    const PtZone* playing = engine->playingZone[lane].load();
    const PtZone& source = playing ? *playing : *zone;
    const int32_t n = int32_t(std::min<uint32_t>(effect->parameterCount, kKnobs));
    for (int32_t i = 0; i < n; ++i)
    {
        const PtParameterData& record = source.params[i];
        if (record.modulation() != ModulationType::RawValue) continue;
        if (i == kMixSlot && PtPatternEngine::hasLaneMixer(lane)) continue;
        const float v = record.value;
        if (effect->values[size_t(i)].load(std::memory_order_relaxed) != v)
            effect->setParameter(uint32_t(i), v);
    }
    // Options reach the unit only from the zone it plays, as a menu choice does.
    if (playing)
        for (int32_t i = 0; i < n && i < kMixSlot; ++i)
        {
            const int32_t option = int32_t(int8_t(playing->options[i].load()));
            if (effect->getOption(i) != option) effect->setOption(i, option);
        }
    const PtParameterData& mix = source.params[kMixSlot];
    if (PtPatternEngine::hasLaneMixer(lane) && engine->laneSlots[lane] &&
        mix.modulation() == ModulationType::RawValue)
        engine->laneSlots[lane]->laneMix = mix.value;
    setDirty(true);
}

bool PtGenericFXView::zonePlayingOnLane() const
{
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    return engine && lane >= 0 && lane < kLanes && engine->playingZone[lane].load() != nullptr;
}

void PtGenericFXView::controlBeginEdit(CControl* control)
{
    if (!control || !editContext || !client()) return;
    const int32_t tag = control->getTag();
    if (tag >= kTagFxValueDisplay && tag < kTagFxValueDisplay + kKnobs)
    {
        selectSubParameter(tag - kTagFxValueDisplay);
        return;
    }
    if (!isKnobTag(tag) || zone == nullptr) return;
    const int32_t p = tag - kTagFxKnob;
    auto* knob = static_cast<PtKnob*>(control);
    KvUniClient& c = *client();
    PtEffectRow* row = editContext->currentEffectRow();
    const int32_t h = editContext->hostParameterIndex(lane, p);
    if (!row || h < 0)
    {
        selectSubParameter(p);
        return;
    }
    const bool linked = applyToAllShown();
    knobCommand = nullptr;
    if (knob->wheelEditing && c.undoStack.getPosition() > 0)
        knobCommand = continuedEdit(*row, p, linked);
    if (!knobCommand) knobCommand = pushKnobCommand(*row, p, linked);
    knobCommandSlot = p;
    knobCommandLinked = linked;
    // Selected after the entry took its snapshot: undo gives the selection back too.
    selectSubParameter(p);
    // Every bracket the knob opens is one host gesture, also where the undo entry
    // continues an earlier one: the host sees each begin ended once.
    if (c.lastAutomationValues[h] < 0.0f) c.parameterState[h] = 1;
    if (c.beginEdit(h)) gestureOpen[p] = h;
}

KvCommandBase* PtGenericFXView::continuedEdit(PtEffectRow& row, int32_t p, bool linked) const
{
    const KvUndoStack& history = client()->undoStack;
    // Only a command of the same mode continues: the scope it restores is its own.
    KvCommandBase* top = ptKnobEditToExtend(history, row, p, zoneStart());
    if (!top) return nullptr;
    const bool topLinked = std::strcmp(top->name(), "paramLink") == 0;
    return topLinked == linked ? top : nullptr;
}

KvCommandBase* PtGenericFXView::pushKnobCommand(PtEffectRow& row, int32_t p, bool linked)
{
    KvCommandBase* command = linked ? static_cast<KvCommandBase*>(new KvCommandParameterZoneLink(
                                          *editContext, row, p, zone))
                                    : new KvCommandParameterZoneNoLink(*editContext, row, p, zone);
    return client()->undoStack.push(command) ? command : nullptr;
}

int32_t PtGenericFXView::zoneStart() const
{
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    if (!zone || !row || zone == &row->zones[PtEffectRow::defaultSlot]) return -1;
    return zone->isUsed() ? int32_t(zone->start.load()) : -1;
}

void PtGenericFXView::controlEndEdit(CControl* control)
{
    if (!control || !client()) return;
    const int32_t tag = control->getTag();
    if (!isKnobTag(tag)) return;
    const int32_t p = tag - kTagFxKnob;
    KvUniClient& c = *client();
    if (knobCommand && knobCommandSlot == p && c.undoStack.top() == knobCommand)
        c.undoStack.dropUnchangedTop(&c, knobCommand);
    knobCommand = nullptr;
    knobCommandSlot = -1;
    const int32_t h = gestureOpen[p];
    if (h < 0) return;
    gestureOpen[p] = -1;
    c.endEdit(h);
    if (c.lastAutomationValues[h] < 0.0f) c.parameterState[h] = 2;
}

PtZoneValuesCommand* PtGenericFXView::knobEditCommand(int32_t p)
{
    KvUniClient& c = *client();
    PtEffectRow* row = editContext->currentEffectRow();
    if (!row) return nullptr;
    const bool linked = applyToAllShown();
    const bool current = knobCommand && knobCommandSlot == p && c.undoStack.top() == knobCommand;
    if (!current || knobCommandLinked != linked)
    {
        // Ctrl pressed or let go within a gesture: the rest of it is an entry of its own,
        // so undo gives back every zone each part wrote.
        knobCommand = pushKnobCommand(*row, p, linked);
        knobCommandSlot = p;
        knobCommandLinked = linked;
    }
    return dynamic_cast<PtZoneValuesCommand*>(knobCommand);
}

void PtGenericFXView::knobValueChanged(PtKnob* knob, int32_t p)
{
    KvUniClient* c = client();
    if (!c || !editContext || !zone) return;
    selectSubParameter(p);
    const float v = knob->getValue();
    const int32_t h = editContext->hostParameterIndex(lane, p);
    // The press itself (the value shown while the pointer rests on the knob) only
    // reaches the host, and only inside a gesture (a middle press opens none).
    const bool pressEcho = knob->inPress && knob->touchFlag && knob->touchFlag.load() == 1.0f;
    if (h >= 0 && (!pressEcho || gestureOpen[p] >= 0)) c->setParameterAutomated(h, v);
    if (pressEcho) return;
    editedRecord = &zone->params[p];
    if (PtZoneValuesCommand* command = knobEditCommand(p))
        command->applyEdit(v);
    else
        zone->params[p].value = v;

    PtPatternEngine* engine = editContext->engine;
    const bool playingOnLane = zonePlayingOnLane();
    bool live = !playingOnLane || (engine && engine->isPlayingZone(zone)) ||
                (h >= 0 && c->lastAutomationValues[h] >= 0.0f);
    if (!live && applyToAllShown() && playingOnLane)
    {
        const PtZone* playing = engine->playingZone[lane].load();
        live = c->LinkLoopbar.load() == 0 || loopLimited(*playing);
    }
    if (!live || !engine) return;
    if (p == kMixSlot && PtPatternEngine::hasLaneMixer(lane))
    {
        if (engine->laneSlots[lane]) engine->laneSlots[lane]->laneMix = v;
    }
    else if (effect)
        effect->setParameter(uint32_t(p), v);
}

void PtGenericFXView::optionChanged(int32_t p, int32_t v)
{
    KvUniClient* c = client();
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    if (!c || !row || !zone) return;
    auto* command = new KvCommandParameterAttribute(*editContext, *row, p, zone, applyToAllShown());
    if (c->undoStack.push(command))
        command->applyEdit(float(v));
    else
        zone->options[p] = uint8_t(v);
    PtPatternEngine* engine = editContext->engine;
    if (engine && engine->isPlayingZone(zone) && p != kMixSlot && effect) effect->setOption(p, v);
    if (effect && p < kMixSlot) knobs[p]->steps = ptStepCount(effect->getSteps(p, v));
}

KvMidiAssignment PtGenericFXView::learnRecord(int32_t p) const
{
    KvMidiAssignment record;
    const KvUniClient* c = client();
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    const int32_t n = effect ? int32_t(effect->parameterCount) : 0;
    record.param = (p == kMixSlot && n < kKnobs - 1) ? n + 1 : p + 1;
    record.pattern =
        c && engine && c->Midiperzone.load() != 0 ? int32_t(engine->currentPattern) : -1;
    record.lane = lane;
    const PtZone* z = editContext ? editContext->currentZoneOrDefault() : nullptr;
    record.zoneId = z ? int32_t(z->liveId()) : -1;
    record.kind = -1;
    return record;
}

void PtGenericFXView::learnChosen(int32_t p, int32_t v)
{
    KvUniClient* c = client();
    if (!c) return;
    if (v == 0)
        c->armMidiLearn(learnRecord(p), 1);
    else if (v == 1)
        c->removeMidiAssignment(learnRecord(p));
}

bool PtGenericFXView::buildKnobLearnMenuLabel(KvOptionMenu* menu, void* data)
{
    auto* self = static_cast<PtGenericFXView*>(data);
    if (!self || !menu) return true;
    const int32_t p = menu->getTag() - kTagFxLearnMenu;
    KvUniClient* c = self->client();
    const int32_t cc = c ? c->findMidiAssignment(self->learnRecord(p)) : -1;
    const std::string text =
        cc >= 0 ? "Clear Midi (CC:" + std::to_string(cc) + ")" : std::string("Clear Midi");
    menu->setEntryText(1, text.c_str());
    if (KvOptionMenuEntryInfo* entry = menu->getEntry(1))
    {
        entry->enabled = 1;
        entry->checked = 0;
        entry->notSelectable = 0;
        entry->userEntry.reset();
    }
    return true;
}

// ---- presets ----------------------------------------------------------------------

bool PtGenericFXView::fillEffectPresetMenu(KvOptionMenu* menu, void* data)
{
    auto* self = static_cast<PtGenericFXView*>(data);
    KvUniClient* c = self ? self->client() : nullptr;
    if (!c || !c->presets || !menu) return true;
    const std::string folder = c->presets->effectPresetFolder(self->lane);
    buildFileMenu(menu, folder.c_str(), "kves");
    return true;
}

void PtGenericFXView::loadEffectPresetItem(int32_t index)
{
    KvUniClient* c = client();
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    if (!c || !c->presets || !row) return;
    std::string path;
    presetMenu->setValue(float(index));
    // A choice that names no file loads nothing and leaves no entry behind.
    if (!presetMenu->getSelectedPath(path, "kves")) return;
    c->undoStack.push(new KvCommandZoneContainerBackup(*editContext, *row));
    const std::string name = c->presets->loadEffectPreset(lane, path);
    c->requestHostRefresh();
    PtPatternEngine* engine = editContext->engine;
    setEffect(engine ? engine->laneEffects[lane] : effect, editContext->selectedZone);
    presetName = name;
    presetMenu->captionText = presetName.c_str();
    presetMenu->setDirty(true);
    editContext->inform(PtGuiHelper::ParameterContentChanged);
}

void PtGenericFXView::stepPreset(int32_t delta)
{
    if (lastPresetLane != lane)
    {
        fillEffectPresetMenu(presetMenu, this);
        lastPresetLane = lane;
    }
    const int32_t count = presetMenu->getEntryCount();
    if (count <= 0) return;
    int32_t next;
    if (presetName == kLoadPresetCaption)
        next = delta > 0 ? 0 : count - 1;
    else
    {
        const int32_t i = presetMenu->findEntry(presetName.c_str());
        if (delta > 0)
            next = i + 1 >= count ? 0 : i + 1;
        else
            next = i <= 0 ? count - 1 : i - 1;
    }
    loadEffectPresetItem(next);
}

void PtGenericFXView::savePreset()
{
    KvUniClient* c = client();
    if (!c || !c->presets) return;
    // The dialog runs while the editor goes on; the caption follows when it is saved.
    c->presets->saveEffectPreset(lane, {},
                                 [this, savedLane = lane](const std::string& name)
                                 {
                                     if (name.empty() || savedLane != lane) return;
                                     presetName = name;
                                     presetMenu->captionText = presetName.c_str();
                                     fillEffectPresetMenu(presetMenu, this);
                                     lastPresetLane = lane;
                                     setDirty(true);
                                 });
}

// ---- reset and randomise ----------------------------------------------------------

void PtGenericFXView::resetZone()
{
    KvUniClient* c = client();
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!c || !row || !engine || !effect) return;
    PtZone* z =
        editContext->selectedZone ? editContext->selectedZone : editContext->currentDefaultZone();
    if (!z) return;
    c->undoStack.push(new KvCommandZoneContainerBackup(*editContext, *row));
    const bool live = engine->isPlayingZone(z) || !zonePlayingOnLane();
    const bool all = applyToAllShown();
    const PtZoneLimits& limits = engine->laneLimits(lane);
    const int32_t n = int32_t(std::min<uint32_t>(effect->parameterCount, kKnobs));
    auto resetSlot = [&](int32_t i, float d)
    {
        if (all)
            for (PtZone& other : row->zones)
                if (loopLimited(other))
                {
                    other.params[i].type = uint8_t(ModulationType::RawValue);
                    other.params[i].value = d;
                }
        z->params[i].type = uint8_t(ModulationType::RawValue);
        z->params[i].value = d;
    };
    for (int32_t i = 0; i < n; ++i)
    {
        const float d = effect->getDefault(i);
        resetSlot(i, d);
        // A parameter without a menu keeps the byte that says so.
        const uint8_t option = limits.menuSize[i] > 0 ? 0 : PtZone::noMenu;
        z->options[i] = option;
        if (live)
        {
            effect->setParameter(uint32_t(i), d);
            effect->setOption(i, int32_t(int8_t(option)));
        }
    }
    if (PtPatternEngine::hasLaneMixer(lane))
    {
        resetSlot(kMixSlot, 1.0f);
        z->options[kMixSlot] = 0;
        if (engine->laneSlots[lane]) engine->laneSlots[lane]->laneMix = 1.0f;
    }
    editContext->inform(PtGuiHelper::ParameterContentChanged);
    setEffect(effect, z);
}

void PtGenericFXView::randomiseZone()
{
    KvUniClient* c = client();
    PtEffectRow* row = editContext ? editContext->currentEffectRow() : nullptr;
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!c || !row || !engine) return;
    PtZone* z =
        editContext->selectedZone ? editContext->selectedZone : editContext->currentDefaultZone();
    PtZone* current = editContext->currentZoneOrDefault();
    if (!z || !current) return;
    c->undoStack.push(new KvCommandZoneContainerBackup(*editContext, *row));
    if (!applyToAllShown())
        engine->randomizeZone(*current, lane);
    else
    {
        bool anyUsed = false;
        for (PtZone& other : row->zones)
        {
            if (!other.isUsed()) continue;
            anyUsed = true;
            if (loopLimited(other) || &other == editContext->selectedZone)
                engine->randomizeZone(other, lane);
        }
        if (!anyUsed) engine->randomizeZone(*current, lane);
    }
    if (engine->isPlayingZone(z) || !zonePlayingOnLane()) engine->applyZoneToEffect(lane, z);
    setEffect(engine->laneEffects[lane], current);
    editContext->inform(PtGuiHelper::ParameterContentChanged);
    setDirty(true);
}

// ---- the listener -----------------------------------------------------------------

void PtGenericFXView::valueChanged(CControl* control)
{
    if (!control || !editContext) return;
    const int32_t tag = control->getTag();
    const auto v = int32_t(control->getValue());
    if (isKnobTag(tag))
        knobValueChanged(static_cast<PtKnob*>(control), tag - kTagFxKnob);
    else if (tag >= kTagFxLearnMenu && tag < kTagFxLearnMenu + kKnobs)
        learnChosen(tag - kTagFxLearnMenu, v);
    else if (tag >= kTagFxOptionMenu && tag < kTagFxOptionMenu + kKnobs)
        optionChanged(tag - kTagFxOptionMenu, v);
    else if (tag == kTagFxPresetMenu)
    {
        loadEffectPresetItem(v);
        lastPresetLane = lane;
    }
    else if (tag == kTagFxNextPreset)
        stepPreset(1);
    else if (tag == kTagFxPreviousPreset)
        stepPreset(-1);
    else if (tag == kTagFxSavePreset)
        savePreset();
    else if (tag == kTagFxReset)
        resetZone();
    else if (tag == kTagFxRandomise)
        randomiseZone();
}
