/*
 * Checks saving, loading and stepping of presets against a fake host, with real files in a
 * temporary content folder. A load tests the file's header, gives the words to the host and, once
 * they are accepted, updates name, bank and index; a save asks the host for its state, writes the
 * file and brings the library up to date. An empty path makes either one ask the installed file
 * dialog, which the tests script. Effect presets go a similar way, with a zone record in place of
 * the state. The last test keeps a dialog open while polling goes on.
 */
#include "core/presets/KvPresetLibrary.h"
#include "core/presets/KvPresets.h"
#include "platform/KvFileDialog.h"
#include "platform/KvRegistry.h"
#include "support/KvFileLimit.h"
#include "support/KvPresetsFakeHost.h"
#include "support/KvRecordingFileDialog.h"
#include "support/KvTempFolder.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

namespace
{
using ScriptedDialog = KvRecordingFileDialog;

// Builds word i from four bytes, lowest byte first: the hex bytes 77 01 00 00 give 0x177, which is
// 375. The cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the
// higher bytes.
std::uint32_t wordAt(const std::string& bytes, std::size_t i)
{
    std::uint32_t w = 0;
    for (int k = 3; k >= 0; --k)
        w = (w << 8) | std::uint8_t(bytes[4 * i + std::size_t(k)]);
    return w;
}

const char* const noValid = "\t This is no valid Parvatone2 format!";
} // namespace

class KvPresetsTest : public ::testing::Test
{
protected:
    KvPresetsTest() : library("kvpt", 3, 554534), presets(host, library, handOver)
    {
        library.namesOnly = true;
        library.sortCallback = [](std::vector<KvDirHelper>& r)
        { std::sort(r.begin(), r.end(), specialLastRecordLess); };
        presets.setContentPath(tmp.path());
        KvFileDialog::install(&dialog);
    }
    // The dialog is installed by address, so it is taken out before the member is destroyed.
    ~KvPresetsTest() override { KvFileDialog::install(nullptr); }

    std::string presetFile(const std::string& relative, std::uint32_t marker = 1)
    {
        return tmp.writeWords("Presets/" + relative, KvPresetsFakeHost::stateWords(marker));
    }
    void scan() { library.scanLibrary(tmp.path() + "Presets/", false); }

    KvTempHome home;
    KvMessageCapture shown;
    KvTempFolder tmp;
    KvPresetsFakeHost host;
    KvHandOver handOver;
    KvPresetLibrary library;
    KvPresets presets;
    ScriptedDialog dialog;
};

TEST_F(KvPresetsTest, SaveAndLoadRoundTrip)
{
    tmp.folder("Presets/User");
    scan();
    host.stateMarker = 42;
    std::string path = tmp.path() + "Presets/User/Mr. Bass.kvpt";
    ASSERT_TRUE(presets.savePresetFile(path));
    EXPECT_EQ(presets.programName(), "Mr. Bass");
    ASSERT_TRUE(presets.loadPresetFile(path, false));
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], KvPresetsFakeHost::stateWords(42));
    EXPECT_EQ(host.appliedPaths[0], path);
    EXPECT_TRUE(shown.texts().empty());
}

TEST_F(KvPresetsTest, SaveDialogKeepsTheWholeName)
{
    tmp.folder("Presets/User");
    scan();
    // The .5 looks like an extension but belongs to the name: .kvpt is appended, not put in its
    // place.
    dialog.answer = tmp.path() + "Presets/User/Pad v1.5";
    ASSERT_TRUE(presets.savePresetFile(""));
    EXPECT_EQ(dialog.requests[0].title, "Save File");
    EXPECT_EQ(dialog.requests[0].types[0].name, "Parvatone2 Preset");
    EXPECT_TRUE(std::filesystem::exists(tmp.path() + "Presets/User/Pad v1.5.kvpt"));
    EXPECT_EQ(presets.programName(), "Pad v1.5");
    // The bank was empty at the scan, so finding the name shows that the save rescanned it.
    EXPECT_EQ(library.findPreset(library.findBank("User"), "Pad v1.5"), 0);

    // The answer EMPTY counts as no choice, like a cancelled dialog.
    dialog.answer = "EMPTY";
    EXPECT_FALSE(presets.savePresetFile(""));
    dialog.accept = false;
    EXPECT_FALSE(presets.savePresetFile(""));
}

// A fresh install has no bank folders: the first save's dialog starts in the remembered
// User bank, which is made for it, so the preset lands in the library and the browser
// lists it. A remembered folder outside the product's own is never made.
TEST_F(KvPresetsTest, FirstSaveStartsInTheUserBankItMakes)
{
    struct Case
    {
        const char* name;
        std::string remembered;
        bool made;
    };
    // The third path begins with the content folder as text, but its two steps up lead out of it,
    // so comparing the start of the string would not be enough to tell that it lies outside.
    const Case cases[] = {
        {"own User bank", tmp.path() + "Presets/User/", true},
        {"outside the product", home.root + "/Elsewhere/", false},
        {"climbing out",
         tmp.path() + "Presets/../../" + std::filesystem::path(home.root).filename().string() +
             "/Out/",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeRegistryString("presetsavepath", c.remembered));
        dialog.requests.clear();
        // The chosen file lies in the remembered folder, so where that folder is not made the save
        // fails too.
        dialog.answer = c.remembered + "First";
        const bool saved = presets.savePresetFile("");
        ASSERT_EQ(dialog.requests.size(), 1u);
        EXPECT_EQ(dialog.requests[0].startFolder, c.remembered);
        EXPECT_EQ(std::filesystem::is_directory(c.remembered), c.made);
        EXPECT_EQ(saved, c.made);
    }
    // This test runs no scan: the save itself brought the User bank into the library.
    EXPECT_EQ(library.findPreset(library.findBank("User"), "First"), 0);
}

TEST_F(KvPresetsTest, CancelledOrEmptyOpenLoadsNothing)
{
    dialog.accept = false;
    // A cancelled dialog is not an error, so the result is true although nothing was loaded.
    EXPECT_TRUE(presets.loadPresetFile("", false));
    dialog.accept = true;
    dialog.answer = "EMPTY";
    EXPECT_TRUE(presets.loadPresetFile("", false));
    EXPECT_TRUE(host.applied.empty());
    EXPECT_EQ(dialog.requests[0].startFolder, tmp.path() + "Presets/");
    EXPECT_EQ(dialog.requests[0].types[0].extension, "kvpt");
}

TEST_F(KvPresetsTest, DamagedPresetsAreRefusedWithoutChange)
{
    auto words = KvPresetsFakeHost::stateWords(1);
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> words;
        bool quiet;
        std::vector<std::string> messages;
    };
    auto foreign = words;
    foreign[4] = 26101977 + 2;
    auto newer = words;
    newer[1] = 25;
    auto truncated = words;
    // Word 0 keeps the old count, so the file is shorter than it claims.
    truncated.resize(30);
    auto tiny = words;
    tiny[0] = 8;
    // The quiet flag hides the message about a wrong length, but foreign and newer files are
    // reported even with it. The four-word file ends before the magic in word 4; it and the empty
    // file fail without a message even when quiet is off.
    std::vector<Case> cases{
        {"foreign", foreign, true, {noValid}},
        {"newer", newer, true, {"preset was written with a newer version of Parvatone2"}},
        {"truncated", truncated, false, {"Wrong Preset Format!"}},
        {"truncated quiet", truncated, true, {}},
        {"tiny count", tiny, false, {"Wrong Preset Format!"}},
        {"header only", {40, 24, 0, 0}, false, {}},
        {"empty", {}, false, {}},
    };
    for (const auto& c : cases)
    {
        shown.clear();
        std::string path = tmp.writeWords(std::string(c.name) + ".kvpt", c.words);
        EXPECT_FALSE(presets.loadPresetFile(path, c.quiet)) << c.name;
        EXPECT_EQ(shown.texts(), c.messages) << c.name;
    }
    EXPECT_FALSE(presets.loadPresetFile(tmp.path() + "missing.kvpt", false));
    EXPECT_TRUE(host.applied.empty());
    EXPECT_EQ(presets.programName(), "Default");
}

TEST_F(KvPresetsTest, RefusedPayloadKeepsTheBookkeeping)
{
    std::string path = presetFile("Bank A/Pad.kvpt");
    scan();
    // The file itself is in order and the host turns it down. The name changes only after the host
    // accepts, so it stays Default.
    host.acceptState = false;
    EXPECT_FALSE(presets.loadPresetFile(path, false));
    EXPECT_EQ(presets.programName(), "Default");
    EXPECT_EQ(presets.currentBank(), 0);
}

TEST_F(KvPresetsTest, LoadFindsBankAndProgram)
{
    tmp.folder("Presets/Aaa");
    for (const char* n : {"a", "b", "c", "Pad", "z"})
        presetFile(std::string("Bank A/") + n + ".kvpt");
    std::string outside = tmp.writeWords("Elsewhere/Lead.kvpt", KvPresetsFakeHost::stateWords(3));
    scan();
    ASSERT_TRUE(presets.loadPresetFile(tmp.path() + "Presets/Bank A/Pad.kvpt", false));
    EXPECT_EQ(presets.currentBank(), 1);
    // The sort ignores case, so a, b, c, Pad, z puts Pad at 3. Aaa is bank 0, which makes Bank A
    // bank 1.
    EXPECT_EQ(presets.curProgram(), 3);
    EXPECT_EQ(presets.programName(), "Pad");
    ASSERT_TRUE(presets.loadPresetFile(outside, false));
    // A file outside the library loads and changes the name, but it has no bank or index there, so
    // those two keep their values.
    EXPECT_EQ(presets.currentBank(), 1);
    EXPECT_EQ(presets.curProgram(), 3);
    EXPECT_EQ(presets.programName(), "Lead");
    EXPECT_TRUE(presets.takeUiWork());
    // Asking clears the flag, so the second call finds nothing to do.
    EXPECT_FALSE(presets.takeUiWork());
}

TEST_F(KvPresetsTest, SaveRescansOldAndNewBanks)
{
    presetFile("Bass/a.kvpt");
    presetFile("Keys/a.kvpt");
    scan();
    ASSERT_TRUE(presets.savePresetFile(tmp.path() + "Presets/Keys/b.kvpt"));
    EXPECT_EQ(presets.currentBank(), 1);
    EXPECT_EQ(library.entryCount(1), 2);
    // This folder is newer than the scan, so the library has no bank for it yet. The save has to
    // bring it in without adding Bass and Keys a second time: three banks, not five.
    tmp.folder("Presets/Drums");
    ASSERT_TRUE(presets.savePresetFile(tmp.path() + "Presets/Drums/kick.kvpt"));
    EXPECT_EQ(library.bankName(presets.currentBank()), "Drums");
    EXPECT_EQ(library.bankCount(), 3);
}

TEST_F(KvPresetsTest, FailedSaveLeavesTheOldFile)
{
    std::string path = presetFile("User/keep.kvpt", 5);
    std::string before = KvTempFolder::read(path);
    host.produceState = false;
    EXPECT_FALSE(presets.savePresetFile(path));
    EXPECT_EQ(shown.texts(), std::vector<std::string>{"saving preset to " + path + " failed"});
    host.produceState = true;
    // With files limited to 64 bytes the write fails partway. The old file survives that only if
    // its bytes are left alone until the new ones are complete.
    EXPECT_FALSE(runWithFileSizeLimit(64, [&] { return presets.savePresetFile(path); }));
    EXPECT_FALSE(presets.savePresetFile(tmp.path() + "no such folder/x.kvpt"));
    EXPECT_EQ(KvTempFolder::read(path), before);
    EXPECT_EQ(presets.programName(), "Default");
}

TEST_F(KvPresetsTest, DefaultPresetLoadsQuietly)
{
    presetFile("default.kvpt", 9);
    ASSERT_TRUE(presets.loadDefaultPreset());
    EXPECT_TRUE(host.appliedQuiet[0]);
    EXPECT_EQ(presets.programName(), "default");
    // A missing default preset is an ordinary case: the load answers false and shows no message.
    std::filesystem::remove(tmp.path() + "Presets/default.kvpt");
    EXPECT_FALSE(presets.loadDefaultPreset());
    EXPECT_TRUE(shown.texts().empty());
}

TEST_F(KvPresetsTest, EffectPresetLayoutAndRoundTrip)
{
    EXPECT_EQ(presets.effectPresetFolder(3), tmp.path() + "Effect Presets/Delay/");
    // A lane below zero has no effect folder and falls back to the presets folder.
    EXPECT_EQ(presets.effectPresetFolder(-1), tmp.path() + "Presets/");
    dialog.answer = tmp.path() + "Effect Presets/Delay/Slap v2.1";
    ASSERT_EQ(presets.saveEffectPreset(3), "Slap v2.1");
    EXPECT_EQ(dialog.requests[0].startFolder, tmp.path() + "Effect Presets/Delay/");
    EXPECT_EQ(dialog.requests[0].types[0].name, "Parvatone2 FX Preset");
    std::string path = tmp.path() + "Effect Presets/Delay/Slap v2.1.kves";
    std::string bytes = KvTempFolder::read(path);
    ASSERT_EQ(bytes.size(), 1500u);
    // Word count, version, 120.0 and 44100.0 as float bits, the magic, and a word that has to be
    // 1001 for the zone to be applied. The count includes the header: 6 + 369 = 375.
    std::vector<std::uint32_t> head{375, 24, 0x42F00000, 0x472C4400, 26101977, 1001};
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(wordAt(bytes, i), head[i]) << i;

    // The file does not tie the zone to a lane: saved from lane 3, it is applied to lane 5.
    EXPECT_EQ(presets.loadEffectPreset(5, path), "Slap v2.1");
    ASSERT_EQ(host.zones.size(), 1u);
    EXPECT_EQ(host.zoneLanes[0], 5);
    ASSERT_EQ(host.zones[0].size(), 369u);
    EXPECT_EQ(host.zones[0][368], 368u * 7 + 1);
}

TEST_F(KvPresetsTest, EffectPresetWithoutZoneAppliesNothing)
{
    host.zoneSelected = false;
    std::string path = tmp.path() + "empty.kves";
    ASSERT_EQ(presets.saveEffectPreset(0, path), "empty");
    // Without a selected zone just the six header words are written, 24 bytes. Such a file still
    // loads and answers with its name, but no zone reaches the host.
    EXPECT_EQ(KvTempFolder::read(path).size(), 24u);
    EXPECT_EQ(presets.loadEffectPreset(0, path), "empty");
    EXPECT_TRUE(host.zones.empty());
}

TEST_F(KvPresetsTest, DamagedEffectPresetsAreRefused)
{
    host.zoneSelected = true;
    std::string good = tmp.path() + "good.kves";
    ASSERT_EQ(presets.saveEffectPreset(0, good), "good");
    std::string bytes = KvTempFolder::read(good);
    // Makes a file from the first cut bytes of the good one and replaces one word, lowest byte
    // first. The bound in the loop skips a word that does not lie wholly before the cut.
    auto variant = [&](const char* name, std::size_t word, std::uint32_t value, std::size_t cut)
    {
        std::string b = bytes.substr(0, cut);
        for (int k = 0; k < 4 && 4 * word + 3 < b.size(); ++k)
            b[4 * word + std::size_t(k)] = char(value >> (8 * k));
        return tmp.write(name, b);
    };
    struct Case
    {
        std::string path, answer;
        std::vector<std::string> messages;
    };
    // 1200 bytes are 300 words under a count of 375. A count of 200 is refused although the file
    // is longer. With 1000 or 1002 in word 5 the file answers with its name, yet no zone is
    // applied. The answer "Load Preset" stands for a load that failed.
    std::vector<Case> cases{
        {variant("cut.kves", 0, 375, 1200), "Load Preset", {"Wrong Preset Format!"}},
        {variant("short count.kves", 0, 200, 1500), "Load Preset", {"Wrong Preset Format!"}},
        {variant("foreign.kves", 4, 12345, 1500), "Load Preset", {noValid}},
        {variant("packed.kves", 4, 26453980, 1500), "Load Preset", {}},
        {variant("newer.kves", 5, 1002, 1500), "newer", {}},
        {variant("older.kves", 5, 1000, 1500), "older", {}},
        {variant("header.kves", 0, 375, 12), "Load Preset", {}},
        {tmp.path() + "missing.kves", "Load Preset", {}},
    };
    for (const auto& c : cases)
    {
        shown.clear();
        EXPECT_EQ(presets.loadEffectPreset(0, c.path), c.answer) << c.path;
        EXPECT_EQ(shown.texts(), c.messages) << c.path;
    }
    EXPECT_TRUE(host.zones.empty());
    // A refusal by the host gives the same answer as a damaged file.
    host.acceptZone = false;
    EXPECT_EQ(presets.loadEffectPreset(0, good), "Load Preset");
}

TEST_F(KvPresetsTest, OlderEffectPresetsWithShortRecordsLoad)
{
    std::vector<std::uint32_t> words{359, 17, 0x42F00000, 0x472C4400, 26101977, 1001};
    // Less the 6 header words, 359 words leave a record of 353, which is accepted with version 17.
    // One word less, 352, is refused below.
    words.resize(359, 0);
    std::string path = tmp.writeWords("old.kves", words);
    EXPECT_EQ(presets.loadEffectPreset(1, path), "old");
    ASSERT_EQ(host.zones.size(), 1u);
    EXPECT_EQ(host.zones[0].size(), 353u);
    words[0] = 358;
    words.resize(358);
    EXPECT_EQ(presets.loadEffectPreset(1, tmp.writeWords("cut.kves", words)), "Load Preset");
}

TEST_F(KvPresetsTest, EffectPresetDialogsAndFailedSave)
{
    dialog.accept = false;
    // After a cancelled dialog a load answers "Load Preset", while a save answers with an empty
    // string.
    EXPECT_EQ(presets.loadEffectPreset(2), "Load Preset");
    EXPECT_EQ(dialog.requests[0].startFolder, tmp.path() + "Effect Presets/Delay/");
    EXPECT_EQ(presets.saveEffectPreset(2), "");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "Effect Presets/Delay"));

    std::string path = tmp.write("keep.kves", "old effect preset");
    // An effect preset needs 1500 bytes, so a limit of 100 stops the write, and the old text has
    // to survive it.
    EXPECT_EQ(runWithFileSizeLimit(100, [&] { return presets.saveEffectPreset(0, path).empty(); }),
              true);
    EXPECT_EQ(KvTempFolder::read(path), "old effect preset");
    host.zoneWords = 368; // a record of another size would be unreadable
    EXPECT_EQ(presets.saveEffectPreset(0, path), "");
    EXPECT_EQ(KvTempFolder::read(path), "old effect preset");
}

TEST_F(KvPresetsTest, ProgramStepping)
{
    // Banks: b0 {p0, p1}, b1 empty, b2 {q0, q1, q2}.
    presetFile("b0/p0.kvpt", 100);
    presetFile("b0/p1.kvpt", 101);
    tmp.folder("Presets/b1");
    presetFile("b2/q0.kvpt", 200);
    presetFile("b2/q1.kvpt", 201);
    presetFile("b2/q2.kvpt", 202);
    scan();
    struct Step
    {
        int request, bank, program;
        std::string name;
    };
    // A request is an index in the current bank. In b0, 2 is past p1, so the step skips the empty
    // b1 and lands on q0; -1 then goes to the last program of the filled bank before, p1. From b0,
    // -1 wraps round to q2, and 3, past q2, wraps to p0.
    for (const Step& s : std::vector<Step>{
             {1, 0, 1, "p1"}, {2, 2, 0, "q0"}, {-1, 0, 1, "p1"}, {-1, 2, 2, "q2"}, {3, 0, 0, "p0"}})
    {
        // Stepping starts from the program the host asks for.
        presets.setProgram(s.request);
        EXPECT_EQ(presets.currentBank(), s.bank) << s.request;
        EXPECT_EQ(presets.curProgram(), s.program) << s.request;
        EXPECT_EQ(presets.programName(), s.name) << s.request;
    }
    std::size_t loads = host.appliedCount();
    presets.setProgram(0); // unchanged program: nothing happens
    EXPECT_EQ(host.appliedCount(), loads);
}

TEST(KvWaitMilliseconds, YieldsAndNeverReturnsEarly)
{
    // Static, so the lambda can count without a capture.
    static int yields = 0;
    auto start = std::chrono::steady_clock::now();
    int answered = waitMilliseconds(1.0, [] { ++yields; });
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1));
    EXPECT_GE(yields, 1);
    EXPECT_EQ(answered, yields);
    // Even a wait of zero without a callback counts one pass.
    EXPECT_GE(waitMilliseconds(0.0), 1);
}

namespace
{
// A dialog that stays open until the test answers it, as a person at zenity would; it is
// never waited for.
class HeldDialog : public KvFileDialog
{
public:
    // One open dialog. Its destructor writes to the owner, so a session has to end before the
    // HeldDialog does.
    struct Session : KvFileDialogSession
    {
        explicit Session(HeldDialog& d) : owner(d) {}
        ~Session() override { ++owner.ended; }
        bool poll(KvFileDialogAnswer& a) override
        {
            if (!owner.answered) return false;
            a = owner.answer;
            return true;
        }
        HeldDialog& owner;
    };
    // This is the form that blocks its caller. Reaching it means the UI thread would have stood
    // still, so the test fails.
    bool run(const KvFileDialogRequest&, std::string&) override
    {
        ADD_FAILURE() << "the dialog was waited for";
        return false;
    }
    std::unique_ptr<KvFileDialogSession> start(const KvFileDialogRequest&) override
    {
        ++started;
        // Drops an answer left from an earlier dialog, so the new session starts unanswered.
        answered = false;
        return std::make_unique<Session>(*this);
    }
    void give(KvFileDialogAnswer::Kind kind, const std::string& path)
    {
        answer = {kind, path};
        answered = true;
    }
    KvFileDialogAnswer answer;
    bool answered = false;
    int started = 0, ended = 0;
};

// Offers a dialog slot to the presets. With it savePresetFile returns while the dialog is open,
// and polling the slot brings the answer later.
class SlotHost : public KvPresetsFakeHost
{
public:
    KvDialogSlot* dialogSlot() override { return &slot; }
    KvDialogSlot slot;
};

struct HeldCase
{
    const char* name;
    KvFileDialogAnswer::Kind kind;
    const char* answer;    // relative to the content folder
    bool exists;           // the file is there before (a question follows)
    int reply;             // the question's answer: 1 Yes, 0 No, -1 none asked
    bool end;              // the editor closes instead of the dialog answering
    const char* delivered; // what saved learns: "saved", "not saved" or "" (nothing)
};
} // namespace

// In an open editor the save dialog runs while the UI thread goes on; what was chosen is
// saved when the answer comes in the editor's idle, and closing the editor delivers
// nothing.
TEST(KvPresetsDialogs, SaveAnswersComeFromTheIdleAndClosingDeliversNothing)
{
    using Kind = KvFileDialogAnswer::Kind;
    const HeldCase cases[] = {
        {"saved", Kind::accepted, "Presets/User/Pad", false, -1, false, "saved"},
        {"cancelled", Kind::cancelled, "", false, -1, false, "not saved"},
        {"no dialog program", Kind::failed, "", false, -1, false, "not saved"},
        {"replaced", Kind::accepted, "Presets/User/Pad", true, 1, false, "saved"},
        {"kept", Kind::accepted, "Presets/User/Pad", true, 0, false, "not saved"},
        {"editor closed", Kind::accepted, "Presets/User/Pad", false, -1, true, ""},
    };
    for (const HeldCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        KvTempHome home;
        KvMessageCapture shown;
        KvTempFolder tmp;
        SlotHost host;
        KvHandOver handOver;
        KvPresetLibrary library("kvpt", 3, 554534);
        KvPresets presets(host, library, handOver);
        presets.setContentPath(tmp.path());
        tmp.folder("Presets/User");
        const std::string file = tmp.path() + "Presets/User/Pad.kvpt";
        if (c.exists) tmp.writeWords("Presets/User/Pad.kvpt", {1, 2, 3});
        std::vector<std::string> questions;
        std::function<void(bool)> pendingAnswer;
        // Keeps the question open: the text is noted and the continuation stored, so the test
        // decides when it is answered.
        host.slot.ask = [&](const std::string& text, std::function<void(bool)> then)
        {
            questions.push_back(text);
            pendingAnswer = std::move(then);
        };
        HeldDialog dialog;
        KvFileDialog::install(&dialog);
        std::vector<std::string> delivered;
        auto saved = [&](bool ok) { delivered.push_back(ok ? "saved" : "not saved"); };

        EXPECT_FALSE(presets.savePresetFile("", saved)); // nothing saved yet
        host.slot.poll();
        EXPECT_TRUE(delivered.empty());
        // One dialog at a time: a second save starts none and saves nothing.
        EXPECT_FALSE(presets.savePresetFile("", saved));
        // The refused call tells its own callback at once, while the first dialog stays open.
        EXPECT_EQ(delivered, std::vector<std::string>{"not saved"});
        delivered.clear();
        EXPECT_EQ(dialog.started, 1);

        // Ending the slot closes the session without an answer; dialog.ended counts it below.
        if (c.end)
            host.slot.end();
        else
            dialog.give(c.kind, c.answer[0] ? tmp.path() + c.answer : std::string());
        EXPECT_TRUE(delivered.empty()); // answers come from the idle only
        // This poll collects the answer and closes the session. If the chosen file exists, the
        // save goes no further until the question is answered.
        host.slot.poll();
        EXPECT_EQ(dialog.ended, 1);
        if (c.reply >= 0)
        {
            ASSERT_EQ(questions, std::vector<std::string>{
                                     "Pad.kvpt already exists.\nDo you want to replace it?"});
            EXPECT_TRUE(delivered.empty());
            pendingAnswer(c.reply == 1);
        }
        else
        {
            EXPECT_TRUE(questions.empty());
        }
        host.slot.poll();
        if (c.delivered[0])
        {
            EXPECT_EQ(delivered, std::vector<std::string>{c.delivered});
        }
        else
        {
            EXPECT_TRUE(delivered.empty());
        }
        const bool written = std::strcmp(c.delivered, "saved") == 0;
        // The old file is three words, 12 bytes, so existing is not enough: a larger file is the
        // new preset.
        EXPECT_EQ(std::filesystem::exists(file) && std::filesystem::file_size(file) > 12, written);
        if (c.exists && !written)
        {
            EXPECT_EQ(std::filesystem::file_size(file), 12u);
        }
        EXPECT_EQ(presets.programName() == "Pad", written);
        const std::vector<std::string> told =
            c.kind == Kind::failed
                ? std::vector<std::string>{"The file dialog could not be opened (it needs zenity); "
                                           "nothing was loaded or saved."}
                : std::vector<std::string>{};
        EXPECT_EQ(shown.texts(), told);
        // The dialog lives in the loop body, so it is taken out before the pass ends and destroys
        // it.
        KvFileDialog::install(nullptr);
    }
}
