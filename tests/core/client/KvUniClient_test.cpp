/*
 * Exercises one KvUniClient from construction to destruction, mostly as a host would see it. Calls
 * go either through the dispatcher of its effect record or straight to its methods, and the
 * results are read from the record, from the shared systemInfo and from the host's call log. Where
 * the engine's part matters, a spy replaces the pattern engine before the call under test, and a
 * counter joins the effect list to see the broadcasts. The lifecycle tests install their own
 * editor factory or use the one in place, and check the order in which the parts are torn down.
 */
#include "core/client/KvEditorFactory.h"
#include "core/effect/KvEffect.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvTempHome.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Goes through the function pointer in the record, the way a host reaches a plug-in, so the opcode
// routing is tested along with the answer.
VstIntPtr dispatch(KvUniClient& client, int32_t opcode, int32_t index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f)
{
    AEffect* record = client.getAeffect();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

// Member order matters: the client is built last, when home and host exist, and destroyed first,
// while both are still there.
class KvUniClientTest : public ::testing::Test
{
protected:
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client =
        std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
};

// Counts the broadcasts an effect of the list receives.
class BroadcastCounter : public KvEffect
{
public:
    // Registers itself in the client's list and keeps a reference to it for the removal in the
    // destructor. A counter must therefore go before its client, as a local of a fixture test
    // does.
    explicit BroadcastCounter(KvUniClient& client)
        : KvEffect(0, 0, &client.systemInfo), list(client.effectList)
    {
        addEffectListener(list, this);
    }
    ~BroadcastCounter() override { removeEffectListener(list, this); }
    void tempoChanged() override { ++tempoChanges; }
    void sampleRateChanged() override { ++rateChanges; }
    void blockSizeChanged() override { ++blockChanges; }

    KvEffectList& list;
    int tempoChanges = 0;
    int rateChanges = 0;
    int blockChanges = 0;
};
} // namespace

TEST_F(KvUniClientTest, ConstructionRecord)
{
    AEffect* record = client->getAeffect();
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->numPrograms, 128);
    EXPECT_EQ(record->numParams, 123);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->flags, 0x31);
    EXPECT_EQ(record->uniqueID, 0x6B767074);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->object, client.get());
    // The client must start on a 32-byte boundary even when it comes from the heap.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(client.get()) % 32, 0u);

    const char* names[] = {"StartStop", "DryWet", "Swing", "Pattern"};
    for (int32_t i = 0; i < 4; ++i)
    {
        char text[64] = {};
        dispatch(*client, effectOpGetParamName, i, 0, text);
        EXPECT_STREQ(text, names[i]);
    }
    char text[64];
    // Valid indices run from 0 to 122, so 123 is the first one past the end and must still yield a
    // text.
    client->getParameterName(123, text);
    EXPECT_STREQ(text, "unused");

    EXPECT_EQ(client->programName, "Default");
    EXPECT_EQ(client->bypassFadeStep(), 1.0f / 512.0f);
    // The work buffers begin 24 frames larger than the block size of 1024, the dry input exactly
    // at it. The block size test shows that this surplus is not kept as they grow.
    EXPECT_EQ(client->workLeft.capacity, 1048);
    EXPECT_EQ(client->workRight.capacity, 1048);
    EXPECT_EQ(client->dryInputCapacity, 1024);
    EXPECT_EQ(client->getBlockSize(), 1024);
    EXPECT_EQ(client->undoStack.getPosition(), 0u);
    EXPECT_GE(client->undoStack.capacity(), 100u);
    EXPECT_EQ(client->lastAutomationValues[0], -1.0f);
    EXPECT_EQ(client->hostSync, 1.0f);
    ASSERT_NE(client->getPatternEngine(), nullptr);
    // The cast brings both sides to the engine interface, so the same object is compared under the
    // same type.
    EXPECT_EQ(static_cast<KvBlockEngine*>(client->getPatternEngine()), &client->getEngine());
    installSpyEngine(*client);
    // The spy is a block engine but no pattern engine, so this accessor has to give null instead
    // of a wrongly typed pointer.
    EXPECT_EQ(client->getPatternEngine(), nullptr);
}

TEST_F(KvUniClientTest, HostContextAfterConstruction)
{
    const PtSystemInfo& info = client->systemInfo;
    // The values below follow from 44.1 kHz, 120 BPM and a control interval of 32 samples: 44100 x
    // 60 / 120 = 22050 samples per beat, 22050 / 32 = 689.0625 ticks per beat and 44.1 / 32 =
    // 1.378125 ticks per millisecond.
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.controlInterval, 32.0f);
    EXPECT_EQ(info.controlFactor, 0.03125f);
    EXPECT_DOUBLE_EQ(info.ticksPerBeat, 689.0625);
    EXPECT_DOUBLE_EQ(info.samplesPerBeat, 22050.0);
    EXPECT_FLOAT_EQ(info.samplesPerMs, 44.1f);
    EXPECT_FLOAT_EQ(info.controlTicksPerMs, 1.378125f);
    EXPECT_EQ(info.rateFactor, 1.0f);
    EXPECT_EQ(info.stepsPerBeat, 1.0);
    EXPECT_EQ(info.owner, client.get());
}

TEST_F(KvUniClientTest, EditorIsStoredInAllThreePlaces)
{
    AEffEditor* editor = client->getEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(client->KvPluginBase::editor, editor);
    EXPECT_EQ(client->systemInfo.editor, editor);
    EXPECT_EQ(editor->getEffect(), client.get());

    ERect* rect = nullptr;
    // The rectangle comes back through the pointer argument, so its address is passed; the return
    // value alone says only that there is one.
    EXPECT_EQ(dispatch(*client, effectOpEditGetRect, 0, 0, &rect), 1);
    EXPECT_NE(rect, nullptr);
    EXPECT_EQ(dispatch(*client, effectOpEditOpen, 0, 0, nullptr), 0); // headless: no window
    EXPECT_FALSE(editor->isOpen());

    EXPECT_FALSE(client->isEditorTextEditing());
    editor->setTextEditing(true);
    EXPECT_TRUE(client->isEditorTextEditing());
    editor->setTextEditing(false);
    EXPECT_FALSE(client->isEditorTextEditing());
}

TEST_F(KvUniClientTest, DispatcherAnswers)
{
    struct Case
    {
        int32_t opcode;
        VstIntPtr expected;
    };
    for (const Case& c : {Case{22, 0x4E764566}, Case{58, 2400}, Case{49, 2040}, Case{35, 1}})
        EXPECT_EQ(dispatch(*client, c.opcode, 3, 4, nullptr, 1.0f), c.expected) << c.opcode;

    for (int32_t opcode : {45, 47, 48})
    {
        char text[64];
        // Filling the buffer leaves no terminator in it, so the comparison holds only if the
        // handler writes one itself.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(dispatch(*client, opcode, 0, 0, text), 1);
        EXPECT_STREQ(text, opcode == 47 ? "Korvane" : "Parvatone2");
    }

    struct CanDo
    {
        const char* text;
        VstIntPtr answer;
    };
    // Three answers are told apart: 1 for a yes, -1 for a definite no, and 0 for a text the client
    // does not know.
    for (const CanDo& c :
         {CanDo{"receiveVstMidiEvent", 1}, CanDo{"receiveVstEvents", 1}, CanDo{"plugAsSend", 1},
          CanDo{"supportsViewDpiScaling", 1}, CanDo{"sendVstTimeInfo", -1},
          CanDo{"sendVstEvents", -1}, CanDo{"LiveWithoutToolbar", -1}, CanDo{"foo", 0}})
    {
        // The dispatcher takes a pointer to writable memory, so the literal is copied first.
        std::string text = c.text;
        EXPECT_EQ(dispatch(*client, effectOpCanDo, 0, 0, text.data()), c.answer) << c.text;
    }
    // The arguments are nonzero, so an opcode that handed one of them back would not pass for the
    // expected 0.
    for (int32_t opcode : {9, 20, 21, 28, 30, 31, 32, 36, 37, 43, 46, 53, 54, 55, 57})
        EXPECT_EQ(dispatch(*client, opcode, 1, 1, nullptr, 1.0f), 0) << opcode;
}

TEST(KvUniClientHost, AsksForTheVendorWithSixtyFourBytes)
{
    struct Case
    {
        std::string vendor;
        int32_t kind;
    };
    // An empty vendor gives kind 0, an ordinary name 1 and the special name 2, even behind leading
    // blanks. In the padded case that name ends at the last character a 64-byte buffer can hold
    // before its terminator, so a shorter buffer would cut it.
    const Case cases[] = {
        {"", 0},
        {"NATIVE-INSTRUMENTS", 2},
        {std::string(45, ' ') + "NATIVE-INSTRUMENTS", 2}, // 63 characters fill the buffer
        {"Korvane Test Host", 1},
    };
    for (const Case& c : cases)
    {
        KvFakeHost host;
        host.vendor = c.vendor;
        KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
        EXPECT_EQ(host.count(hostOpGetVendorString), 1);
        EXPECT_EQ(client.getHostKind(), c.kind) << c.vendor;
    }
}

TEST_F(KvUniClientTest, ResumeAsksForMidiOncePerCall)
{
    // Drops what construction logged, so the counts start at zero. The second count is 2 after a
    // suspend and a resume, which shows that suspend does not ask.
    host.clear();
    client->resume();
    EXPECT_EQ(host.count(hostOpWantMidi), 1);
    client->suspend();
    client->resume();
    EXPECT_EQ(host.count(hostOpWantMidi), 2);
}

TEST_F(KvUniClientTest, SampleRateDerivedValuesAndFade)
{
    SpyEngine* engine = installSpyEngine(*client);
    BroadcastCounter counter(*client);
    client->setSampleRate(48000.0f);
    const PtSystemInfo& info = client->systemInfo;
    EXPECT_TRUE(client->isSampleRateAccepted());
    EXPECT_EQ(info.sampleRate, 48000.0f);
    EXPECT_EQ(info.sampleRateInt, 48000);
    // At 48 kHz and 120 BPM a beat has 24000 samples and 24000 / 32 = 750 ticks. The rate factor
    // is relative to 44.1 kHz, 48000 / 44100, and the fade lasts a hundredth of a second, 480
    // samples.
    EXPECT_FLOAT_EQ(info.samplesPerMs, 48.0f);
    EXPECT_FLOAT_EQ(info.controlTicksPerMs, 1.5f);
    EXPECT_DOUBLE_EQ(info.samplesPerBeat, 24000.0);
    EXPECT_DOUBLE_EQ(info.ticksPerBeat, 750.0);
    EXPECT_NEAR(info.rateFactor, 1.0884354f, 1e-6f);
    EXPECT_NEAR(info.sampleRateOver2Pi, 7639.437f, 1e-2f);
    EXPECT_DOUBLE_EQ(info.samplesPerStep, 24000.0);
    EXPECT_EQ(client->getBypassFadeLength(), 480);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(engine->envelopeUpdates, 1);
    EXPECT_EQ(counter.rateChanges, 1);

    client->setSampleRate(11025.0f); // refused: the context keeps 48 kHz
    EXPECT_FALSE(client->isSampleRateAccepted());
    EXPECT_EQ(info.sampleRate, 48000.0f);
    // A refused rate is still reported as the client's own rate and still sets the fade, 11025 /
    // 100 cut to 110. It also stops the lanes once more; only the shared context stays as it was.
    EXPECT_EQ(client->getSampleRate(), 11025.0f);
    EXPECT_EQ(client->getBypassFadeLength(), 110);
    EXPECT_EQ(engine->stops, 2);

    // The upper limit itself is accepted and one hertz more is refused. Together with the refusal
    // above, 11050 places the lower limit between 11025 and 11050.
    client->setSampleRate(196000.0f);
    EXPECT_EQ(info.sampleRate, 196000.0f);
    client->setSampleRate(196001.0f);
    EXPECT_EQ(info.sampleRate, 196000.0f);
    client->setSampleRate(11050.0f);
    EXPECT_EQ(info.sampleRate, 11050.0f);
}

TEST_F(KvUniClientTest, FadeFollowsEveryRateCallAndIgnoresNonsense)
{
    SpyEngine* engine = installSpyEngine(*client);
    client->setSampleRate(44100.0f); // the context already runs at 44.1 kHz
    EXPECT_EQ(client->getBypassFadeLength(), 441);
    // Setting the rate the context already has renews the fade length but must not cut off what is
    // sounding.
    EXPECT_EQ(engine->stops, 0);
    // These are ignored altogether, unlike a refused rate: even getSampleRate keeps its earlier
    // value.
    for (float rate : {0.0f, -48000.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
    {
        client->setSampleRate(rate);
        EXPECT_EQ(client->getBypassFadeLength(), 441);
        EXPECT_EQ(client->systemInfo.sampleRate, 44100.0f);
        EXPECT_EQ(client->getSampleRate(), 44100.0f);
    }
    // A hundredth of 50 is 0.5 and would be cut to 0, so the length is held at 1 or more.
    client->setSampleRate(50.0f); // refused, but never a zero-length fade
    EXPECT_EQ(client->getBypassFadeLength(), 1);
}

TEST_F(KvUniClientTest, BlockSizeGrowsBuffersAndBroadcastsOnChange)
{
    BroadcastCounter counter(*client);
    // Going below the current capacity keeps the buffers as they are, but the changed size is
    // still broadcast. Repeating the same size is not.
    client->setBlockSize(512);
    EXPECT_EQ(client->workLeft.capacity, 1048);
    EXPECT_EQ(client->systemInfo.blockSize, 512);
    EXPECT_EQ(counter.blockChanges, 1);
    client->setBlockSize(512);
    EXPECT_EQ(counter.blockChanges, 1);
    client->setBlockSize(4096);
    EXPECT_EQ(client->workLeft.capacity, 4096);
    EXPECT_EQ(client->workRight.capacity, 4096);
    EXPECT_EQ(client->dryInputCapacity, 4096);
    EXPECT_EQ(client->preparedFrames(), 4096);
    EXPECT_EQ(counter.blockChanges, 2);
    // A negative size is ignored and the last valid one stays in force.
    client->setBlockSize(-5);
    EXPECT_EQ(client->getBlockSize(), 4096);
}

// The order protects the parts from each other: the editor's timer may read the engine, so it
// stops before the engine goes, and the undo history goes last, newest command first.
TEST(KvUniClientLifecycle, DestructionStopsTheEditorBeforeTheEngine)
{
    // Static because the local classes and the captureless lambdas below cannot reach an automatic
    // variable of the test. It points at events, which has to outlive every object that writes to
    // it.
    static std::vector<std::string>* journal = nullptr;
    std::vector<std::string> events;
    journal = &events;

    class JournalEditor : public AEffEditor
    {
    public:
        AudioEffect* getEffect() override { return nullptr; }
        bool getRect(ERect**) override { return false; }
        bool open(void*) override { return opened = true; }
        void close() override
        {
            opened = false;
            journal->push_back("editor close");
        }
        bool isOpen() override { return opened; }
        void idle() override {}
        void stopTimer() override { journal->push_back("editor timer stopped"); }
        ~JournalEditor() override { journal->push_back("editor deleted"); }
        bool opened = false;
    };
    class JournalCommand : public KvCommandBase
    {
    public:
        explicit JournalCommand(std::string id) : id(std::move(id)) {}
        ~JournalCommand() override { journal->push_back("command " + id); }
        void undo(KvEditTarget*) override {}
        void redo(KvEditTarget*) override {}
        const char* name() const override { return "JournalCommand"; }
        std::string id;
    };

    const KvEditorFactory previous =
        setEditorFactory([](KvUniClient*) -> AEffEditor* { return new JournalEditor; });
    {
        KvFakeHost host;
        auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        SpyEngine* engine = installSpyEngine(*client);
        engine->onDestroy = [] { journal->push_back("engine deleted"); };
        client->getEditor()->open(nullptr);
        // The history takes ownership of the commands, so their destructors report when it lets go
        // of them.
        client->undoStack.push(new JournalCommand("A"));
        client->undoStack.push(new JournalCommand("B"));
        client->undoStack.push(new JournalCommand("C"));
        // Destroys the client inside the scope, while the host it was built against still exists.
        client.reset();
    }
    setEditorFactory(previous);
    EXPECT_EQ(events,
              (std::vector<std::string>{"editor timer stopped", "editor close", "editor deleted",
                                        "engine deleted", "command C", "command B", "command A"}));
}

TEST(KvUniClientLifecycle, HeadlessEditorWithoutFactory)
{
    KvTempHome home;
    KvFakeHost host;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    AEffEditor* editor = client.getEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->open(nullptr));
    EXPECT_EQ(editor->openManualFolder(), 0);
    // These two return nothing to compare; the test asks only that they come back without a
    // window.
    client.showAboutView();
    client.openManualFolder();
}
