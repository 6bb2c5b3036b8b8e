/*
 * Runs audio blocks through the core and checks three things: what the host is asked, what the
 * engine is told and which samples come out. A test fills in the fake host's time record, then
 * sends a block. The client reads the record once, cuts the block where events or its prepared
 * size demand, and hands each piece to the spy engine. The spy notes frames, position and
 * transport, and its render function may replace the audio. Position, transport and fades carry
 * over from block to block, so the order of settings and process calls within a test matters.
 */
#include "core/effect/KvEffect.h"
#include "effects/PtEffectFactory.h"
#include "support/KvTempHome.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
class ProcessTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the temporary home and the fake
    // host exist before the client is constructed and outlast its destruction. Moving the client
    // above them would break that.
    KvTempHome home;
    void SetUp() override
    {
        // Tests that set no tempo run at 120 BPM and 44.1 kHz, where one beat is 44100 * 60 / 120
        // = 22050 frames. Several expected values below rest on that number.
        host.timeInfo.flags = timeInfoPlaying;
        host.timeInfo.ppqPos = 0.0;
        engine = installSpyEngine(*client);
    }

    KvFakeHost host;
    std::unique_ptr<KvUniClient> client =
        std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    SpyEngine* engine = nullptr;
};

// Counts tempo notices by sitting on the client's effect list for as long as it lives. It keeps a
// reference to that list for its destructor, so it must be destroyed before the client. A local in
// a test body is, because the fixture's client outlives it.
class TempoCounter : public KvEffect
{
public:
    explicit TempoCounter(KvUniClient& client)
        : KvEffect(0, 0, &client.systemInfo), list(client.effectList)
    {
        addEffectListener(list, this);
    }
    ~TempoCounter() override { removeEffectListener(list, this); }
    void tempoChanged() override { ++count; }
    KvEffectList& list;
    int count = 0;
};

// As the render function this wipes the wet signal, so with a dry input of 1 an output sample
// reads directly as the dry share of the mix.
void silence(float* left, float* right, int32_t frames)
{
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
}
} // namespace

TEST_F(ProcessTest, TimeInfoAskedOncePerProcessedBlock)
{
    // Drops the calls logged while the client was built, so the counts below come from the five
    // blocks alone.
    host.clear();
    StereoBlock block(256, 0.25f);
    for (int i = 0; i < 5; ++i)
        block.process(*client);
    EXPECT_EQ(host.count(hostOpGetTime), 5);
    EXPECT_EQ(host.count(hostOpProcessEvents), 0);
    EXPECT_EQ(host.callsOf(hostOpGetTime).at(0).value, 0x1E02);

    // Held out by a writer: no host call, and the outputs carry the input.
    KvHandOver::raise(client->handOver.blockProcessing);
    StereoBlock held(256, 0.5f);
    held.process(*client);
    KvHandOver::clear(client->handOver.blockProcessing);
    EXPECT_EQ(host.count(hostOpGetTime), 5);
    EXPECT_EQ(held.outL, held.inL);
    EXPECT_EQ(held.outR, held.inR);
    // The early way out must also leave this at 0.
    EXPECT_EQ(client->handOver.inProcess.load(), 0);
}

TEST_F(ProcessTest, TimeRecordDrivesTheContext)
{
    host.timeInfo.ppqPos = 8.0;
    host.timeInfo.tempo = 90.0;
    host.timeInfo.flags = timeInfoPlaying | timeInfoCycleActive;
    host.timeInfo.cycleEndPos = 16.75;
    StereoBlock block(512);
    block.process(*client);
    const PtSystemInfo& info = client->systemInfo;
    EXPECT_EQ(info.tempo, 90.0);
    // 44100 * 60 / 90 = 29400 frames per beat.
    EXPECT_DOUBLE_EQ(info.samplesPerBeat, 29400.0);
    EXPECT_EQ(info.playing, 1.0f);
    EXPECT_EQ(info.cycleActive, 1);
    // A fractional cycle end is cut down, 16.75 to 16, not rounded to 17.
    EXPECT_EQ(info.cycleEnd, 16);
    ASSERT_FALSE(engine->calls.empty());
    EXPECT_EQ(engine->calls[0].position, 8.0);
    EXPECT_EQ(engine->calls[0].playing, 1.0f);
    // The engine saw the block's start, 8.0. Afterwards the position stands at the block's end,
    // 512 / 29400 or about 0.0174 beats further on.
    EXPECT_DOUBLE_EQ(info.ppqPosition, 8.0 + 512.0 / 29400.0);
    EXPECT_DOUBLE_EQ(client->internalPpq, info.ppqPosition);
}

TEST_F(ProcessTest, UnitsTakeTheHostTempoHeldToTheirRangeAndTheStepsTheHostsOwn)
{
    TempoCounter counter(*client);
    struct Step
    {
        double hostTempo;
        double unitTempo;
        double songSamplesPerBeat; // 0: the steps move at the units' tempo
    };
    // Units get the host tempo held to 45..500. When that changes it, the steps keep the host's
    // own pace: 20 BPM gives 44100 * 60 / 20 = 132300 frames per beat. That pace has wider limits
    // of its own: 5000 counts as 1000 and gives 2646, and 0.5 counts as 1. A negative tempo has no
    // usable pace, so the steps fall back to the units' tempo.
    const Step steps[] = {{120.0, 120.0, 0.0},         {44.9, 45.0, 44100.0 * 60.0 / 44.9},
                          {500.0, 500.0, 0.0},         {45.0, 45.0, 0.0},
                          {45.0, 45.0, 0.0},           {20.0, 45.0, 132300.0},
                          {600.0, 500.0, 4410.0},      {5000.0, 500.0, 2646.0},
                          {0.5, 45.0, 44100.0 * 60.0}, {-10.0, 45.0, 0.0}};
    StereoBlock block(64);
    for (const Step& step : steps)
    {
        host.timeInfo.tempo = step.hostTempo;
        block.process(*client);
        EXPECT_EQ(client->systemInfo.tempo, step.unitTempo) << step.hostTempo;
        EXPECT_DOUBLE_EQ(client->systemInfo.songSamplesPerBeat, step.songSamplesPerBeat)
            << step.hostTempo;
    }
    EXPECT_DOUBLE_EQ(client->systemInfo.samplesPerBeat, 58800.0);
    // 45, 500, 45, 500, 45: a held tempo that stays is not told again.
    EXPECT_EQ(counter.count, 5);
}

TEST_F(ProcessTest, HostValuesThatAreNotFiniteAreIgnored)
{
    host.timeInfo.ppqPos = 4.0;
    StereoBlock block(64);
    block.process(*client);
    const double before = client->systemInfo.ppqPosition;

    // A position that is not a number voids the whole time record, so the tempo and cycle end set
    // beside it are not used in this block either.
    host.timeInfo.ppqPos = std::numeric_limits<double>::quiet_NaN();
    host.timeInfo.tempo = std::numeric_limits<double>::infinity();
    host.timeInfo.cycleEndPos = 1e300;
    block.process(*client);
    EXPECT_EQ(client->systemInfo.ppqPosition, before); // no record: no advance
    EXPECT_EQ(client->systemInfo.tempo, 120.0);

    host.timeInfo.ppqPos = 1.0;
    block.process(*client);
    // With a valid position the record counts again, and a finite cycle end too large for the
    // integer is held at its maximum. The infinite tempo is still skipped on its own.
    EXPECT_EQ(client->systemInfo.cycleEnd, std::numeric_limits<int32_t>::max());
    host.timeInfo.cycleEndPos = -std::numeric_limits<double>::infinity();
    block.process(*client);
    // An infinite cycle end is ignored rather than held to the minimum, so the previous value
    // stays.
    EXPECT_EQ(client->systemInfo.cycleEnd, std::numeric_limits<int32_t>::max());
    host.timeInfo.cycleEndPos = std::numeric_limits<double>::quiet_NaN();
    host.timeInfo.tempo = std::numeric_limits<double>::quiet_NaN();
    block.process(*client);
    EXPECT_EQ(client->systemInfo.tempo, 120.0);
}

TEST_F(ProcessTest, PreRollWholeBlockBeforeZeroPassesThrough)
{
    // Half a beat is 11025 frames, so all 512 frames lie before zero and the engine is not called.
    host.timeInfo.ppqPos = -0.5;
    StereoBlock block(512, 0.3f);
    block.process(*client);
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_EQ(block.outL, block.inL);
    EXPECT_EQ(block.outR, block.inR);
}

TEST_F(ProcessTest, PreRollCrossingZeroStartsAtTheCrossingFrame)
{
    // 0.01 beats are 220.5 frames, cut down to 220. Those frames pass the input through, and the
    // engine gets the remaining 292 starting at exactly 0.0.
    host.timeInfo.ppqPos = -0.01;
    engine->render = silence;
    StereoBlock block(512, 0.3f);
    block.process(*client);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].frames, 512 - 220);
    EXPECT_EQ(engine->calls[0].position, 0.0);
    for (int i = 0; i < 220; ++i)
        ASSERT_EQ(block.outL[i], 0.3f) << i;
    for (int i = 220; i < 512; ++i)
        ASSERT_EQ(block.outL[i], 0.0f) << i;
}

TEST_F(ProcessTest, TransportEdgesRestartAndStopTheLanes)
{
    StereoBlock block(64);
    block.process(*client); // starts playing
    EXPECT_EQ(engine->restarts, 1);
    block.process(*client);
    // A restart belongs to the change from stopped to playing, so a second playing block must not
    // add one.
    EXPECT_EQ(engine->restarts, 1);
    host.timeInfo.flags = 0;
    block.process(*client);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(client->systemInfo.playing, 0.0f);
}

TEST(ProcessEvents, SubBlocksEndAtEventOffsets)
{
    KvFakeHost host;
    ScriptedEventClient client;
    SpyEngine* engine = installSpyEngine(client);
    // Each delta counts from the event before it: 100 and then 50 more put the events at frames
    // 100 and 150, which leaves 512 - 150 = 362 for the last piece.
    client.pendingDeltas = {100, 50};
    StereoBlock block(512);
    block.process(client);
    ASSERT_EQ(engine->calls.size(), 3u);
    EXPECT_EQ(engine->calls[0].frames, 100);
    EXPECT_EQ(engine->calls[1].frames, 50);
    EXPECT_EQ(engine->calls[2].frames, 362);
    EXPECT_EQ(client.executedAt, (std::vector<int32_t>{100, 150}));
}

TEST(ProcessEvents, DueEventsRunBeforeTheFirstSubBlock)
{
    KvFakeHost host;
    ScriptedEventClient client;
    SpyEngine* engine = installSpyEngine(client);
    client.pendingDeltas = {0, 0, 10};
    StereoBlock block(64);
    block.process(client);
    EXPECT_EQ(client.executedAt, (std::vector<int32_t>{0, 0, 10}));
    // The two events at frame 0 cause no empty engine calls. The block is cut once, into 10 and 54
    // frames.
    ASSERT_EQ(engine->calls.size(), 2u);
    EXPECT_EQ(engine->calls[0].frames, 10);
}

TEST_F(ProcessTest, OversizeBlockRunsInSlicesWithoutGrowing)
{
    client->setBlockSize(1024);
    StereoBlock block(3000, 0.5f);
    block.process(*client);
    EXPECT_EQ(engine->totalFrames(), 3000);
    for (const auto& call : engine->calls)
        EXPECT_LE(call.frames, client->preparedFrames());
    // Still the size prepared for 1024 frames: the 3000-frame block was cut up instead of making
    // the buffer larger on the audio path.
    EXPECT_EQ(client->workLeft.capacity, 1048);
    EXPECT_EQ(client->systemInfo.blockSize, 1024);
    EXPECT_EQ(block.outL, block.inL); // no lanes: the wet signal is the dry one
}

// Cutting a long block must be inaudible. One client gets 4096 frames at once and another gets the
// same input as four host blocks of 1024, and their outputs must match.
TEST(ProcessSlicing, OneLongBlockEqualsPreparedSizeBlocks)
{
    // A stateful engine whose output depends on the song position and its own history.
    auto render = [](KvUniClient& client, SpyEngine& engine)
    {
        engine.render = [&client, state = 0.0f](float* l, float* r, int32_t n) mutable
        {
            // The position is read once per engine call and added to all its samples, so the runs
            // agree only if the slices start at the same frames and the client moves the position
            // on between them.
            const auto position = static_cast<float>(client.systemInfo.ppqPosition);
            for (int32_t i = 0; i < n; ++i)
            {
                // History runs across calls, so a slice that was skipped, repeated or out of order
                // would show in the samples after it.
                state = 0.5f * state + l[i];
                l[i] = state + position;
                r[i] = -state;
            }
        };
    };
    std::vector<float> input(4096);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.01f * static_cast<float>(i));

    KvFakeHost host;
    host.timeInfo.flags = timeInfoPlaying;
    std::vector<float> whole, pieces;
    {
        KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
        render(client, *installSpyEngine(client));
        client.setBlockSize(1024);
        StereoBlock block(4096);
        block.inL = block.inR = input;
        host.timeInfo.ppqPos = 0.0;
        block.process(client);
        whole = block.outL;
    }
    {
        KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
        render(client, *installSpyEngine(client));
        client.setBlockSize(1024);
        for (int32_t k = 0; k < 4; ++k)
        {
            StereoBlock block(1024);
            std::copy(input.begin() + k * 1024, input.begin() + (k + 1) * 1024, block.inL.begin());
            block.inR = block.inL;
            // The song position a host would report for piece k, for example 1024 / 22050 or about
            // 0.0464 beats for k = 1. The single long block gets only the starting 0.0 and must
            // work out the rest.
            host.timeInfo.ppqPos = k * 1024 / 22050.0;
            block.process(client);
            pieces.insert(pieces.end(), block.outL.begin(), block.outL.end());
        }
    }
    ASSERT_EQ(whole.size(), pieces.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(whole[i], pieces[i], 1e-6f) << i;
}

TEST_F(ProcessTest, InPlaceBuffersWork)
{
    StereoBlock block(128, 0.0f);
    for (int i = 0; i < 128; ++i)
        block.outL[i] = block.outR[i] = 0.01f * i;
    float* buffers[2] = {block.outL.data(), block.outR.data()};
    // Input and output are the same memory, so the client must not write an output before it has
    // taken the input. Frame 100 carries 0.01 * 100 = 1.0 through unchanged.
    client->processReplacing(buffers, buffers, 128);
    EXPECT_FLOAT_EQ(block.outL[100], 1.0f);
}

TEST_F(ProcessTest, MissingInputsGiveSilenceOrTheLeftChannel)
{
    StereoBlock block(64, 0.2f);
    float* monoInput[2] = {block.inL.data(), nullptr};
    client->processReplacing(monoInput, block.outputs(), 64);
    EXPECT_EQ(block.outR, block.inL);
    // The outputs still hold 0.2 from the call before, so the zeros prove that they are written
    // and not merely left alone.
    client->processReplacing(nullptr, block.outputs(), 64);
    EXPECT_EQ(block.outL, std::vector<float>(64, 0.0f));
    client->processReplacing(block.inputs(), nullptr, 64); // nothing to write: no crash
}

TEST_F(ProcessTest, BypassCrossfadeShapeAndLength)
{
    // The fade lasts 480 frames at this rate, or 10 ms. Frame k carries a dry share of k / 480, so
    // it starts fully processed at frame 0 and is exactly dry from frame 480.
    client->setSampleRate(48000.0f);
    engine->render = silence; // processed signal 0, dry signal 1
    client->setBypass(true);
    StereoBlock block(512, 1.0f);
    block.process(*client);
    for (int k = 0; k < 480; ++k)
        ASSERT_NEAR(block.outL[k], k / 480.0f, 1e-6f) << k;
    for (int k = 480; k < 512; ++k)
        ASSERT_EQ(block.outL[k], 1.0f) << k;
    block.process(*client);
    EXPECT_EQ(block.outL, std::vector<float>(512, 1.0f));
    EXPECT_EQ(block.outR, std::vector<float>(512, 1.0f));
}

TEST_F(ProcessTest, BypassOffDuringFadeFinishesFadeThenReturns)
{
    client->setSampleRate(48000.0f);
    engine->render = silence;
    client->setBypass(true);
    StereoBlock first(256, 1.0f);
    first.process(*client);
    EXPECT_NEAR(first.outL[255], 255 / 480.0f, 1e-6f);

    // Reversing in mid-fade would make the level jump, so the running fade is completed first.
    client->setBypass(false); // the fade to dry carries on
    StereoBlock second(256, 1.0f);
    second.process(*client);
    EXPECT_NEAR(second.outL[0], 256 / 480.0f, 1e-6f);
    EXPECT_NEAR(second.outL[223], 479 / 480.0f, 1e-6f);
    // The first block used 256 of the 480 frames, so the fade ends after 224 more. The rest of
    // this block stays dry, and the way back starts only with the next block.
    EXPECT_EQ(second.outL[224], 1.0f);
    EXPECT_EQ(second.outL[255], 1.0f);

    StereoBlock third(256, 1.0f); // then back to processed
    third.process(*client);
    for (int k = 0; k < 256; ++k)
        ASSERT_NEAR(third.outL[k], 1.0f - k / 480.0f, 1e-6f) << k;
}

TEST_F(ProcessTest, PluginMixerBlendsDryAndWet)
{
    engine->render = silence;
    client->mixer.setMix(0.0f); // fully dry after a 32-sample glide
    StereoBlock block(96, 1.0f);
    block.process(*client);
    EXPECT_EQ(block.outL[0], 0.0f);
    EXPECT_GT(block.outL[16], 0.0f);
    EXPECT_LT(block.outL[16], 1.0f);
    for (int k = 32; k < 96; ++k)
        ASSERT_EQ(block.outL[k], 1.0f) << k;
}

TEST_F(ProcessTest, FlushToZeroInsideAndCallersControlWordRestored)
{
    const unsigned int original = _mm_getcsr();
    StereoBlock block(64);
    // Two caller settings, both with flush-to-zero and denormals-are-zero off and the second with
    // another rounding mode, so restoring a fixed default word would fail.
    for (unsigned int callerWord : {original & ~0x8040u, (original & ~0x8040u) | 0x6000u})
    {
        _mm_setcsr(callerWord);
        block.process(*client);
        const unsigned int after = _mm_getcsr();
        // The test's own word goes back before the checks run, so they do not work under the
        // altered rounding.
        _mm_setcsr(original);
        EXPECT_EQ(after, callerWord);
        ASSERT_FALSE(engine->calls.empty());
        EXPECT_TRUE(engine->calls.back().flushToZero);
    }
}

TEST_F(ProcessTest, PeaksReadEveryFourthSampleOfTheLastSubBlock)
{
    engine->render = [](float* l, float* r, int32_t n)
    {
        silence(l, r, n);
        // Frame 1 lies between the frames that are read (0, 4, 8 and so on), so this louder sample
        // must not show. The left peak is the magnitude at frame 4.
        l[1] = 0.9f;
        l[4] = -0.5f;
        r[8] = 0.25f;
    };
    StereoBlock block(64);
    block.process(*client);
    EXPECT_EQ(client->peakLeft, 0.5f);
    EXPECT_EQ(client->peakRight, 0.25f);
}

TEST_F(ProcessTest, InternalClockFrozenWhileStoppedAndRestartedByRequest)
{
    // Takes the client off the host's transport. The host record still says playing, yet the
    // engine must see a stopped clock.
    client->hostSync = 0.0f;
    client->internalPpq = 3.5;
    StereoBlock block(256);
    for (int i = 0; i < 10; ++i)
        block.process(*client);
    for (const auto& call : engine->calls)
    {
        ASSERT_EQ(call.playing, 0.0f);
        ASSERT_EQ(call.position, 3.5);
    }

    client->setInternalClockRunning(true); // posted from this (UI) thread
    // The call only leaves a request; the next processed block takes it up.
    EXPECT_EQ(client->internalClockRunning, 0);
    engine->calls.clear();
    block.process(*client);
    EXPECT_EQ(engine->restarts, 1);
    ASSERT_FALSE(engine->calls.empty());
    // Starting goes back to the beginning and does not resume from 3.5.
    EXPECT_EQ(engine->calls[0].position, 0.0);
    EXPECT_EQ(engine->calls[0].playing, 1.0f);
    EXPECT_DOUBLE_EQ(client->internalPpq, 256.0 / 22050.0);

    client->setInternalClockRunning(false);
    block.process(*client);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(client->internalClockRunning, 0);
}

TEST_F(ProcessTest, InternalClockRequestIgnoredWhileFollowingTheHost)
{
    client->setInternalClockRunning(true);
    StereoBlock block(64);
    block.process(*client);
    EXPECT_EQ(client->internalClockRunning, 0);
}

// Host input that is not finite becomes 0, and finite input beyond +36 dBFS is held there,
// before the lanes, the dry path and the bypass see it; every other sample passes
// untouched, whatever path the block takes.
TEST_F(ProcessTest, InputIsFiniteAndWithin36dBFSOnEveryPath)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // What the host sends and what comes through.
    const float sent[][2] = {{nan, 0.0f},     {inf, 0.0f},    {-inf, 0.0f},     {1e30f, 64.0f},
                             {-1e3f, -64.0f}, {64.5f, 64.0f}, {-64.0f, -64.0f}, {63.99f, 63.99f},
                             {-1.5f, -1.5f},  {2.0f, 2.0f},   {0.001f, 0.001f}, {-0.25f, -0.25f},
                             {64.0f, 64.0f},  {-inf, 0.0f},   {-0.0f, -0.0f},   {-64.5f, -64.0f}};
    constexpr int kinds = int(std::size(sent));
    std::vector<float> seenByLanes;
    // Records the left channel without changing it, so wet and dry stay equal and the fade into
    // bypass cannot disturb the expected values.
    engine->render = [&](float* left, float*, int32_t frames)
    { seenByLanes.insert(seenByLanes.end(), left, left + frames); };
    for (int path = 0; path < 3; ++path)
    {
        SCOPED_TRACE(path == 0 ? "lanes" : path == 1 ? "bypassed" : "held out by a writer");
        client->setBypass(path == 1);
        if (path == 2) client->handOver.blockProcessing.store(1);
        StereoBlock block(96, 0.0f);
        for (int i = 0; i < 96; ++i)
        {
            block.inL[i] = sent[i % kinds][0];
            // The right channel runs five entries ahead, so the two sides of a frame carry
            // different cases: frame 0 has NaN on the left and 64.5 on the right.
            block.inR[i] = sent[(i + 5) % kinds][0];
        }
        seenByLanes.clear();
        for (int k = 0; k < 4; ++k)
            client->processReplacing(block.inputs(), block.outputs(), 96);
        for (int i = 0; i < 96; ++i)
        {
            EXPECT_EQ(block.outL[i], sent[i % kinds][1]) << i;
            EXPECT_EQ(block.outR[i], sent[(i + 5) % kinds][1]) << i;
        }
        for (float x : seenByLanes)
            EXPECT_TRUE(std::isfinite(x) && std::fabs(x) <= 64.0f) << x;
        // Lowered before the next pass and before the fixture is torn down, so the client is not
        // left held out.
        client->handOver.blockProcessing.store(0);
    }
}

TEST(InternalClock, AStateLoadNeverStartsIt)
{
    // A session opens silent, even one saved while the internal clock ran.
    KvTempHome home;
    KvFakeHost host;
    host.timeInfo.flags = timeInfoPlaying;
    const auto make = []
    { return std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit); };
    auto first = make();
    first->hostSync = 0.0f;
    StereoBlock block(256);
    first->setInternalClockRunning(true);
    for (int i = 0; i < 4; ++i)
        block.process(*first);
    ASSERT_GT(first->internalPpq, 0.0) << "the clock ran";
    void* data = nullptr;
    const int32_t bytes = first->getChunk(&data, false);
    ASSERT_GT(bytes, 0);
    // A copy of the bytes, so the load below does not depend on the pointer that getChunk handed
    // out.
    std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);

    // A fresh instance, as a DAW opens a session: the state is loaded and the blocks come.
    auto second = make();
    second->hostSync = 0.0f;
    block.process(*second);
    ASSERT_EQ(second->setChunk(saved.data(), bytes, false), 1);
    // Start requests are taken up by a block, so one must run after the load before the position
    // is noted. If the load had asked for a start, the eight blocks that follow would move it.
    block.process(*second);
    const double at = second->internalPpq;
    for (int i = 0; i < 8; ++i)
        block.process(*second);
    EXPECT_EQ(second->internalPpq, at);
    EXPECT_EQ(second->internalClockRunning, 0);
}
