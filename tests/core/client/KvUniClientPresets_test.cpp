// The core with its preset library and preset files, over real folders.
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/presets/KvPresetLibrary.h"
#include "core/presets/KvPresets.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"
#include "support/KvContentFolder.h"
#include "support/KvLoaderWait.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvPresetsFakeHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace
{
constexpr int32_t kUpdateDisplay = 42;

// A MIDI program change on channel 1, through the audio path as a host sends it.
void sendProgramChange(KvUniClient& client, int program)
{
    MidiList midi;
    midi.add(0, 0xC0, program);
    runMidiBlock(client, midi);
}

class CorePresetsTest : public ::testing::Test
{
protected:
    std::unique_ptr<KvUniClient> makeCore()
    {
        return std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    }

    static void waitLoaderIdle(KvUniClient& client) { ASSERT_TRUE(kvLoaderIdle(client.handOver)); }

    static std::string programName(KvUniClient& client)
    {
        char text[KvUniClient::kTextBytes];
        client.getProgramName(text);
        return text;
    }

    KvContentFolder folder;
    KvMessageCapture shown;
};

TEST_F(CorePresetsTest, DefaultPresetLoadsAtConstructionThenBanksAreScanned)
{
    const std::string path = folder.writePreset("Presets/default.kvpt", 0.25f);
    for (const char* bank : {"Basic", "User", "Midi Programs", "ambient"})
        folder.writePreset(std::string("Presets/") + bank + "/one.kvpt", 0.5f);

    auto client = makeCore();
    EXPECT_FLOAT_EQ(client->patternEngine->swing, 0.25f);
    EXPECT_EQ(client->stateLoadCounter, 1);
    EXPECT_EQ(client->programName, "default");
    EXPECT_EQ(client->presetPath, path);
    EXPECT_EQ(client->currentBank, 0); // loaded before the scan: no bank holds it yet
    // Nothing reaches the host while it is still building us.
    EXPECT_EQ(folder.host.count(kUpdateDisplay), 0);

    const KvPresetLibrary& library = *client->presetLibrary;
    ASSERT_EQ(library.bankCount(), 4);
    EXPECT_EQ(library.bankName(0), "ambient");
    EXPECT_EQ(library.bankName(1), "Basic");
    // "Midi Programs" and "User" after all others, in either order.
    const std::set<std::string> last{library.bankName(2), library.bankName(3)};
    EXPECT_EQ(last, (std::set<std::string>{"Midi Programs", "User"}));
    EXPECT_EQ(library.bankName(library.midiProgramsBank()), "Midi Programs");

    // The load asks the host to re-read, from the UI thread's next tick.
    client->runUiThreadWork();
    EXPECT_EQ(folder.host.count(kUpdateDisplay), 1);
    EXPECT_TRUE(shown.texts().empty());
}

TEST_F(CorePresetsTest, HostKindOneSkipsTheDefaultPreset)
{
    folder.writePreset("Presets/default.kvpt", 0.25f);
    struct Case
    {
        const char* vendor;
        int loads;
    };
    for (const Case& c : {Case{"Korvane", 0}, Case{"Steinberg", 1}, Case{"KvVST3", 1}})
    {
        folder.host.vendor = c.vendor;
        auto client = makeCore();
        EXPECT_EQ(client->stateLoadCounter, c.loads) << c.vendor;
    }
}

TEST_F(CorePresetsTest, MissingOrDamagedDefaultPresetLeavesTheCoreAsBuilt)
{
    {
        auto client = makeCore(); // no default.kvpt at all
        EXPECT_EQ(client->stateLoadCounter, 0);
        EXPECT_EQ(client->programName, "Default");
    }
    auto words = folder.presetWords(0.25f);
    words.resize(words.size() / 2); // cut short: claims more than it holds
    folder.write("Presets/default.kvpt", words);
    auto client = makeCore();
    EXPECT_EQ(client->stateLoadCounter, 0);
    EXPECT_EQ(client->programName, "Default");
    EXPECT_TRUE(shown.texts().empty()); // quiet at construction
}

TEST_F(CorePresetsTest, ProgramsStepOverBanksAndLoadTheirFiles)
{
    folder.writePreset("Presets/A/a0.kvpt", 0.10f);
    folder.writePreset("Presets/A/a1.kvpt", 0.11f);
    std::filesystem::create_directories(folder.content + "Presets/B");
    folder.writePreset("Presets/C/c0.kvpt", 0.30f);
    auto client = makeCore();
    ASSERT_EQ(client->presetLibrary->bankCount(), 3);

    struct Step
    {
        int32_t request;
        int32_t bank, program;
        const char* name;
        float swing;
    };
    const Step steps[] = {
        {1, 0, 1, "a1", 0.11f},  // inside the bank
        {2, 2, 0, "c0", 0.30f},  // past its end: the next filled bank
        {-1, 0, 1, "a1", 0.11f}, // before its start: the last of the previous filled bank
        {0, 0, 0, "a0", 0.10f},  {5, 2, 0, "c0", 0.30f},
        {1, 0, 0, "a0", 0.10f}, // past the last bank: wraps to the first
    };
    for (const Step& s : steps)
    {
        client->setProgram(s.request);
        EXPECT_EQ(client->currentBank, s.bank) << s.request;
        EXPECT_EQ(client->getProgram(), s.program) << s.request;
        EXPECT_FLOAT_EQ(client->patternEngine->swing, s.swing) << s.request;
        EXPECT_EQ(client->programName, s.name) << s.request;
        // The presets object reads the core's one copy of the bookkeeping.
        EXPECT_EQ(client->presets->programName(), s.name);
        EXPECT_EQ(client->presets->currentBank(), s.bank);
        EXPECT_EQ(client->presets->curProgram(), s.program);
    }
    client->storeProgram(0);
    EXPECT_EQ(programName(*client), "a0");
    EXPECT_TRUE(shown.texts().empty());
}

TEST_F(CorePresetsTest, PresetFileLoadFindsItsBankAndSaveRoundTrips)
{
    folder.writePreset("Presets/A/a0.kvpt", 0.10f);
    const std::string pad = folder.writePreset("Presets/Bank A/Pad.kvpt", 0.40f);
    auto client = makeCore();
    const int bankA = client->presetLibrary->findBank("Bank A");
    ASSERT_GE(bankA, 0);

    const int refreshes = folder.host.count(kUpdateDisplay);
    ASSERT_TRUE(client->presets->loadPresetFile(pad, false));
    // On the UI thread the host hears of the load at once.
    EXPECT_EQ(folder.host.count(kUpdateDisplay), refreshes + 1);
    EXPECT_EQ(client->currentBank, bankA);
    EXPECT_EQ(client->getProgram(), 0);
    EXPECT_EQ(client->programName, "Pad");
    EXPECT_EQ(client->presetPath, pad);

    // Save into a new folder: the library finds it and it becomes the current bank.
    client->patternEngine->swing = 0.65f;
    const std::string saved = folder.content + "Presets/New/Mr. Bass.kvpt";
    std::filesystem::create_directories(folder.content + "Presets/New");
    ASSERT_TRUE(client->presets->savePresetFile(saved));
    EXPECT_EQ(client->programName, "Mr. Bass");
    EXPECT_EQ(client->presetPath, pad); // a save does not move the loaded path
    EXPECT_EQ(client->presetLibrary->bankName(client->currentBank), "New");

    client->patternEngine->swing = 0.0f;
    ASSERT_TRUE(client->presets->loadPresetFile(saved, false));
    EXPECT_FLOAT_EQ(client->patternEngine->swing, 0.65f);
    EXPECT_EQ(client->presetPath, saved);
    EXPECT_TRUE(shown.texts().empty());
}

TEST_F(CorePresetsTest, EffectPresetRoundTripThroughTheCore)
{
    auto client = makeCore();
    constexpr int lane = 2;
    PtPatternEngine& engine = *client->patternEngine;
    PtZone* zone = engine.rows[0][lane].findOrCreateZone(4);
    ASSERT_NE(zone, nullptr);
    zone->end = 6;
    zone->params[0].value = 0.42f;
    zone->params[0].steps[9] = 0.77f;
    client->editContext->selectedLane = lane;
    client->editContext->selectedZone = zone;

    const std::string unit = engine.laneEffects[lane]->name;
    const std::string fxFolder = client->presets->effectPresetFolder(lane);
    EXPECT_EQ(fxFolder, folder.content + "Effect Presets/" + unit + "/");
    std::filesystem::create_directories(fxFolder);
    const std::string path = fxFolder + "Wide.kves";
    ASSERT_EQ(client->presets->saveEffectPreset(lane, path), "Wide");
    EXPECT_EQ(std::filesystem::file_size(path), 1500u);

    zone->params[0].value = 0.1f;
    zone->params[0].steps[9] = 0.0f;
    ASSERT_EQ(client->presets->loadEffectPreset(lane, path), "Wide");
    EXPECT_FLOAT_EQ(zone->params[0].value, 0.42f);
    EXPECT_FLOAT_EQ(zone->params[0].steps[9], 0.77f);

    // Without a selection a 6-word file is written; it loads as nothing but its name.
    client->editContext->selectedZone = nullptr;
    const std::string empty = fxFolder + "Nothing.kves";
    ASSERT_EQ(client->presets->saveEffectPreset(lane, empty), "Nothing");
    EXPECT_EQ(std::filesystem::file_size(empty), 24u);
    client->editContext->selectedZone = zone;
    EXPECT_EQ(client->presets->loadEffectPreset(lane, empty), "Nothing");
    EXPECT_FLOAT_EQ(zone->params[0].value, 0.42f);
}

TEST_F(CorePresetsTest, ProgramChangeLoadsOnTheWorkerAndRefreshesOnTheUiThread)
{
    setMessageUiThread();
    for (int i = 0; i < 4; ++i)
        folder.writePreset("Presets/Midi Programs/p" + std::to_string(i) + ".kvpt",
                           0.1f * float(i + 1));
    auto damaged = folder.presetWords(0.9f);
    damaged[1] = 25; // a format version from the future
    folder.write("Presets/Midi Programs/p4.kvpt", damaged);

    auto client = makeCore();
    client->runUiThreadWork();
    const int refreshes = folder.host.count(kUpdateDisplay);
    const int midiBank = client->presetLibrary->midiProgramsBank();
    ASSERT_GE(midiBank, 0);

    sendProgramChange(*client, 2);
    waitLoaderIdle(*client);
    EXPECT_FLOAT_EQ(client->patternEngine->swing, 0.3f);
    EXPECT_EQ(client->programName, "p2");
    EXPECT_EQ(client->currentBank, midiBank);
    EXPECT_EQ(client->getProgram(), 2);
    // The worker itself never calls the host.
    EXPECT_EQ(folder.host.count(kUpdateDisplay), refreshes);
    client->redrawRequest = 0;

    client->runUiThreadWork();
    EXPECT_EQ(folder.host.count(kUpdateDisplay), refreshes + 1);
    EXPECT_EQ(client->redrawRequest, 1);
    client->runUiThreadWork(); // done once
    EXPECT_EQ(folder.host.count(kUpdateDisplay), refreshes + 1);

    // A refused file changes nothing; its message waits for the UI thread.
    sendProgramChange(*client, 4);
    waitLoaderIdle(*client);
    EXPECT_FLOAT_EQ(client->patternEngine->swing, 0.3f);
    EXPECT_EQ(client->programName, "p2");
    EXPECT_TRUE(shown.texts().empty());
    client->runUiThreadWork();
    EXPECT_EQ(shown.texts(),
              std::vector<std::string>{"preset was written with a newer version of Parvatone2"});

    // Programs the bank does not hold are ignored.
    sendProgramChange(*client, 5);
    EXPECT_EQ(client->handOver.programLoaderRunning.load(), 0);
}

TEST_F(CorePresetsTest, EditorIdleRunsTheUiWork)
{
    folder.writePreset("Presets/default.kvpt", 0.25f);
    auto client = makeCore();
    client->dispatcher(effectOpEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(folder.host.count(kUpdateDisplay), 1);
    client->requestHostRefresh();
    client->dispatcher(effectOpEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(folder.host.count(kUpdateDisplay), 2);
}
} // namespace
