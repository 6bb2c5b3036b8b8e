/*
 * Checks how folders become banks and files become entries: their order, the limits, which files
 * are left out and how long an entry lives. The fixture writes small preset files into a temporary
 * folder, scans it and asks the library for names and indexes. With namesOnly set the payload is
 * not tested; one test turns it off, and then the words are kept and the payload has to match. The
 * second argument of scanLibrary decides whether the banks found are added to the present ones or
 * replace them.
 */
#include "core/presets/KvPresetLibrary.h"
#include "support/KvTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint32_t plainMagic = 26101977;

std::uint32_t floatWord(float f)
{
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A preset file of total words with the given magic; the body is filler.
std::vector<std::uint32_t> presetWords(std::uint32_t total, std::uint32_t magic = plainMagic)
{
    std::vector<std::uint32_t> w{total, 24, floatWord(120.0f), floatWord(44100.0f), magic};
    // The five header words stay even for a smaller total; from 5 up the file is as long as its
    // first word says.
    w.resize(std::max<std::size_t>(total, 5), 0);
    return w;
}
} // namespace

TEST(KvNameOrders, MakerFirstAndSpecialLast)
{
    EXPECT_TRUE(makerFirstLess("Korvane Basics", "Ambient"));
    EXPECT_FALSE(makerFirstLess("Ambient", "Korvane Basics"));
    EXPECT_TRUE(makerFirstLess("a_", "a1"));          // '_' sorts as '0'
    EXPECT_TRUE(makerFirstLess("Bass 10", "Bass 2")); // no numbers here
    EXPECT_TRUE(makerFirstLess("abc", "ABCD"));

    EXPECT_TRUE(specialLastLess("zzz", "User"));
    EXPECT_TRUE(specialLastLess("zzz", "Midi Programs"));
    EXPECT_FALSE(specialLastLess("User", "aaa"));
    // Neither special name comes before the other. They count as equal, so a sort may leave them
    // in either order.
    EXPECT_FALSE(specialLastLess("User", "Midi Programs"));
    EXPECT_FALSE(specialLastLess("Midi Programs", "User"));
    EXPECT_TRUE(specialLastLess("ambient", "Basic"));
    EXPECT_TRUE(specialLastLess("midi programs", "zzz")); // only the exact spelling is special
}

class KvLibraryTest : public ::testing::Test
{
protected:
    KvLibraryTest() : library("kvpt", 3, 554534)
    {
        library.namesOnly = true;
        library.sortCallback = [](std::vector<KvDirHelper>& r)
        { std::sort(r.begin(), r.end(), specialLastRecordLess); };
    }

    void preset(const std::string& relative, std::uint32_t total = 12,
                std::uint32_t magic = plainMagic)
    {
        tmp.writeWords("Presets/" + relative, presetWords(total, magic));
    }

    std::vector<std::string> names(int bank) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < library.entryCount(bank); ++i)
            out.push_back(library.presetName(bank, i));
        return out;
    }

    KvTempFolder tmp;
    KvPresetLibrary library;
};

TEST_F(KvLibraryTest, BankOrderAndMidiPrograms)
{
    for (const char* f : {"Basic/a.kvpt", "Midi Programs/p.kvpt", "ambient/a.kvpt", "User/u.kvpt"})
        preset(f);
    // The path has no final slash here; rootFolder below shows that one is added.
    library.scanLibrary(tmp.path() + "Presets", false);
    ASSERT_EQ(library.bankCount(), 4);
    EXPECT_EQ(library.bankName(0), "ambient");
    EXPECT_EQ(library.bankName(1), "Basic");
    std::vector<std::string> last{library.bankName(2), library.bankName(3)};
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"Midi Programs", "User"}));
    EXPECT_EQ(library.bankName(library.midiProgramsBank()), "Midi Programs");
    EXPECT_EQ(library.rootFolder(), tmp.path() + "Presets/");
    EXPECT_EQ(library.findBank("Basic"), 1);
    EXPECT_EQ(library.findBank("basic"), -1);
    EXPECT_TRUE(library.hasMidiProgram(0));
    EXPECT_FALSE(library.hasMidiProgram(1));
    EXPECT_FALSE(library.hasMidiProgram(-1));
    ASSERT_TRUE(library.midiProgramsEntry(0));
    EXPECT_EQ(library.midiProgramsEntry(0)->path, tmp.path() + "Presets/Midi Programs/p.kvpt");
}

TEST_F(KvLibraryTest, LowerCaseMidiProgramsIsFoundButSortsByName)
{
    for (const char* f : {"zeta/a.kvpt", "midi programs/p.kvpt", "alpha/a.kvpt"})
        preset(f);
    library.scanLibrary(tmp.path() + "Presets/", false);
    EXPECT_EQ(library.bankName(1), "midi programs");
    // The lookup accepts this spelling but the sort does not treat it as special: the bank sits
    // between alpha and zeta instead of last.
    EXPECT_EQ(library.midiProgramsBank(), 1);
}

TEST_F(KvLibraryTest, MidiProgramsIsFoundAnewOnEachRescan)
{
    preset("Midi Programs/p.kvpt");
    preset("Other/p.kvpt");
    library.scanLibrary(tmp.path() + "Presets/", false);
    ASSERT_EQ(library.midiProgramsBank(), 1);
    std::filesystem::rename(tmp.path() + "Presets/Midi Programs", tmp.path() + "Presets/Old");
    // With true the old banks are replaced, so the index found by the first scan must not remain.
    library.scanLibrary(tmp.path() + "Presets/", true);
    EXPECT_EQ(library.midiProgramsBank(), -1);
    EXPECT_FALSE(library.hasMidiProgram(0));
    EXPECT_FALSE(library.midiProgramsEntry(0));
}

TEST_F(KvLibraryTest, BadFilesSkipOnlyThemselves)
{
    tmp.write("Presets/B/a text.kvpt", "just some text, long enough to read a header");
    preset("B/b foreign.kvpt", 12, 12345);
    // Nine words are too few; the file with ten, two lines below, is accepted.
    preset("B/c nine words.kvpt", 9);
    // The file really holds 500001 words, so it is the count that is refused, not a missing tail.
    preset("B/d huge count.kvpt", 500001);
    preset("B/e ten words.kvpt", 10);
    preset("B/f.txt");
    // The extension is matched without its dot, so this file counts, and its name stays whole.
    preset("B/gkvpt");
    tmp.writeWords("Presets/B/h short.kvpt", {12, 24, 0});
    // This magic and the one on the next line are accepted beside plainMagic.
    preset("B/i compressed.kvpt", 12, 26453980);
    preset("B/j info.kvpt", 12, 26101978);
    // The extension is matched by case, so this one is left out.
    preset("B/k.KVPT");
    tmp.folder("Presets/B/l folder.kvpt");
    preset("B/Mr. Bass.kvpt");
    library.scanLibrary(tmp.path() + "Presets/", false);
    EXPECT_EQ(names(0), (std::vector<std::string>{"e ten words", "gkvpt", "i compressed", "j info",
                                                  "Mr. Bass"}));
}

TEST_F(KvLibraryTest, NaturalOrderAndLimits)
{
    for (const char* f : {"K/Kick 10.kvpt", "K/Kick 9.kvpt", "K/kick 1.kvpt"})
        preset(f);
    for (int i = 1; i <= 130; ++i)
        preset("Many/p" + std::to_string(i) + ".kvpt");
    preset("Long/" + std::string(100, 'n') + ".kvpt");
    library.scanLibrary(tmp.path() + "Presets/", false);
    int k = library.findBank("K"), many = library.findBank("Many"), lng = library.findBank("Long");
    EXPECT_EQ(names(k), (std::vector<std::string>{"kick 1", "Kick 9", "Kick 10"}));
    ASSERT_EQ(library.entryCount(many), 128);
    EXPECT_EQ(library.presetName(many, 0), "p1");
    // The cut to 128 comes after the sort, so p129 and p130 are dropped, whatever order the folder
    // lists them in.
    EXPECT_EQ(library.presetName(many, 127), "p128");
    // Names are cut to 64 characters. The copy into the buffer of 8 below holds 7 and the closing
    // zero.
    EXPECT_EQ(library.presetName(lng, 0), std::string(64, 'n'));
    char small[8];
    library.presetName(lng, 0, small, sizeof small);
    EXPECT_STREQ(small, "nnnnnnn");
    EXPECT_EQ(library.presetName(library.bankCount() + 1, 0), "empty");
    EXPECT_EQ(library.presetName(k, 3), "empty");
    EXPECT_EQ(library.findPreset(k, "Kick 9"), 1);
    // Lookup minds the case, although the sort ignores it.
    EXPECT_EQ(library.findPreset(k, "kick 9"), -1);
    EXPECT_EQ(library.findPreset(99, "Kick 9"), -1);
}

TEST_F(KvLibraryTest, AtMost128Banks)
{
    for (int i = 0; i < 130; ++i)
        tmp.folder("Presets/bank " + std::to_string(1000 + i));
    library.scanLibrary(tmp.path() + "Presets/", false);
    EXPECT_EQ(library.bankCount(), 128);
    // The numbers start at 1000, so bank 127 is 1127, and 1128 and 1129 are dropped.
    EXPECT_EQ(library.bankName(127), "bank 1127");
    library.scanLibrary(tmp.path() + "Presets/", false); // appending stops at the limit too
    EXPECT_EQ(library.bankCount(), 128);
}

TEST_F(KvLibraryTest, MissingFolders)
{
    library.scanLibrary(tmp.path() + "nothing/", false);
    EXPECT_EQ(library.bankCount(), 0);
    EXPECT_EQ(library.midiProgramsBank(), -1);
    KvPresetBank bank;
    KvPresetLibrary::scanBank(bank, tmp.path() + "gone/Some Bank", "kvpt", 3, 554534, true);
    // The name is taken from the path, so it is set even though the folder does not exist.
    EXPECT_EQ(bank.name, "Some Bank");
    EXPECT_TRUE(bank.entries.empty());
}

TEST_F(KvLibraryTest, FilledBankStepping)
{
    // Banks 0..8, only 2 and 7 hold presets.
    for (int i = 0; i < 9; ++i)
        tmp.folder("Presets/b" + std::to_string(i));
    preset("b2/x.kvpt");
    preset("b7/x.kvpt");
    library.scanLibrary(tmp.path() + "Presets/", false);
    // The forward search includes the bank it starts from, so 7 answers 7. When it finds nothing
    // the answer is 0, even though bank 0 is empty here.
    EXPECT_EQ(library.nextFilledBank(5), 7);
    EXPECT_EQ(library.nextFilledBank(7), 7);
    EXPECT_EQ(library.nextFilledBank(8), 0);
    EXPECT_EQ(library.previousFilledBank(6), 2);
    EXPECT_EQ(library.previousFilledBank(1), 0);
    EXPECT_EQ(library.previousFilledBank(8), 7);
    // Bank 8 is the last, so 9 is out of range and gives 0, although filled banks lie below it.
    EXPECT_EQ(library.previousFilledBank(9), 0);
}

TEST_F(KvLibraryTest, RescanBankSeesNewFilesAndKeepsHeldEntriesAlive)
{
    preset("Midi Programs/a.kvpt");
    library.scanLibrary(tmp.path() + "Presets/", false);
    // The reference keeps its entry alive while rescans replace the list: index 0 becomes "0
    // first", but held still names "a".
    KvPresetEntryRef held = library.midiProgramsEntry(0);
    preset("Midi Programs/0 first.kvpt");
    library.rescanBank(0);
    library.rescanBank(5); // past the end: nothing
    EXPECT_EQ(library.entryCount(0), 2);
    EXPECT_EQ(library.presetName(0, 0), "0 first");
    EXPECT_EQ(held->name, "a");
    library.scanLibrary(tmp.path() + "Presets/", true);
    EXPECT_EQ(held->path, tmp.path() + "Presets/Midi Programs/a.kvpt");
}

TEST_F(KvLibraryTest, DataModeKeepsWordsAndTestsThePayload)
{
    library.namesOnly = false;
    auto good = presetWords(10);
    good[6] = 3;      // payload version
    good[7] = 2;      // the magic follows
    good[8] = 554534; // payload magic
    tmp.writeWords("Presets/D/good.kvpt", good);
    auto old = good;
    // The library was made with payload version 3, so a file with 2 is left out.
    old[6] = 2;
    tmp.writeWords("Presets/D/old.kvpt", old);
    auto foreign = good;
    foreign[8] = 1;
    tmp.writeWords("Presets/D/foreign.kvpt", foreign);
    auto noMagic = good;
    // With 0 in word 7 no magic follows, so the 1 in word 8 is not compared.
    noMagic[7] = 0;
    noMagic[8] = 1;
    tmp.writeWords("Presets/D/no magic.kvpt", noMagic);
    auto cut = good;
    // Eight words remain under a count of ten.
    cut.resize(8);
    tmp.writeWords("Presets/D/truncated.kvpt", cut);
    library.scanLibrary(tmp.path() + "Presets/", false);
    EXPECT_EQ(names(0), (std::vector<std::string>{"good", "no magic"}));
    auto entry = library.entryAt(0, 0);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->hasWords());
    EXPECT_EQ(entry->words, good);
}
