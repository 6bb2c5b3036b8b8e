/*
 * Follows notices and yes/no questions to the place where they end up: a recording sink, an
 * editor's panel, the queue for the UI thread, standard error or a zenity process. The route
 * depends on global state, namely the installed sinks, the quiet flag, the marked UI thread and
 * the current KvMessageScope. The fixture sets a known state before each of its tests and clears
 * the pointers afterwards, since the sinks are objects of the tests.
 */
#include "platform/KvAtomicFile.h"
#include "platform/KvMessages.h"
#include "platform/KvProductName.h"
#include "platform/KvSpawn.h"
#include "support/KvTempHome.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{
class KvMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The thread running the test becomes the UI thread, so its messages are shown directly
        // while those of other threads are queued.
        setMessageUiThread();
        setMessagesQuiet(false);
        setMessageSink(&sink);
        drainQueuedMessages(); // nothing left over from another test
    }
    void TearDown() override
    {
        // sink is a member and dies with the fixture, so the global pointer to it must go first.
        setMessageSink(nullptr);
        setEditorMessageSink(nullptr);
        setLastEditorPanel(nullptr);
        setMessagesQuiet(false);
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& e : sink.entries())
            out.push_back(e.text);
        return out;
    }

    KvRecordingMessageSink sink;
};

TEST_F(KvMessagesTest, CaptionIsTheProductNameAndTextIsFormatted)
{
    // The result 1 means the notice was shown; 0 means it was dropped.
    EXPECT_EQ(showMessageFormatted("\t This is no valid %s format!", kvProductName()), 1);
    EXPECT_EQ(showMessage("Wrong Preset Format!"), 1);
    auto seen = sink.entries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Parvatone2");
    EXPECT_EQ(seen[0].text, "\t This is no valid Parvatone2 format!");
    EXPECT_FALSE(seen[0].question);
    EXPECT_EQ(seen[1].text, "Wrong Preset Format!");
}

TEST_F(KvMessagesTest, AskYesNoGivesTheAnswer)
{
    // The recorder says No until answer is set.
    EXPECT_FALSE(askYesNo("Overwrite %s?", "x"));
    sink.answer = true;
    EXPECT_TRUE(askYesNo("Overwrite %s?", "y"));
    auto seen = sink.entries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Parvatone2");
    EXPECT_EQ(seen[0].text, "Overwrite x?");
    EXPECT_TRUE(seen[0].question);
}

TEST_F(KvMessagesTest, SecondFormattedNoticeWhileOneIsOpenShowsNothing)
{
    // Starts at -1, so a hook that never ran cannot pass for a notice that was refused with 0.
    int nested = -1;
    int plainNested = -1;
    bool opened = false;
    sink.whileOpen = [&]
    {
        // Lets the body run once, so that neither the plain notice shown from here nor the later
        // third one nests again.
        if (opened) return;
        opened = true;
        nested = showMessageFormatted("second %d", 2);
        plainNested = showMessage("plain"); // showMessage has no guard
    };
    EXPECT_EQ(showMessageFormatted("first %d", 1), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(plainNested, 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"first 1", "plain"}));
    // The guard is cleared once the notice closes.
    EXPECT_EQ(showMessageFormatted("third"), 1);
    EXPECT_EQ(texts().back(), "third");
}

TEST_F(KvMessagesTest, LongTextsAreCut)
{
    const std::string huge(10000, 'z');
    showMessageFormatted("%s", huge.c_str());
    ASSERT_EQ(sink.entries().size(), 1u);
    EXPECT_EQ(sink.entries()[0].text, huge.substr(0, 8191));
    // The limit holds for the finished text and not for each argument: 20000 characters are cut to
    // the same 8191.
    askYesNo("%s%s", huge.c_str(), huge.c_str());
    EXPECT_EQ(sink.entries()[1].text.size(), 8191u);
}

TEST_F(KvMessagesTest, QuietShowsNothingAndAnswersNo)
{
    // With Yes set as the sink's answer, a No below can only come from the quiet state.
    sink.answer = true;
    setMessagesQuiet(true);
    EXPECT_TRUE(messagesQuiet());
    EXPECT_EQ(showMessageFormatted("dropped"), 0);
    EXPECT_EQ(showMessage("dropped"), 0);
    EXPECT_FALSE(askYesNo("dropped?"));
    setMessagesQuiet(false);
    {
        // Quiet lasts as long as this object, so it is off again after the block.
        KvQuietMessages quiet;
        EXPECT_TRUE(messagesQuiet());
        showMessage("dropped too");
        EXPECT_FALSE(askYesNo("dropped too?"));
    }
    EXPECT_FALSE(messagesQuiet());
    EXPECT_TRUE(sink.entries().empty());
    showMessage("shown");
    EXPECT_EQ(texts(), (std::vector<std::string>{"shown"}));
}

TEST_F(KvMessagesTest, OtherThreadsQueueForTheUiThread)
{
    // Starts as true, so the false seen later must have been written by the worker.
    bool answer = true;
    std::thread loader(
        [&]
        {
            showMessageFormatted("preset was written with a newer version of %s", "Parvatone2");
            showMessage("Wrong Preset Format!");
            {
                // Silences the loader's own message before it reaches the queue, so "never" does
                // not turn up when the queue is drained.
                KvQuietMessages quiet; // a quiet background load
                showMessage("never");
            }
            answer = askYesNo("cannot be asked here");
            // Together with the two notices above this offers 2 * kvMaxQueuedMessages + 2 texts,
            // more than the queue holds.
            for (std::size_t i = 0; i < 2 * kvMaxQueuedMessages; ++i)
                showMessage("flood");
        });
    loader.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(sink.entries().empty());
    drainQueuedMessages();
    auto seen = texts();
    // The oldest texts are kept and the overflow is dropped, so a flood cannot push out the first
    // real notices.
    ASSERT_EQ(seen.size(), kvMaxQueuedMessages);
    EXPECT_EQ(seen[0], "preset was written with a newer version of Parvatone2");
    EXPECT_EQ(seen[1], "Wrong Preset Format!");
    EXPECT_EQ(seen[2], "flood");
    // A second drain shows nothing more: the first one emptied the queue.
    drainQueuedMessages();
    EXPECT_EQ(sink.entries().size(), kvMaxQueuedMessages);
}

TEST_F(KvMessagesTest, TheOpenEditorsPanelWins)
{
    KvRecordingMessageSink panel;
    // Takes precedence over the sink of the fixture until it is cleared again.
    setEditorMessageSink(&panel);
    showMessage("to the panel");
    setEditorMessageSink(nullptr);
    showMessage("to the sink");
    ASSERT_EQ(panel.entries().size(), 1u);
    EXPECT_EQ(panel.entries()[0].text, "to the panel");
    EXPECT_EQ(texts(), (std::vector<std::string>{"to the sink"}));
}

TEST_F(KvMessagesTest, AScopeNamesItsEditorsPanelAndQuestionsGoNowhereElse)
{
    // a: the panel of the editor whose view asks; b: the editor opened last.
    KvRecordingMessageSink a, b;
    setLastEditorPanel(&b);
    int answers = 0;
    {
        KvMessageScope mine(&a);
        showMessage("a notice");
        askYesNoThen([&](bool) { ++answers; }, "%s", "a question");
        {
            // A null scope does not fall back to the editor opened last: both texts go to the
            // fixture's sink, although b is set.
            KvMessageScope noEditor(nullptr); // a plug-in whose editor is closed
            showMessage("no editor");
            askYesNo("%s", "no editor?");
        }
        // The end of the inner scope brings the outer one back.
        showMessage("a again");
    }
    showMessage("outside"); // a tool's notice: the editor opened last shows it
    // Unlike the notice above, a question outside any scope passes over b and goes to the
    // fixture's sink.
    askYesNoThen([&](bool) { ++answers; }, "%s", "outside?");
    setLastEditorPanel(nullptr);
    auto textsOf = [](const KvRecordingMessageSink& r)
    {
        std::vector<std::string> out;
        for (const auto& e : r.entries())
            out.push_back(e.text);
        return out;
    };
    EXPECT_EQ(textsOf(a), (std::vector<std::string>{"a notice", "a question", "a again"}));
    EXPECT_EQ(textsOf(b), (std::vector<std::string>{"outside"}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"no editor", "no editor?", "outside?"}));
    // Both recorders answer at once, so the callbacks have run by now.
    EXPECT_EQ(answers, 2);
}

TEST_F(KvMessagesTest, HeadlessNoticesGoToStandardError)
{
    KvTempHome home;
    home.unset("DISPLAY");
    home.unset("WAYLAND_DISPLAY");
    // With neither a sink nor a display the text can only go to standard error, and the question
    // below is answered No.
    setMessageSink(nullptr);
    ::testing::internal::CaptureStderr();
    showMessageFormatted("\t This is no valid %s format!", "Parvatone2");
    bool yes = askYesNo("Overwrite?");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(yes);
    // Searched for rather than compared, since standard error may hold other lines as well.
    EXPECT_NE(err.find("Parvatone2: \t This is no valid Parvatone2 format!\n"), std::string::npos);
}

TEST_F(KvMessagesTest, WithADisplayZenityAsksAndShows)
{
    KvTempHome home;
    const std::string bin = home.root + "/bin";
    const std::string log = home.root + "/zenity.log";
    std::filesystem::create_directories(bin);
    // Logs its arguments; answers Yes only to questions about "yes".
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + log +
                               "\"\ncase \"$*\" in *--question*yes*) exit 0;; *--question*) "
                               "exit 1;; esac\nexit 0\n";
    ASSERT_TRUE(kvWriteFileAtomic(bin + "/zenity", script.data(), script.size()));
    ::chmod((bin + "/zenity").c_str(), 0755);
    home.set("PATH", bin + ":/usr/bin:/bin");
    home.set("DISPLAY", ":99");
    setMessageSink(nullptr);

    // No UI thread marked (a tool): zenity is asked and waited for.
    forgetMessageUiThread();
    // The exit status is the answer: 0 is Yes and 1 is No.
    EXPECT_TRUE(askYesNo("say %s", "yes"));
    EXPECT_FALSE(askYesNo("say %s", "no"));
    // In a host nothing waits on its UI thread: the quiet answer, zenity not started.
    setMessageUiThread();
    EXPECT_FALSE(askYesNo("say %s", "yes, but in a host"));
    showMessage("C:\\path <b>&</b>");
    // With a UI thread marked (a host's) the notice is not waited for: the stand-in
    // writes its line on its own time.
    std::string args;
    for (int i = 0; i < 500 && args.find("--error") == std::string::npos; ++i)
    {
        // The log already holds the two questions, so the loop waits for "path", which occurs only
        // in the notice, and then takes over the whole file.
        std::vector<std::uint8_t> bytes;
        if (kvReadWholeFile(log, bytes) &&
            std::string(bytes.begin(), bytes.end()).find("path") != std::string::npos)
            args.assign(bytes.begin(), bytes.end());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The notice was started without waiting, so its process still has to be collected.
    kvReapChildren();
    // The backslash arrives doubled while the markup characters arrive unchanged. The question
    // asked with a UI thread marked is absent from the log.
    EXPECT_EQ(args, "--question\n--no-markup\n--title=Parvatone2\n--text=say yes\n"
                    "--question\n--no-markup\n--title=Parvatone2\n--text=say no\n"
                    "--error\n--no-markup\n--title=Parvatone2\n--text=C:\\\\path <b>&</b>\n");
}
} // namespace

namespace
{
// A sink that answers later, as the editor's panel does from its idle.
class LaterSink : public KvRecordingMessageSink
{
public:
    void ask(const std::string& caption, const std::string& text,
             std::function<void(bool)> then) override
    {
        asked.push_back(caption + ": " + text);
        // Kept instead of called, so the test decides when the answer comes.
        waiting = std::move(then);
    }
    std::vector<std::string> asked;
    std::function<void(bool)> waiting;
};
} // namespace

TEST(KvMessagesThen, QuestionsAnswerWhenTheSinkDoesAndNoWhereNothingMayBeAsked)
{
    LaterSink later;
    setMessageSink(&later);
    std::vector<int> got;
    // The answers are stored as numbers, 1 for Yes and 0 for No.
    auto record = [&](bool yes) { got.push_back(yes); };

    askYesNoThen(record, "Replace %s?", "a.kvpt");
    ASSERT_EQ(later.asked, std::vector<std::string>{"Parvatone2: Replace a.kvpt?"});
    EXPECT_TRUE(got.empty()); // the caller went on
    // Plays the user pressing Yes after askYesNoThen has long returned.
    later.waiting(true);
    EXPECT_EQ(got, std::vector<int>{1});

    // Quiet, or another thread: nothing is asked and the answer is No at once.
    setMessagesQuiet(true);
    askYesNoThen(record, "%s", "quiet");
    setMessagesQuiet(false);
    // This test has no fixture to mark the UI thread, and without the mark the worker below would
    // not count as another thread.
    setMessageUiThread();
    std::thread([&] { askYesNoThen(record, "%s", "worker"); }).join();
    EXPECT_EQ(got, (std::vector<int>{1, 0, 0}));
    // Still the first question alone: neither the quiet one nor the worker's reached the sink.
    EXPECT_EQ(later.asked.size(), 1u);

    // A sink that answers at once (zenity, a test's recorder) answers through the same call.
    KvRecordingMessageSink recorder;
    recorder.answer = true;
    setMessageSink(&recorder);
    askYesNoThen(record, "%s", "now");
    EXPECT_EQ(got.back(), 1);
    EXPECT_EQ(recorder.entries().size(), 1u);
    // Both sinks are locals, so none may stay installed when the test ends.
    setMessageSink(nullptr);
}
