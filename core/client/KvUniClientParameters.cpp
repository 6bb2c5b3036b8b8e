// Host parameters, their texts and automation bookkeeping, and the programs that step
// through the preset library.
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/presets/KvPresetLibrary.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
// Turns flat host parameter indexes into actions on the mixer, the internal clock and the pattern
// engine, and keeps the values the host reads back. buildParameterLayout fills parameterMap, which
// the lane functions need to resolve an index. A value queued by postHostParameter waits until
// applyPostedParameters, called in the audio callback, hands it to setParameter, which stores it
// and passes lane values through setLaneParameter to applyLaneValue. mirrorParameterValues goes
// the opposite way, from engine to parameterValues. setProgram steps through the library by bank
// and program and loads the entry it lands on.
constexpr const char* fixedParameterNames[] = {"StartStop", "DryWet", "Swing", "Pattern"};
constexpr int32_t kFirstLaneParameter = ptFixedHostParameters;
constexpr int8_t kOnOffEntry = -1;
constexpr int8_t kLaneMixEntry = 7;

bool isHostIndex(int32_t index)
{
    return index >= 0 && index < KvUniClient::kNumParams;
}

void copyText(char* text, std::size_t capacity, const char* source)
{
    if (text == nullptr || capacity == 0) return;
    std::snprintf(text, capacity, "%s", source != nullptr ? source : "");
}

// Rounds to the nearest of twelve steps: 0.5 gives trunc(5.5 + 0.5) = 6, and 1.0 gives trunc(11.5)
// = 11.
int32_t patternOfValue(float value)
{
    // Clamping would let a NaN through, and converting one to an integer is undefined.
    if (!std::isfinite(value)) value = 0.0f;
    value = std::clamp(value, 0.0f, 1.0f);
    const int32_t p = static_cast<int32_t>(std::trunc(value * 11.0f + 0.5f));
    return std::clamp(p, 0, PtPatternEngine::patternCount - 1);
}
} // namespace

int32_t KvUniClient::laneParameterCount(int32_t lane)
{
    return lane >= 0 && lane < kNumLanes ? ptLaneKinds[lane].hostParameters : 0;
}

// Each lane takes a run of indexes: the switch, its own parameters, then the mix. With three
// parameters and base b, the switch is b, the parameters are b+1 to b+3, the mix is b+4 and the
// next lane starts at b+5. With eight there is no mix entry, so the next lane starts at b+9.
void KvUniClient::buildParameterLayout()
{
    // Indexes left over after the last lane keep lane -1. Their parameter -1 equals kOnOffEntry,
    // so the parameter alone does not tell an unmapped index from a switch.
    for (auto& entry : parameterMap)
        entry = {-1, -1};
    int32_t index = kFirstLaneParameter;
    for (int32_t lane = 0; lane < kNumLanes; ++lane)
    {
        const int32_t count = laneParameterCount(lane);
        laneParamBase[lane] = index;
        const auto laneByte = static_cast<int8_t>(lane);
        parameterMap[index++] = {laneByte, kOnOffEntry};
        for (int32_t i = 0; i < count; ++i)
            parameterMap[index++] = {laneByte, static_cast<int8_t>(i)};
        // An eight-parameter unit mixes inside itself: its eighth parameter takes the slot.
        if (count <= 7) parameterMap[index++] = {laneByte, kLaneMixEntry};
    }
}

float KvUniClient::getParameter(int32_t index)
{
    return isHostIndex(index) ? parameterValues[index].load() : 0.0f;
}

void KvUniClient::randomizeCurrentPattern()
{
    if (patternEngine != nullptr)
        patternEngine->randomizePattern();
    else
        patternChangeCounter += 1;
}

void KvUniClient::setParameter(int32_t index, float value)
{
    if (!std::isfinite(value)) value = 0.0f;
    // Handled before the range check and not stored in parameterValues. A rise from below 0.5 to
    // above it triggers: 0.2, 0.8, 0.9 randomizes once, at 0.8.
    if (index == kRandomizeIndex)
    {
        // The randomizer holds the audio thread out while it writes: from there (a
        // learned controller) it waits for the UI thread.
        if (randomizeLast < 0.5f && value > 0.5f)
        {
            if (onAudioThread())
                randomizeRequest.store(true);
            else
                randomizeCurrentPattern();
        }
        randomizeLast = value;
        return;
    }
    if (!isHostIndex(index)) return;
    // Stored as received, even if the engine is absent or the value is limited further down.
    parameterValues[index] = value;
    PtPatternEngine* pattern = patternEngine;
    switch (index)
    {
    case 0:
        // While synced to the host, the value is stored but the internal clock is left alone.
        if (hostSync == 0.0f)
        {
            const bool run = value > 0.5f;
            if (run != (internalClockRunning != 0)) setInternalClockRunning(run);
        }
        return;
    case 1:
        mixer.setMix(value);
        return;
    case 2:
        if (pattern) pattern->swing = std::clamp(value, 0.0f, 1.0f);
        return;
    case 3:
    {
        const int32_t p = patternOfValue(value);
        // Neighbouring values share a pattern: 0.50 and 0.52 both give 6, so the second does not
        // select it again.
        if (pattern && p != pattern->currentPattern) pattern->selectPattern(p);
        return;
    }
    default:
        setLaneParameter(index, value);
    }
}

// The values are mirrored first, so a host that reads them back after the refresh finds the
// current ones.
void KvUniClient::hostValuesChanged()
{
    mirrorParameterValues();
    requestHostRefresh();
}

// Copies the live state into parameterValues. With recordedFirst, a lane's recorded automation
// value wins over the engine's; a negative entry in lastAutomationValues means nothing is
// recorded. Lane switches come from the engine in both cases. Without an engine, just the clock
// and mix values are refreshed.
void KvUniClient::mirrorParameterValues(bool recordedFirst)
{
    PtPatternEngine* pattern = patternEngine;
    parameterValues[0] = internalClockRunning != 0 ? 1.0f : 0.0f;
    parameterValues[1] = mixer.mix;
    if (pattern == nullptr) return;
    parameterValues[2] = pattern->swing;
    parameterValues[3] = PtPatternEngine::patternHostValue(pattern->currentPattern);
    PtEngineOverview live;
    for (int32_t lane = 0; lane < kNumLanes; ++lane)
    {
        live.laneOn[lane] = pattern->laneOn[lane];
        const PtEffectRow* row = pattern->row(pattern->currentPattern, lane);
        for (int32_t i = 0; row != nullptr && i < PtZone::parameterSlots; ++i)
            live.defaults[lane][i] = row->zones[PtEffectRow::defaultSlot].params[i].value;
    }
    for (int32_t index = kFirstLaneParameter; index < kNumParams; ++index)
    {
        const ParameterMapEntry entry = parameterMap[index];
        if (entry.lane < 0 || entry.lane >= kNumLanes) continue;
        const int32_t lane = entry.lane;
        // Recorded values are settled here, which is why laneHostValue below is given -1 for them.
        if (recordedFirst && entry.parameter != kOnOffEntry && lastAutomationValues[index] >= 0.0f)
            parameterValues[index] = lastAutomationValues[index].load();
        else if (entry.parameter == kLaneMixEntry && laneParameterCount(lane) != 8)
            parameterValues[index] =
                pattern->laneSlots[lane] ? pattern->laneSlots[lane]->laneMix.load() : 1.0f;
        else
            parameterValues[index] = laneHostValue(index, live, -1.0f, parameterValues[index]);
    }
}

// Picks the value to show for a lane index from an overview of the lanes, without touching the
// engine. The order of the tests matters: the switch is answered before the recorded value, which
// therefore cannot override it. An index that maps to no lane returns kept.
float KvUniClient::laneHostValue(int32_t index, const PtEngineOverview& lanes, float recorded,
                                 float kept) const
{
    if (index < kFirstLaneParameter || index >= kNumParams) return kept;
    const ParameterMapEntry entry = parameterMap[index];
    if (entry.lane < 0 || entry.lane >= kNumLanes) return kept;
    if (entry.parameter == kOnOffEntry) return lanes.laneOn[entry.lane];
    if (recorded >= 0.0f) return recorded;
    // The lane mix lives in the lane slot, not in the default set: a load leaves it.
    if (entry.parameter == kLaneMixEntry && laneParameterCount(entry.lane) != 8) return kept;
    if (entry.parameter < 0 || entry.parameter >= PtZone::parameterSlots) return kept;
    return lanes.defaults[entry.lane][entry.parameter];
}

// Goes straight to applyLaneValue, so replaying neither records the values again nor uses up a
// parameterState of 2. Unmapped indexes are skipped too, as their parameter equals kOnOffEntry.
void KvUniClient::playRecordedAutomation()
{
    for (int32_t index = kFirstLaneParameter; index < kNumParams; ++index)
        if (parameterMap[index].parameter != kOnOffEntry && lastAutomationValues[index] >= 0.0f)
            applyLaneValue(index, lastAutomationValues[index]);
}

void KvUniClient::setLaneParameter(int32_t index, float value)
{
    // State 0 records the value. State 2 skips recording once and falls back to 0: of 0.3 then
    // 0.4, both are applied but just 0.4 is recorded. Other states record nothing and stay as they
    // are.
    const int32_t state = parameterState[index];
    if (state == 0)
        lastAutomationValues[index] = value;
    else if (state == 2)
        parameterState[index] = 0;
    applyLaneValue(index, value);
}

void KvUniClient::applyLaneValue(int32_t index, float value)
{
    PtPatternEngine* pattern = patternEngine;
    const ParameterMapEntry entry = parameterMap[index];
    if (!pattern || entry.lane < 0 || entry.lane >= kNumLanes) return;
    const int32_t lane = entry.lane;
    if (entry.parameter == kOnOffEntry)
    {
        // Anything above zero switches the lane on, so 0.1 means on here, whereas StartStop needs
        // more than 0.5.
        pattern->laneOn[lane] = value > 0.0f ? 1.0f : 0.0f;
        return;
    }
    KvEffect* unit = pattern->laneEffects[lane];
    // Entry 7 is the slot's mix unless the lane has eight parameters; then it is the unit's own
    // eighth and goes to the unit below.
    if (entry.parameter == kLaneMixEntry && laneParameterCount(lane) != 8)
    {
        if (pattern->laneSlots[lane]) pattern->laneSlots[lane]->laneMix = value;
        return;
    }
    if (unit) unit->setParameter(static_cast<uint32_t>(entry.parameter), value);
}

// Reports the change to the host, then applies a fixed parameter at once. For a lane parameter
// this function updates just the stored value and does not itself pass it to the engine.
void KvUniClient::setParameterAutomated(int32_t index, float value)
{
    if (!isHostIndex(index)) return;
    callHost(hostOpAutomate, index, 0, nullptr, value);
    if (index < kFirstLaneParameter)
        setParameter(index, value);
    else
        parameterValues[index] = value;
}

bool KvUniClient::beginEdit(int32_t index)
{
    return index >= 10000 || AudioEffectX::beginEdit(index);
}

bool KvUniClient::endEdit(int32_t index)
{
    return index >= 10000 || AudioEffectX::endEdit(index);
}

void KvUniClient::parameterName(int32_t index, char* text, std::size_t capacity) const
{
    if (!isHostIndex(index))
    {
        copyText(text, capacity, "unused");
        return;
    }
    if (index < kFirstLaneParameter)
    {
        copyText(text, capacity, fixedParameterNames[index]);
        return;
    }
    const ParameterMapEntry entry = parameterMap[index];
    const PtPatternEngine* pattern = patternEngine;
    KvEffect* unit = pattern ? pattern->laneEffects[entry.lane] : nullptr;
    // A lane without a unit still gets a name, such as "Lane - On/Off".
    const char* effect = unit ? unit->name : "Lane";
    if (text == nullptr || capacity == 0) return;
    if (entry.parameter == kOnOffEntry)
        std::snprintf(text, capacity, "%s - On/Off", effect);
    else if (entry.parameter == kLaneMixEntry && laneParameterCount(entry.lane) != 8)
        std::snprintf(text, capacity, "%s - Dry/Wet", effect);
    else
        std::snprintf(text, capacity, "%s - %s", effect,
                      unit ? unit->getParameterName(uint32_t(entry.parameter)) : "");
}

void KvUniClient::parameterDisplay(int32_t index, char* text, std::size_t capacity) const
{
    if (text == nullptr || capacity == 0) return;
    if (!isHostIndex(index))
    {
        copyText(text, capacity, "unused");
        return;
    }
    const PtPatternEngine* pattern = patternEngine;
    if (index == 3)
    {
        // Patterns count from 0 inside and from 1 on display. The number comes from the engine,
        // not from the stored host value.
        std::snprintf(text, capacity, "%d", (pattern ? pattern->currentPattern.load() : 0) + 1);
        return;
    }
    const ParameterMapEntry entry = parameterMap[index];
    if (index >= kFirstLaneParameter && entry.parameter == kOnOffEntry)
    {
        const bool on = pattern && pattern->laneOn[entry.lane] != 0.0f;
        copyText(text, capacity, on ? "On" : "Off");
        return;
    }
    // Shown as a percentage without a sign: 0.256 becomes "25.60 ".
    std::snprintf(text, capacity, "%3.2f ", double(parameterValues[index].load()) * 100.0);
}

// The host's buffer must hold kTextBytes; its real size cannot be checked here.
void KvUniClient::getParameterName(int32_t index, char* text)
{
    parameterName(index, text, kTextBytes);
}

void KvUniClient::getParameterLabel(int32_t index, char* text)
{
    parameterName(index, text, kTextBytes);
}

void KvUniClient::getParameterDisplay(int32_t index, char* text)
{
    parameterDisplay(index, text, kTextBytes);
}

bool KvUniClient::getParameterProperties(int32_t index, VstParameterProperties* properties)
{
    if (!isHostIndex(index) || properties == nullptr) return false;
    const bool isSwitch = index == 0 || (index >= kFirstLaneParameter &&
                                         parameterMap[index].parameter == kOnOffEntry);
    properties->flags = isSwitch ? kParameterIsSwitch : 0;
    parameterName(index, properties->label, sizeof(properties->label));
    properties->reserved = 0;
    return true;
}

void KvUniClient::programNameText(char* text, std::size_t capacity) const
{
    // Programs 0 and -1 show the name of the loaded state, the others the name listed in the
    // library.
    if (curProgram == 0 || curProgram == -1 || presetLibrary == nullptr)
    {
        // setProgram and setLoadedProgramName replace programName under this mutex, so the string
        // must not be read without it. Being recursive, it may already be held by the calling
        // thread.
        std::lock_guard<std::recursive_mutex> lock(
            const_cast<KvHandOver&>(handOver).stateWriterMutex);
        copyText(text, capacity, programName.c_str());
        return;
    }
    presetLibrary->presetName(currentBank, curProgram, text, capacity);
}

void KvUniClient::programNameIndexed(int32_t index, char* text, std::size_t capacity) const
{
    // Unlike programNameText, index 0 is looked up in the library here; -1 alone stands for the
    // loaded state.
    if (index == -1 || presetLibrary == nullptr)
    {
        std::lock_guard<std::recursive_mutex> lock(
            const_cast<KvHandOver&>(handOver).stateWriterMutex);
        copyText(text, capacity, index == -1 ? programName.c_str() : "empty");
        return;
    }
    presetLibrary->presetName(currentBank, index, text, capacity);
}

void KvUniClient::getProgramName(char* name)
{
    programNameText(name, kTextBytes);
}

bool KvUniClient::getProgramNameIndexed(int32_t category, int32_t index, char* text)
{
    (void)category;
    programNameIndexed(index, text, kTextBytes);
    return true;
}

void KvUniClient::setProgram(int32_t n)
{
    // Selecting the current program again does not reload it.
    if (n == curProgram) return;
    curProgram = n;
    if (presetLibrary == nullptr) return;
    KvPresetLibrary& library = *presetLibrary;
    KvPresetEntryRef entry = library.entryAt(currentBank, n);
    if (!entry)
    {
        // The number has no entry in this bank, so the step moves to another one. Going up lands
        // on program 0 of the next filled bank. Going down lands on the last program of the
        // previous one, and from bank 0 the search starts at the last bank: with four banks it
        // starts at 3, and a bank of six entries gives program 5.
        int32_t bank = currentBank;
        int32_t program = 0;
        if (n >= 0)
            bank = library.nextFilledBank(bank + 1);
        else
        {
            bank = library.previousFilledBank(bank > 0 ? bank - 1 : library.bankCount() - 1);
            program = library.entryCount(bank) - 1;
        }
        // An empty bank 0 has no last program: program 0 stands in, whichever way we came.
        program = std::max(program, 0);
        // Bank and program move before loading, so they stay at the new place even if the load
        // fails.
        currentBank = bank;
        curProgram = program;
        entry = library.entryAt(bank, program);
    }
    if (!entry) return;

    bool loaded;
    if (entry->hasWords())
    {
        KvChunk chunk;
        // The size is passed in bytes, four for each word.
        chunk.attachForeign(entry->words.data(), entry->words.size() * 4);
        chunk.path = entry->path;
        loaded = applyPresetChunk(chunk, false, true);
    }
    else
        loaded = loadProgramFile(entry->path);
    // A failed load leaves the previous program name in place.
    if (!loaded) return;
    std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
    programName = entry->name;
}

bool KvUniClient::loadProgramFile(const std::string& path)
{
    // An empty path would open the file dialog.
    return presets != nullptr && !path.empty() && presets->loadPresetFile(path, false);
}

void KvUniClient::postHostParameter(int32_t index, float value)
{
    if (index < 0 || index >= kNumParams) return;
    postedValue[index] = value;
    // Already queued: the new value above is enough, and a second entry would let the queue grow
    // past kNumParams.
    if (posted[index]) return;
    posted[index] = true;
    postedIndex[postedCount++] = static_cast<int16_t>(index);
}

// processReplacing calls this while no writer holds the state, so setParameter can change the
// engine directly.
void KvUniClient::applyPostedParameters()
{
    for (int32_t i = 0; i < postedCount; ++i)
    {
        const int32_t index = postedIndex[i];
        // Clearing the mark lets the index be queued again for a later block.
        posted[index] = false;
        setParameter(index, postedValue[index]);
    }
    postedCount = 0;
}
