#pragma once
// The sequencer's data and the owner of the fourteen lane units: 12 patterns of a row per lane
// (lane index = effect kind), effect order, lane on/off, loops, step rates, swing and the
// step clock the audio thread drives. The editor's views and undo commands read and write
// the members directly; writers that must not be seen half-done go through the hand-over.

#include "core/base/KvHandOver.h"
#include "core/model/PtEffectRow.h"
#include "core/model/PtLaneKinds.h"
#include "core/sequencer/KvBlockEngine.h"
#include "core/sequencer/PtHeldRecordWrites.h"

#include <cstdint>
#include <functional>
#include <string>

class KvChunk;
class KvEffect;
struct PtEditSelection;
class PtLaneSlot;
class PtSystemInfo;

/// What the engine follows of the processing object that owns it. Every pointer may be
/// null (tests, benchmarks): loops are then linked, automation never overrides a zone
/// and no host value is echoed.
/// The engine's values the host's parameters show: current pattern, lane switches and
/// that pattern's default sets.
struct PtEngineOverview
{
    int32_t currentPattern = 0;
    float laneOn[ptLaneKindCount] = {};
    float defaults[ptLaneKindCount][PtZone::parameterSlots] = {};
};

struct PtEngineHost
{
    KvHandOver* handOver = nullptr;
    const KvRelaxed<int32_t>* linkLoopbar = nullptr;
    const KvRelaxed<int32_t>* prioritizeAutomation = nullptr;
    const int32_t* laneParamBase = nullptr;
    const KvRelaxed<float>* lastAutomationValues = nullptr;
    KvRelaxed<float>* parameterValues = nullptr;
    int32_t parameterCount = 0;
    /// The "Random" setting (passes - 1; negative: clear only) and the counter the
    /// editor polls for pattern-wide changes. Null: one pass, no counter.
    const KvRelaxed<int32_t>* randomSetting = nullptr;
    KvRelaxed<int32_t>* patternChangeCounter = nullptr;
};

class PtPatternEngine final : public KvBlockEngine
{
public:
    static constexpr int patternCount = 12;
    static constexpr int laneCount = ptLaneKindCount;
    static constexpr int rateCount = 11;
    static constexpr int32_t sectionVersion = 12;
    static constexpr int defaultLoopEnd = 8;
    /// Host parameter index of "Pattern".
    static constexpr int patternParameter = 3;

    /// Steps per beat of each step-rate index, and the rate menu's names.
    static constexpr double stepRates[rateCount] = {
        0.5, 1.0, 2.0, 4.0, 8.0, 0.666666666, 0.75, 1.3333333333333, 1.5, 2.6666666666, 3.0};
    static const char* stepRateName(int index);

    /// Lanes whose unit keeps sounding after its zones, and lanes the slot mixes.
    static bool isTailLane(int lane) { return ptValidLaneKind(lane) && ptLaneKinds[lane].tail; }
    static bool hasLaneMixer(int lane)
    {
        return ptValidLaneKind(lane) && ptLaneKinds[lane].laneMixer;
    }

    /// maker makes the fourteen units. The engine is large: allocate it on the heap. It
    /// follows the host's "LinkLoopbar" and "prioritizeAutomation" settings and writes
    /// through its hand-over.
    PtPatternEngine(PtSystemInfo* hostContext, const PtEngineHost& host, PtUnitMaker maker);
    ~PtPatternEngine() override;
    PtPatternEngine(const PtPatternEngine&) = delete;
    PtPatternEngine& operator=(const PtPatternEngine&) = delete;

    /// @name Lanes and units (UI thread)
    void createLaneEffect(int lane, int kind);
    std::string laneName(int lane) const;
    /// Pushes a zone's values (or the playing zone's, or the lane's defaults) into the unit.
    void applyZoneToEffect(int lane, const PtZone* zone);
    bool isPlayingZone(const PtZone* zone) const;
    /// The menus a lane's zones may hold.
    const PtZoneLimits& laneLimits(int lane) const;

    /// @name Patterns and rates
    /// Audio thread (pattern notes, the host's "Pattern") or a writer holding the
    /// audio out (views, state loads).
    void selectPattern(int pattern);
    /// x is the rate menu value 0..1 (entry k > 0 passes k / 11 + 1 / 22).
    void setPatternResolution(float x);
    /// Host parameter value that selects pattern p.
    static float patternHostValue(int pattern);
    static bool validPatternIndex(int pattern) { return pattern >= 0 && pattern < patternCount; }
    PtEffectRow* row(int pattern, int lane);

    /// @name Randomizer and clipboard (UI thread; PtPatternRandomizer.cpp, PtPatternClipboard.cpp)
    /// Frees the zones starting inside the current pattern's loop and scatters random
    /// zones there, one pass more than the "Random" setting. Holds the audio thread out
    /// while it writes; allocates nothing.
    void randomizePattern();
    /// One pass over the loop: random one-to-three-step zones on random lanes.
    void addRandomZones();
    /// Every record, menu choice and the lane mix of zone, as a zone of lane.
    void randomizeZone(PtZone& zone, int lane);
    /// The Filter and Level lanes' own schemes.
    void randomizeFilterZone(PtZone& zone);
    void randomizeLevelZone(PtZone& zone);
    /// All stored fields of one record (its type stays).
    void randomizeModulation(PtParameterData& record);
    static void randomizeModulationType(PtParameterData& record);
    /// A Steptrain over the zone's steps but its last.
    static void randomizeSteptrain(const PtZone& zone, PtParameterData& record);
    /// destination -1 copies pattern source into the process-wide clipboard; any other
    /// destination pastes the clipboard there. False when nothing changed (bad index,
    /// empty or damaged clipboard).
    bool copyPastePattern(int source, int destination);

    /// @name Stored data (UI or loader thread)
    /// Engine section: version 12, 168 rows, order and on/off per lane, current pattern,
    /// loop and rate per pattern. Reading validates everything and applies it completely
    /// or not at all (false).
    void writeEngineState(KvChunk& chunk) const;
    bool readEngineState(KvChunk& chunk);
    /// Reads the engine section and checks it without changing the engine; the cursor
    /// ends after it. False: readEngineState would refuse it.
    bool checkEngineState(KvChunk& chunk);
    /// Reads, straight into the live rows, a section in memory that checkEngineState
    /// has just accepted (the caller keeps other writers out in between).
    void applyCheckedEngineState(KvChunk& chunk);
    /// What loading an engine section would give the host's parameters, worked out
    /// without changing the engine: the current pattern, the lane switches and that
    /// pattern's default sets (a row that stores none keeps the live one, as a load does).
    bool readOverview(KvChunk& chunk, PtEngineOverview& out) const;
    /// One row, as the undo history stores it. Reading goes through scratch and is
    /// applied under the hand-over.
    void writeEffectRow(const PtEffectRow& target, KvChunk& chunk) const;
    bool readEffectRow(int pattern, int lane, KvChunk& chunk);
    /// One zone's records and options (skipRange: an effect preset, without its range).
    void writeZone(const PtZone& zone, KvChunk& chunk, bool skipRange) const;
    bool readZone(int lane, PtZone& zone, KvChunk& chunk, bool skipRange);

    /// The hand-over writers use to keep the audio thread out; none in tests.
    void setHandOver(KvHandOver* handOver) { this->handOver = handOver; }
    /// The processing object's "LinkLoopbar" setting (until set, linked).
    void setLinkLoopbar(const KvRelaxed<int32_t>* setting);

    /// @name Audio thread
    /// Runs the step clock over frames samples and the lanes over the block, in place.
    void processPatternBlock(float* left, float* right, int32_t frames) override;
    /// Zone switching when the step changed, then the lanes in effect order.
    /// stepLength 0: the length of currentStep's step is worked out here.
    void processStepAndLanes(float* left, float* right, int32_t frames, int32_t stepLength);
    /// The next block starts a step afresh.
    void restartSteps() override;
    /// Forgets every playing zone and switches every unit off (the lanes still fade).
    void stopAllLanes() override;
    /// Off the audio thread, after a sample-rate change.
    void updateEnvelopeCoefficients() override;
    /// A learned value for record of lane in every pattern (field: 0 the base value,
    /// k the modulation setting k). The current pattern takes it at once; with hold the
    /// others wait for flushHeldWrites, which the owner calls before its block ends
    /// (a pattern change flushes first: nothing else reads them meanwhile).
    void writeEveryPattern(int lane, int record, int field, const PtRecordWrite& w, bool hold);
    void flushHeldWrites();
    bool hasHeldWrites() const { return !heldWrites.empty(); }

    /// @name Model (see the class comment for who writes what)
    PtEffectRow rows[patternCount][laneCount];
    KvRelaxed<int32_t> order[laneCount];
    KvEffect* laneEffects[laneCount] = {};
    PtLaneSlot* laneSlots[laneCount] = {};
    /// The lanes' shared last LFO sine (audio thread).
    PtSineMemo sineMemo;
    std::string laneNames[laneCount];
    KvRelaxed<PtZone*> playingZone[laneCount];
    PtLoopLink loopLink;
    KvRelaxed<float> laneOn[laneCount];
    PtSystemInfo* hostContext;
    PtEngineHost owner;
    /// Set by the editor while it is open (and cleared before it goes); the lanes read
    /// its selection.
    KvRelaxed<const PtEditSelection*> editContext{nullptr};
    int32_t randomState = 0;
    KvRelaxed<float> rateIndex[patternCount];

    /// @name Step clock (audio thread; currentStep is polled by the editor)
    double stepPosition = 0.0;
    double phaseIncrement = 0.0;
    int32_t stepSamples = 0;
    int32_t stepSampleCounter = 0;
    int32_t lastStep = -1;
    KvRelaxed<int32_t> currentStep{-1};
    /// Audio thread: a pattern's loop as one editor write left it; while a write keeps
    /// it busy, the loop read last time (false).
    bool readLoop(int pattern, int32_t& start, int32_t& end);
    KvRelaxed<int32_t> currentPattern{0};
    KvRelaxed<int32_t> loopEnd[patternCount];
    KvRelaxed<int32_t> loopStart[patternCount];
    /// Odd while the editor writes a loop (ptWriteLoop), bumped again when it is done.
    KvRelaxed<uint32_t> loopVersion[patternCount];
    KvRelaxed<float> swing{0.0f};
    KvRelaxed<uint8_t> zoneRestartRequest[laneCount];

private:
    struct Settings;
    using RowTarget = std::function<PtEffectRow&(int pattern, int lane)>;
    bool readSection(KvChunk& chunk, const RowTarget& target, Settings& settings);
    bool readSettings(KvChunk& chunk, Settings& out) const;
    void applySettings(const Settings& settings);
    void commitSettings(const Settings& settings);
    /// Steps per beat of the current pattern into the host context, after the
    /// index correction of a stored rate.
    void applyRate(int pattern, bool correctIndex);
    void seedLaneDefaults(int lane);
    PtRowReading readingRules(int lane, int32_t sectionVersion) const;

    /// Audio thread: the step change part of processStepAndLanes and its zone steps.
    void changeStep(int32_t stepLength);
    /// Audio thread: how many of frames the lanes take in one round (see the .cpp).
    int32_t alignedRound(int32_t frames) const;
    /// Audio thread: every running lane over frames, in effect order.
    void runLanes(float* left, float* right, int32_t frames);
    void continueZone(int lane, PtZone& zone, uint64_t first, uint64_t last);
    void startZone(int lane, PtZone& zone, uint64_t first, uint64_t last);
    void reseedRandom(int lane, PtZone& zone, int j, float from, int rel);
    float automationOverride(int lane, int record, float value) const;
    int32_t stepLengthOf(int64_t absoluteStep) const;

    PtZoneLimits limits[laneCount];
    /// The loops the step clock read last (audio thread).
    int32_t loopSeen[patternCount][2] = {};
    PtHeldRecordWrites heldWrites;
    PtUnitMaker unitMaker;
    KvHandOver* handOver = nullptr;
    KvRelaxed<int32_t> linkLoopbarDefault{1};
};
