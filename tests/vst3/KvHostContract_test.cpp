// What any host may rely on, whatever order it calls us in: bypass and values
// that survive state round trips, values the host sees, and audio that stays
// sound with hostile input and refused rates. Through the built bundle.
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvBundleFixture.h"
#include "support/KvContentFolder.h"
#include "support/KvInProcessFixture.h"
#include "support/PtMeasure.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// The bypass id sits far outside the core's own parameter ids, which run below 123, so it travels
// and is saved apart from them.
constexpr ParamID kBypass = 10000;

using HostContract = BundleTest;

// Bypass as hosts set it: a parameter-only process call and the controller.
void setBypass(KvTestHost& host, double value)
{
    // Queuing the change does nothing by itself; the process call that follows delivers it. Zero
    // frames and null buffers make that call carry parameters only.
    host.parameterChanges().add(kBypass, 0, value);
    host.process(nullptr, nullptr, 0);
    // The controller is told separately. Saved state comes from the component, so with this line
    // alone getState would still write the old bypass.
    host.controller()->setParamNormalized(kBypass, value);
}

// Runs terminate and initialize on the same object. An ASSERT in a void helper returns from the
// helper only, so the calling test carries on after a failure here.
void reinitialiseComponent(KvTestHost& host)
{
    ASSERT_EQ(host.component()->terminate(), kResultOk);
    ASSERT_EQ(host.component()->initialize(host.hostContext()), kResultOk);
}

// The component's state, loaded into the controller alone.
tresult controllerTakes(KvTestHost& host, const std::vector<uint8_t>& bytes)
{
    // MemoryStream works on the caller's memory without owning it and wants it writable, hence a
    // local copy that outlives the load. An empty vector gives a zero-length stream.
    std::vector<uint8_t> copy = bytes;
    MemoryStream stream(copy.data(), TSize(copy.size()));
    return host.controller()->setComponentState(&stream);
}

enum class Order
{
    // Saves and restores on one instance with nothing in between.
    SameInstance,
    // Terminates and initialises the component before bypass is touched, so both save and load run
    // on a reinitialised object.
    ComponentReinitialised,
    // Hands the component's state to the controller before the component itself has loaded it.
    ControllerFirst,
};
} // namespace

// Each pass switches bypass on, saves the component and controller states, switches it off and
// loads both back. The value 1.0 can then come only from the restore.
TEST_F(HostContract, BypassSurvivesEveryHostOrder)
{
    for (Order order : {Order::SameInstance, Order::ComponentReinitialised, Order::ControllerFirst})
    {
        SCOPED_TRACE(int(order));
        std::string error;
        ASSERT_TRUE(host->create(error)) << error;
        if (order == Order::ComponentReinitialised) reinitialiseComponent(*host);

        setBypass(*host, 1.0);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(host->getState(saved));
        MemoryStream controllerState;
        host->controller()->getState(&controllerState);
        // Without this reset a load that did nothing would still pass, because bypass would be on
        // from before.
        setBypass(*host, 0.0);

        if (order == Order::ControllerFirst)
        {
            // Goes round the host's setState helper so that the controller is certain to load
            // first. The component then reads the same bytes through a stream of its own, starting
            // at 0.
            ASSERT_EQ(controllerTakes(*host, saved), kResultOk);
            std::vector<uint8_t> copy = saved;
            MemoryStream stream(copy.data(), TSize(copy.size()));
            ASSERT_EQ(host->component()->setState(&stream), kResultOk);
        }
        else
            ASSERT_EQ(host->setState(saved), kResultOk);
        // getState left the position behind the last byte written; without the rewind setState
        // would find nothing to read.
        controllerState.seek(0, IBStream::kIBSeekSet, nullptr);
        host->controller()->setState(&controllerState);
        EXPECT_EQ(host->controller()->getParamNormalized(kBypass), 1.0);

        // The component holds it too: its next state ends in the same trailer.
        std::vector<uint8_t> again;
        ASSERT_TRUE(host->getState(again));
        // Guards the iterator arithmetic below, which steps back ten bytes from the end.
        ASSERT_GE(again.size(), 10u);
        // Only the last ten bytes are compared, so a difference earlier in the state does not fail
        // this check.
        EXPECT_TRUE(std::equal(again.end() - 10, again.end(), saved.end() - 10));
    }
}

// The component never loads anything here: its saved bytes go to the controller alone, which has
// to find the bypass in them by itself.
TEST_F(HostContract, ComponentStateAloneSetsTheControllerBypass)
{
    setBypass(*host, 1.0);
    std::vector<uint8_t> on;
    ASSERT_TRUE(host->getState(on));
    setBypass(*host, 0.0);
    ASSERT_EQ(controllerTakes(*host, on), kResultOk);
    EXPECT_EQ(host->controller()->getParamNormalized(kBypass), 1.0);

    // Damaged or foreign data changes nothing.
    std::vector<uint8_t> junk(40, 0x5A);
    // The good load above left bypass at 1.0. Starting from 0.0 reveals a refused load that still
    // switched it on.
    host->controller()->setParamNormalized(kBypass, 0.0);
    EXPECT_NE(controllerTakes(*host, junk), kResultOk);
    EXPECT_NE(controllerTakes(*host, {}), kResultOk);
    EXPECT_EQ(host->controller()->getParamNormalized(kBypass), 0.0);
}

TEST_F(HostContract, StateIsReadFromTheStreamsPosition)
{
    setBypass(*host, 1.0);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));
    setBypass(*host, 0.0);
    // A host's own record in front, the stream positioned after it.
    std::vector<uint8_t> framed(saved.size() + 7, 0xEE);
    // The seven filler bytes come first, so a reader that rewinds to 0 would meet 0xEE instead of
    // the state's start.
    std::copy(saved.begin(), saved.end(), framed.begin() + 7);
    MemoryStream stream(framed.data(), TSize(framed.size()));
    stream.seek(7, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(host->component()->setState(&stream), kResultOk);
    // The component's read moved the shared stream on, so it has to go back to 7 before the
    // controller reads the same record.
    stream.seek(7, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(host->controller()->setComponentState(&stream), kResultOk);
    EXPECT_EQ(host->controller()->getParamNormalized(kBypass), 1.0);

    // Positioned at the end, nothing is left to read.
    int64 end = 0;
    stream.seek(0, IBStream::kIBSeekEnd, &end);
    // An empty remainder must be refused, not taken as a valid state without content.
    EXPECT_NE(host->component()->setState(&stream), kResultOk);
}

TEST_F(HostContract, DefaultsAreAFreshInstancesValuesAndLoadsAskForARereading)
{
    IEditController& controller = *host->controller();
    int checked = 0;
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(i, info), kResultOk);
        // Ids from 123 up, such as bypass, are left out; 122 is the last one compared.
        if (info.id >= 123) continue;
        EXPECT_EQ(info.defaultNormalizedValue, controller.getParamNormalized(info.id))
            << "parameter " << info.id;
        ++checked;
    }
    // Keeps the loop from passing emptily if the parameter list were short or its ids had moved.
    EXPECT_GT(checked, 100);
    ParameterInfo dryWet{};
    // The first argument is an index into the parameter list, not an id.
    ASSERT_EQ(controller.getParameterInfo(1, dryWet), kResultOk);
    EXPECT_EQ(dryWet.defaultNormalizedValue, 1.0);

    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));
    // Creating the instance may already have recorded flags, so only growth beyond this count
    // shows that the load asked for something.
    const size_t before = host->record().restartFlags.size();
    ASSERT_EQ(host->setState(saved), kResultOk);
    const auto& flags = host->record().restartFlags;
    ASSERT_GT(flags.size(), before);
    // Tests one bit, since the same restart request may carry others.
    EXPECT_TRUE(flags.back() & kParamValuesChanged);
}

// Bit n of the flags stands for channel n: two silent channels give 0x3, and sound on the right
// alone leaves 0x1.
TEST_F(HostContract, SilenceFlagsSayWhichChannelsAreSilent)
{
    start(48000.0, 64);
    std::vector<float> inL(64, 0.0f), inR(64, 0.0f), l(64, 1.0f), r(64, 1.0f);
    // Drive the component directly: the test host does not show the flags.
    auto run = [&]
    {
        AudioBusBuffers in, out;
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {l.data(), r.data()};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = ins;
        out.channelBuffers32 = outs;
        // Seeded with stale bits 0 and 2, the latter for a channel that does not exist. The
        // component has to overwrite the field: merging 0x3 into 0x5 would give 0x7 and fail.
        out.silenceFlags = 0x5;
        // Parameter changes, events and process context stay null as constructed, so this call
        // also runs without any of them.
        ProcessData data;
        data.numSamples = 64;
        data.symbolicSampleSize = kSample32;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        EXPECT_EQ(host->processor()->process(data), kResultOk);
        return out.silenceFlags;
    };
    EXPECT_EQ(run(), 0x3u);
    // One nonzero sample in 64 is enough to make the right channel count as not silent.
    inR[10] = 0.5f;
    EXPECT_EQ(run(), 0x1u);
}

TEST_F(HostContract, ARefusedRatePassesTheInputThroughAtEveryBlockSize)
{
    // Setup still succeeds at 11025 Hz; the refusal shows in the core, and the audio is expected
    // to go through untouched.
    ASSERT_TRUE(host->setup(11025.0, 4096));
    ASSERT_TRUE(host->setActive(true));
    for (int32 block : {1, 7, 64, 512, 4096})
    {
        const size_t n = static_cast<size_t>(block);
        std::vector<float> inL(n), inR(n), l(n), r(n);
        for (int pass = 0; pass < 8; ++pass)
        {
            for (int32 i = 0; i < block; ++i)
            {
                // The phase runs on across passes, and the two channels differ, so a delayed,
                // repeated or swapped channel would not match.
                inL[size_t(i)] = std::sin(0.01f * float(pass * block + i));
                inR[size_t(i)] = 0.5f * std::cos(0.013f * float(pass * block + i));
            }
            const float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {l.data(), r.data()};
            ASSERT_EQ(host->process(in, out, block), kResultOk);
            // Compared exactly, without tolerance: any gain, delay or rounding fails.
            ASSERT_EQ(l, inL) << "block " << block;
            ASSERT_EQ(r, inR) << "block " << block;
        }
    }
}

namespace
{
// The module linked in, so a test can reach the core behind the component.
class HostContractInProcess : public KvInProcessTest
{
protected:
    KvUniClient& core() const { return *component()->getCore(); }
    PtPatternEngine& engine() const { return *core().patternEngine; }
    // Looper A over the first steps of pattern 0, everything else empty.
    void looperZone(int endStep)
    {
        core().setParameter(0, 0.0f);
        engine().rows[0][0].findOrCreateZone(0)->end = endStep;
    }
    // The value the block reported for id, or -1 when it reported none.
    double reported(ParamID id)
    {
        KvHostParameterChanges& out = host->outputChanges();
        for (int32 q = 0; q < out.getParameterCount(); ++q)
        {
            IParamValueQueue* queue = out.getParameterData(q);
            int32 offset = 0;
            ParamValue value = -1.0;
            if (queue->getParameterId() == id &&
                queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                return value;
        }
        return -1.0;
    }
    // Lays both channels in one buffer, left in the first half and right from index frames on. It
    // is zeroed on each call, so earlier output cannot leak into a check.
    void block(int32 frames = 256, const float* const* in = nullptr)
    {
        buffer.assign(size_t(frames) * 2, 0.0f);
        float* out[2] = {buffer.data(), buffer.data() + frames};
        ASSERT_EQ(host->process(in, out, frames), kResultOk);
    }

    std::vector<float> buffer;
};
} // namespace

// Alternates refused and accepted rates, since a refusal must not outlast the next good setup.
TEST_F(HostContractInProcess, BackAtAnAcceptedRateTheCoreRunsAgain)
{
    for (double rate : {11025.0, 48000.0, 8000.0, 48000.0})
    {
        ASSERT_TRUE(host->setup(rate, 512));
        EXPECT_EQ(core().isSampleRateAccepted(), rate > 11050.0) << rate;
    }
}

TEST_F(HostContractInProcess, PatternNotesAndLearnedControllersReachTheHost)
{
    ASSERT_TRUE(host->setup(48000.0, 256));
    ASSERT_TRUE(host->setActive(true));
    // A baseline block: with no input at all, the pattern parameter must not be reported.
    block();
    EXPECT_LT(reported(3), 0.0) << "nothing moved, nothing reported";

    // A note in the trigger window selects its pattern (C1 = 24: pattern 0 + 24 % 12).
    host->events().addNoteOn(0, 29, 1.0f);
    block();
    ASSERT_EQ(engine().currentPattern, 5);
    EXPECT_FLOAT_EQ(float(reported(3)), PtPatternEngine::patternHostValue(5));
    EXPECT_FLOAT_EQ(core().getParameter(3), PtPatternEngine::patternHostValue(5));
    block();
    EXPECT_LT(reported(3), 0.0) << "reported once";

    // Controller 20 learned for "Swing" moves it on the audio thread.
    KvMidiAssignment swing = KvMidiAssignment::none();
    swing.pattern = -1;
    swing.param = 2;
    // While armed, the next controller message is taken for the assignment. The block with 100/127
    // teaches controller 20, and the one after it moves the parameter.
    core().armMidiLearn(swing);
    host->parameterChanges().add(30020, 0, 100.0 / 127.0);
    block();
    host->parameterChanges().add(30020, 0, 64.0 / 128.0);
    block();
    EXPECT_NEAR(reported(2), core().getParameter(2), 1e-6);
    // Rules out that the comparison above passed with both sides at zero.
    EXPECT_GT(reported(2), 0.0);

    // The host's own changes are not echoed back.
    host->parameterChanges().add(2, 0, 0.25);
    block();
    EXPECT_LT(reported(2), 0.0);
    EXPECT_FLOAT_EQ(core().getParameter(2), 0.25f);
}

TEST_F(HostContractInProcess, NoMusicalPositionStillRunsTheSequencer)
{
    ASSERT_TRUE(host->setup(48000.0, 480));
    ASSERT_TRUE(host->setActive(true));
    host->transport.withheld = ProcessContext::kProjectTimeMusicValid |
                               ProcessContext::kBarPositionValid | ProcessContext::kCycleValid;
    host->transport.samplePos = 123456789; // ignored: no musical position to go by
    for (int i = 0; i < 100; ++i)          // one second at 120 BPM: two quarter notes
        block(480);
    // Following samplePos would put this near 5144 quarters (123456789 / 48000 * 2), and
    // restarting in each block would leave it near 0.02.
    EXPECT_NEAR(core().systemInfo.ppqPosition, 2.0, 1e-6);
    EXPECT_EQ(core().systemInfo.playing, 1.0f);
}

// One block in seven carries NaN and both infinities. The six clean blocks that follow give bad
// samples captured by the zone time to come back out.
TEST_F(HostContractInProcess, NonFiniteInputNeverReachesALoopingZone)
{
    looperZone(7);
    ASSERT_TRUE(host->setup(48000.0, 256));
    ASSERT_TRUE(host->setActive(true));
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    std::vector<float> in(256);
    const float* ins[2] = {in.data(), in.data()};
    double energy = 0.0;
    for (int b = 0; b < 200; ++b)
    {
        // In block 3, sample 0 is NaN, sample 5 minus infinity and sample 10 plus infinity, from
        // (b + i) % 3.
        for (int i = 0; i < 256; ++i)
            in[size_t(i)] = (b % 7 == 3 && i % 5 == 0)
                                ? bad[(b + i) % 3]
                                : 0.3f * std::sin(0.02f * float(b * 256 + i));
        block(256, ins);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_TRUE(std::isfinite(buffer[i])) << "block " << b << " sample " << i;
        energy += ptmeasure::energy(buffer);
    }
    // Silence would pass the finite check too, so the output must also carry energy.
    EXPECT_GT(energy, 1.0) << "the zone plays";
}

namespace
{
// Renders 40 offline blocks of a tone with a program change to program 0 at sample 0.
std::vector<float> offlineBounce(IPluginFactory* factory, float& swingAfterFirstBlock)
{
    KvTestHost host(factory);
    std::string error;
    EXPECT_TRUE(host.create(error)) << error;
    EXPECT_TRUE(host.setup(48000.0, 256, kOffline));
    EXPECT_TRUE(host.setActive(true));
    // The cast to the concrete class works because the module is linked into the test. The
    // reference is valid only until destroy below.
    KvUniClient& core = *static_cast<KvVST3WrapperComponent*>(host.component())->getCore();
    std::vector<float> all, in(256), l(256), r(256);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < 256; ++i)
            in[size_t(i)] = 0.4f * std::sin(0.03f * float(b * 256 + i));
        if (b == 0) host.parameterChanges().add(20000, 0, 0.0);
        host.process(ins, outs, 256);
        // Read straight after the first process call with no waiting, so the preset's swing is
        // there only if that call itself waited for the load.
        if (b == 0) swingAfterFirstBlock = core.patternEngine->swing;
        // Collects the left channel alone: 40 * 256 = 10240 samples.
        all.insert(all.end(), l.begin(), l.end());
    }
    host.destroy();
    return all;
}
} // namespace

TEST(HostContractOffline, ABounceWaitsForTheProgramItAskedFor)
{
    usePrivateHome();
    KvContentFolder folder;
    {
        // Program 0: Looper A over every step, marked by its swing.
        KvFakeHost makerHost;
        KvUniClient maker(KvFakeHost::callback, ptMakeLaneUnit);
        maker.patternEngine->swing = 0.35f;
        maker.patternEngine->rows[0][0].findOrCreateZone(0)->end = 31;
        KvChunk chunk;
        maker.writeState(chunk, false, true);
        // The cursor counts 32-bit words, not bytes, as the end pointer w + cursor shows.
        const auto* w = reinterpret_cast<const std::uint32_t*>(chunk.bytes());
        folder.write("Presets/Midi Programs/p0.kvpt", {w, w + chunk.cursor});
    }
    IPluginFactory* factory = kvGetPluginFactory();
    float swingA = 0.0f, swingB = 0.0f;
    const std::vector<float> a = offlineBounce(factory, swingA);
    const std::vector<float> b = offlineBounce(factory, swingB);
    // Released only after both bounces, since each creates its host from this factory.
    factory->release();
    EXPECT_FLOAT_EQ(swingA, 0.35f) << "loaded before the second block";
    EXPECT_FLOAT_EQ(swingB, 0.35f);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "two bounces of one session differ";
    // The program's looper shows: the output is not the input passed through.
    double difference = 0.0;
    // Index i runs over the whole bounce, so the sine rebuilds the input sample by sample.
    for (size_t i = 0; i < a.size(); ++i)
        difference += std::fabs(a[i] - 0.4f * std::sin(0.03f * float(i)));
    EXPECT_GT(difference, 1.0);
}

TEST_F(HostContractInProcess, ANoteStartsLooperAAtItsSample)
{
    // The internal clock, started by a note: Looper A captures from that sample on and
    // replays what it heard there.
    looperZone(31);
    core().hostSync = 0.0f;
    ASSERT_TRUE(host->setup(48000.0, 256));
    ASSERT_TRUE(host->setActive(true));
    // Sample 868: block 3, offset 100, so the start falls inside a block and not on its edge.
    constexpr int32 kNoteAt = 3 * 256 + 100;
    std::vector<float> in(256), input, output;
    const float* ins[2] = {in.data(), in.data()};
    uint32_t x = 12345;
    for (int b = 0; b < 160; ++b)
    {
        for (float& v : in)
        {
            // Seeded noise between -0.25 and 0.25, the same on every run. Unlike a tone it does
            // not resemble itself at other offsets, so a match pins down one position.
            x = x * 1664525u + 1013904223u;
            v = 0.5f * (float(x >> 8) / 16777216.0f - 0.5f);
        }
        if (b == kNoteAt / 256) host->events().addNoteOn(kNoteAt % 256, 60, 0.8f);
        block(256, ins);
        input.insert(input.end(), in.begin(), in.end());
        output.insert(output.end(), buffer.begin(), buffer.begin() + 256);
    }
    // Where the first repeat of the sample at the note sits.
    auto repeats = [&](int32 from, size_t at)
    {
        // Compares 1000 samples and leaves out the first 64 of the slice.
        for (size_t j = 64; j < 1064; ++j)
            if (std::fabs(output[at + j] - input[size_t(from) + j]) > 1e-4f) return false;
        return true;
    };
    size_t repeat = 0;
    // Starts one sample after the note, so the input passing through in place is not taken for a
    // repeat. The bound keeps at + j inside output.
    for (size_t at = kNoteAt + 1; at + 1064 < output.size() && repeat == 0; ++at)
        if (repeats(kNoteAt, at)) repeat = at;
    ASSERT_GT(repeat, size_t(kNoteAt)) << "no repeat of the slice that starts at the note";
    // Not a sample early or late.
    EXPECT_FALSE(repeats(kNoteAt - 1, repeat));
    // The same output position must not fit a slice shifted by one sample, which shows the match
    // is exact to the sample.
    EXPECT_FALSE(repeats(kNoteAt + 1, repeat));
}
