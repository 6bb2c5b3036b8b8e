#pragma once
// The whole plug-in instance as one word stream: host state, preset body, library entry
// and undo snapshot. Layout after the chunk header:
//   header length 5, payload version 24, reserved 0, payload magic 554534,
//   engine section, selection section, mixer law, mix, swing, host sync, reserved value,
//   program name, user settings (0 when absent, else 143 words), MIDI-learn table.
//
// Loading is all or nothing: the whole stream is parsed and checked into a KvStateImage
// first, outside the hand-over; only a stream that passed every check is applied, with
// the audio faded to dry and held out. A refused stream changes nothing.

#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/midi/KvMidiAssignment.h"

#include <cstdint>
#include <string>
#include <vector>

class KvChunk;

/// The optional user-settings block.
struct KvStateSettings
{
    static constexpr int kAutomationValues = 119; ///< parameters 4..122
    int32_t curProgram = 0;
    int32_t reservedSetting = 0;
    int32_t LinkLoopbar = 1;
    int32_t Midiperzone = 0;
    int32_t CCRecallLock = 1;
    int32_t PatternTrig = 1;
    int32_t Random = 0;
    int32_t prioritizeAutomation = 0;
    bool hasPrioritize = false;
    float applyToAllZones = 1.0f;
    bool hasColours = false;
    int32_t colourIndex[PtGuiHelper::kLanes] = {};
    int32_t automationCount = 0;
    float automation[kAutomationValues] = {};
};

/// Everything a stream holds besides the engine section, checked.
struct KvStateImage
{
    bool applySettings = false;
    uint32_t engineStart = 0;
    PtSelectionSection selection;
    int32_t law = 0;
    float dryWet = 1.0f;
    float swing = 0.0f;
    float sync = 0.0f;
    float reserved = 0.0f;
    std::string programName;
    bool hasSettings = false;
    KvStateSettings settings;
    bool hasMidiTable = false;
    std::vector<KvMidiAssignmentEntry> midiTable;
};

class KvPluginState
{
public:
    static constexpr uint32_t kHeaderLength = 5;
    static constexpr int32_t kPayloadVersion = 24;
    static constexpr uint32_t kPayloadMagic = 554534;
    static constexpr int32_t kOldestVersion = 17;
    static constexpr int32_t kSettingsVersion = 19;
    static constexpr int32_t kColoursVersion = 20;
    static constexpr int32_t kSkipVersion = 21;
    static constexpr int32_t kSkippedWords = 115;
    static constexpr int32_t kAutomationVersion = 22;
    static constexpr int32_t kSettingsWords = 143;
    static constexpr int32_t kMidiTableVersion = 101;
    static constexpr int32_t kMidiTableEnd = -2;
    /// The most records the learn table holds; a longer stored table is damaged.
    static constexpr int32_t kMaxMidiEntries =
        KvMidiAssignmentTable::kControllers * KvMidiAssignmentTable::kMaxPerController;

    explicit KvPluginState(KvUniClient& client) : client(client) {}

    /// Two passes (count, store) under the writer mutex, then optional compression;
    /// the plain form stays when compression does not succeed. A storing pass that
    /// does not fit what was counted is retried.
    void writeState(KvChunk& chunk, bool withSettings, bool compressed);
    /// One pass of the writer (the undo history writes growable chunks directly).
    void writeStateBody(KvChunk& chunk, bool withSettings, bool compressed);
    /// Reads a stream whose header has not been read yet: every check first, then the
    /// whole state applied, or nothing changed and false.
    bool applyPresetChunk(KvChunk& chunk, bool applySettings, bool quiet, bool notifyHost);

    /// @name Steps (public for the tests)
    /// Header, inflation, prefix, every section. False: refused.
    bool parse(KvChunk& chunk, bool applySettings, bool quiet, KvStateImage& image);
    static bool parseSettings(KvChunk& chunk, int32_t version, KvStateSettings& out);
    static bool parseMidiTable(KvChunk& chunk, KvStateImage& image);
    /// The host values a load of the stream would give, nothing loaded; values the
    /// stream does not carry keep theirs. False: a load would refuse it.
    bool readHostValues(KvChunk& chunk, float (&values)[KvUniClient::kNumParams]);

private:
    void writeSettings(KvChunk& chunk) const;
    void writeMidiTable(KvChunk& chunk) const;
    void fadeToDry();
    void apply(KvChunk& chunk, const KvStateImage& image);
    void applySettings(const KvStateSettings& settings);
    void applyMidiTable(const KvStateImage& image);

    KvUniClient& client;
};
