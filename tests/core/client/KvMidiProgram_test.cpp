/*
 * Sends MIDI program changes through audio blocks and checks which preset the loader applies. The
 * fixture writes small state files, scans them into a library and hands presets to the client as
 * its programLoader; host then records the words it was given. Loads end outside the block, so the
 * tests call waitIdle before they read loadedMarkers.
 */
#include "core/presets/KvPresets.h"
#include "effects/PtEffectFactory.h"
#include "support/KvLoaderWait.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvPresetsFakeHost.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
class MidiProgramTest : public ::testing::Test
{
protected:
    MidiProgramTest()
    {
        setMessageUiThread();
        library.namesOnly = true;
        const std::string bank = home.root + "/Presets/Midi Programs/";
        std::filesystem::create_directories(bank);
        std::filesystem::create_directories(home.root + "/Presets/Other");
        for (std::uint32_t i = 0; i < 8; ++i)
            writeWords(bank + "p" + std::to_string(i) + ".kvpt", KvPresetsFakeHost::stateWords(i));
        // Marker 77 matches no program, so a load that took its entry from another folder would
        // show.
        writeWords(home.root + "/Presets/Other/x.kvpt", KvPresetsFakeHost::stateWords(77));
        library.scanLibrary(home.root + "/Presets/", false);
        client->programLoader = &presets;
    }
    // presets is declared after client and so destroyed before it; the pointer must be gone by
    // then.
    ~MidiProgramTest() override { client->programLoader = nullptr; }

    static void writeWords(const std::string& path, const std::vector<std::uint32_t>& words)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()),
                  static_cast<std::streamsize>(words.size() * 4));
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void waitIdle() { ASSERT_TRUE(kvLoaderIdle(client->handOver)); }

    std::vector<std::uint32_t> loadedMarkers()
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        std::vector<std::uint32_t> markers;
        for (const auto& words : host.applied)
            markers.push_back(words[5]);
        return markers;
    }

    KvTempHome home;
    KvMessageCapture shown;
    KvFakeHost fakeHost;
    std::unique_ptr<KvUniClient> client =
        std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    KvPresetsFakeHost host;
    KvPresetLibrary library{"kvpt", 3, 554534};
    KvPresets presets{host, library, client->handOver};
    MidiList midi;
};
} // namespace

TEST_F(MidiProgramTest, ProgramChangeLoadsItsMidiProgramsEntry)
{
    midi.add(10, 0xC0, 4);
    runMidiBlock(*client, midi);
    waitIdle();
    EXPECT_EQ(loadedMarkers(), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(presets.programName(), "p4");

    midi.add(0, 0xC3, 0x86); // top bit set: masked to program 6
    runMidiBlock(*client, midi);
    waitIdle();
    EXPECT_EQ(loadedMarkers(), (std::vector<std::uint32_t>{4, 6}));
}

TEST_F(MidiProgramTest, ProgramsWithoutEntryOrIgnoredLoadNothing)
{
    // Entries exist for programs 0 to 7, so 8 is the first without one.
    midi.add(0, 0xC0, 8).add(1, 0xC0, 127);
    runMidiBlock(*client, midi);
    EXPECT_EQ(client->handOver.programLoaderRunning.load(), 0);

    client->ignorePrgChange = 1;
    midi.add(0, 0xC0, 2);
    runMidiBlock(*client, midi);
    waitIdle();
    EXPECT_TRUE(loadedMarkers().empty());
}

TEST_F(MidiProgramTest, ChangesDuringALoadEndWithTheLatest)
{
    host.closeGate();
    midi.add(0, 0xC0, 4);
    runMidiBlock(*client, midi);
    // Program 4 must be inside the held load before more requests come, or it could be replaced
    // like them and the first marker would not be 4.
    ASSERT_TRUE(host.waitFor([&] { return host.entered == 1; }));
    for (int block = 0; block < 100; ++block)
    {
        // The last request is 99 % 8 = 3, so p3 has to win.
        midi.add(block % 64, 0xC0, block % 8);
        runMidiBlock(*client, midi);
    }
    host.openGate();
    waitIdle();
    const auto markers = loadedMarkers();
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers.front(), 4u);
    EXPECT_EQ(markers.back(), 99u % 8);
    EXPECT_LE(markers.size(), 3u); // requests made meanwhile collapse into the newest
    EXPECT_EQ(presets.programName(), "p3");
}
