/*
 * Runs the pattern engine and single lane slots on constant input and checks when things happen,
 * to the sample. Spy units stand in the lanes and log their calls with the sample position, while
 * Driver advances the song position block by block and collects the output. The StepClock tests
 * compare those logs and that output with step times worked out by hand, mostly from a 1/16 step
 * of 5512.5 samples (44100 Hz, 120 BPM). Most LaneSlot tests leave the engine's clock out and call
 * a slot's process directly, passing the playing zone or null.
 */
#include "core/edit/PtGuiHelper.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int spyLane = 3;    // no tail, with the lane mixer
constexpr int delayLane = 11; // tail, no lane mixer

// The middle of slot index among eleven, (index + 0.5) / 11, so rounding can't tip the value into
// a neighbouring rate: index 3 gives 0.31818.
float rateValue(int index)
{
    return float(index) * 0.09090909f + 0.04545455f;
}

/// Drives the engine as the core does: the song position at each block start follows
/// the samples processed, the transport runs, blocks of a fixed size.
struct Driver
{
    // The fixture is held by reference and must outlive the driver. Position and the collected
    // output carry on from one run to the next, so after a run of 1000 frames left[1000] is the
    // first sample of the following run.
    PtEngineFixture& f;
    long long position = 0;
    std::vector<float> left, right;

    explicit Driver(PtEngineFixture& fixture) : f(fixture) { f.context->playing = 1.0f; }

    void run(long long frames, int block, float input = 1.0f,
             const std::function<void(long long)>& afterBlock = nullptr)
    {
        std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
        for (long long done = 0; done < frames;)
        {
            // The last block is cut to what remains, so a run processes exactly the frames asked
            // for even when block doesn't divide them.
            const int n = int(std::min<long long>(block, frames - done));
            // The engine works in place, so the input has to be written afresh for each block or
            // the last output would be fed back in.
            std::fill(l.begin(), l.begin() + n, input);
            std::fill(r.begin(), r.begin() + n, input);
            // The song position must be set before the block and in beats: at 22050 samples a
            // beat, position 11025 is beat 0.5.
            f.context->ppqPosition = double(position) / f.context->samplesPerBeat;
            f.engine->processPatternBlock(l.data(), r.data(), n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            position += n;
            done += n;
            if (afterBlock) afterBlock(position);
        }
    }
};

// Positions of the logged calls named what, in call order; a negative index accepts calls for any
// index.
std::vector<long long> stamps(const PtSpyUnit& spy, const std::string& what, int index = -1)
{
    std::vector<long long> out;
    for (const auto& c : spy.calls)
        if (c.what == what && (index < 0 || c.index == index)) out.push_back(c.at);
    return out;
}

/// One-step zones on every step of the loop, so every step change starts a zone.
void zonePerStep(PtEngineFixture& f, int lane, int steps)
{
    for (int s = 0; s < steps; ++s)
        f.addZone(0, lane, s, s);
}
} // namespace

TEST(StepClock, SwingSetsTheStepLengths)
{
    struct Case
    {
        float swing;
        int32_t even, odd;
        std::vector<long long> starts; // first sample of steps 1..4
    };
    // Full swing moves half a step from the odd step to the even one: 1.5 * 5512.5 = 8268.75 and
    // 0.5 * 5512.5 = 2756.25, cut to whole samples. A step starts at the first whole sample at or
    // after its exact time, so step 3 with swing starts at 11025 + 8268.75 = 19293.75, which gives
    // 19294. Even steps start at the same time with or without swing.
    const Case cases[] = {
        {0.0f, 5512, 5512, {5513, 11025, 16538, 22050}},
        {1.0f, 8268, 2756, {8269, 11025, 19294, 22050}},
    };
    for (const auto& c : cases)
    {
        PtEngineFixture f;
        f.engine->setPatternResolution(rateValue(3)); // 1/16 at 120 BPM: 5512.5 samples
        f.engine->swing = c.swing;
        Driver d(f);
        std::vector<long long> starts;
        int32_t seen = -1;
        // Blocks of one sample show a step change on the very sample it happens. The run ends
        // after step 4 begins at 22050 and before step 5.
        d.run(23000, 1, 1.0f,
              [&](long long pos)
              {
                  (void)pos;
                  if (f.engine->currentStep != seen)
                  {
                      seen = f.engine->currentStep;
                      // Position has already moved past the block when the callback runs, so the
                      // sample just processed is one earlier.
                      if (seen > 0) starts.push_back(d.position - 1);
                      EXPECT_EQ(f.engine->stepSamples, seen % 2 ? c.odd : c.even) << seen;
                      // The phase moves on once per 32-sample control interval, and one step is a
                      // phase of 1.
                      EXPECT_DOUBLE_EQ(f.engine->phaseIncrement, 32.0 / f.engine->stepSamples);
                  }
              });
        EXPECT_EQ(starts, c.starts) << "swing " << c.swing;
    }
}

TEST(StepClock, BlockEndingInTheSwingDelayKeepsTheEvenStep)
{
    PtEngineFixture f;
    f.engine->setPatternResolution(rateValue(3));
    f.engine->swing = 1.0f;
    Driver d(f);
    // 6000 samples are 1.09 steps, which a clock without swing would already call step 1. The
    // second run ends at 9000, or 1.63 steps, past the swung start at 1.5.
    d.run(6000, 6000); // past 1.0 step (5512.5) but before 1.5 steps
    EXPECT_EQ(f.engine->currentStep, 0);
    d.run(3000, 3000);
    EXPECT_EQ(f.engine->currentStep, 1);
}

TEST(StepClock, StepStartsDoNotDependOnTheHostBlockSize)
{
    for (float swing : {0.0f, 0.37f, 1.0f})
        for (int rate : {3, 4})
        {
            std::vector<long long> reference;
            // Block size 1 comes first and sets the reference. Sizes such as 7 and 441 don't line
            // up with the 32-sample interval, and 4096 is longer than a step at either rate
            // (3307.5 and 1653.75 samples), so one block can hold several step starts.
            for (int block : {1, 7, 32, 100, 441, 512, 4096})
            {
                PtEngineFixture f;
                f.context->applyTempo(200.0);
                f.engine->setPatternResolution(rateValue(rate));
                f.engine->swing = swing;
                zonePerStep(f, spyLane, 8);
                f.spy(spyLane).calls.clear();
                Driver d(f);
                d.run(8 * 3 * 1700, block);
                const auto starts = stamps(f.spy(spyLane), "startZone");
                if (reference.empty())
                {
                    reference = starts;
                    // No step is skipped: every one-step zone starts once per loop.
                    const double stepsRun = 8 * 3 * 1700 / f.context->samplesPerStep;
                    EXPECT_GE(double(starts.size()), std::floor(stepsRun)) << swing << rate;
                }
                EXPECT_EQ(starts, reference)
                    << "swing " << swing << " rate " << rate << " block " << block;
            }
        }
}

TEST(StepClock, ModulationEveryControlIntervalFromTheZoneStart)
{
    // Neither size is a multiple of 32, so the count towards the next control interval has to
    // carry over from block to block.
    for (int block : {100, 441})
    {
        PtEngineFixture f;
        f.engine->setPatternResolution(rateValue(3));
        PtZone& z = f.addZone(0, spyLane, 1, 2);
        z.params[0].type = uint8_t(ModulationType::LfoTriangular);
        z.params[1].type = uint8_t(ModulationType::RawValue);
        f.spy(spyLane).calls.clear();
        Driver d(f);
        d.run(4 * 5513, block);
        const PtSpyUnit& spy = f.spy(spyLane);
        const auto start = stamps(spy, "setActive", 1);
        ASSERT_EQ(start.size(), 1u);
        const auto modulated = stamps(spy, "setParameter", 0);
        const auto targets = stamps(spy, "updateTargets");
        // The zone covers steps 1 and 2, samples 5513 to 16537: 11025 samples, or 344 full
        // intervals.
        const long long zoneSamples = 2 * 5512 + 1;
        ASSERT_GE(targets.size(), size_t(zoneSamples / 32));
        // The grid also runs on through the step change inside the zone, 5512 samples after its
        // start, which is not a multiple of 32. Restarting the count at each step would break the
        // spacing here.
        for (size_t k = 0; k < targets.size(); ++k)
            EXPECT_EQ(targets[k], start[0] + 32 * static_cast<long long>(k + 1))
                << block << " " << k;
        // Zone start, then one value per interval.
        ASSERT_EQ(modulated.size(), targets.size() + 1);
        for (size_t k = 1; k < modulated.size(); ++k)
            EXPECT_EQ(modulated[k], targets[k - 1]);
        EXPECT_EQ(stamps(spy, "setParameter", 1).size(), 1u) << "raw values only at zone start";
    }
}

TEST(StepClock, TransportStopEndsZonesAndFadesToDry)
{
    PtEngineFixture f;
    f.engine->setPatternResolution(rateValue(3));
    PtZone& z = f.addZone(0, spyLane, 0, 7);
    z.params[0].value = 0.0f; // the spy's output: silence
    Driver d(f);
    d.run(1000, 64);
    EXPECT_EQ(d.left.back(), 0.0f);
    // Clearing the log leaves just the calls that the stop causes.
    f.spy(spyLane).calls.clear();
    f.context->playing = 0.0f;
    d.run(4000, 64);
    EXPECT_EQ(f.engine->currentStep, -1);
    EXPECT_EQ(f.engine->playingZone[spyLane], nullptr);
    EXPECT_EQ(stamps(f.spy(spyLane), "setActive", 0).size(), 1u);
    // A unit jump from silence to the dry input blends over about 1763 samples.
    EXPECT_GT(d.left[1000], 0.0f);
    // Sample 1000 is the first one after the stop, so these two lines bracket the end of the fade:
    // still blending after 1700 samples, exactly dry by 1800.
    EXPECT_LT(d.left[1000 + 1700], 1.0f);
    EXPECT_EQ(d.left[1000 + 1800], 1.0f);
    EXPECT_EQ(f.engine->laneSlots[spyLane]->mode, PtLaneSlot::idleMode);

    for (int lane = 0; lane < 14; ++lane)
        f.spy(lane).calls.clear();
    // Stopping all lanes switches every unit off once, including lanes that are already idle.
    f.engine->stopAllLanes();
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_EQ(stamps(f.spy(lane), "setActive", 0).size(), 1u) << lane;
}

TEST(StepClock, BackToBackZonesDoNotReturnToDry)
{
    struct Case
    {
        int secondStart;
        size_t offsBetween;
    };
    // A second zone at step 2 follows the first directly, so the unit must not be switched off
    // between them. Starting at step 3 leaves step 2 empty, and one switch-off is due.
    for (const Case c : {Case{2, 0}, Case{3, 1}})
    {
        PtEngineFixture f;
        f.engine->setPatternResolution(rateValue(3));
        f.addZone(0, spyLane, 0, 1);
        f.addZone(0, spyLane, c.secondStart, c.secondStart + 1);
        f.spy(spyLane).calls.clear();
        Driver d(f);
        d.run(4 * 5513 + 10, 64);
        const auto& calls = f.spy(spyLane).calls;
        size_t offs = 0;
        int starts = 0;
        for (const auto& call : calls)
        {
            if (call.what == "setActive" && call.index == 1) ++starts;
            // Counting while starts is 1 limits this to the gap. In the first case the second zone
            // also ends within the run, at sample 22050, and that switch-off must not count.
            if (call.what == "setActive" && call.index == 0 && starts == 1) ++offs;
        }
        EXPECT_EQ(starts, 2);
        EXPECT_EQ(offs, c.offsBetween) << c.secondStart;
    }
}

TEST(StepClock, TailLanesRunBetweenZonesOthersDoNot)
{
    PtEngineFixture f;
    Driver d(f);
    d.run(640, 64);
    // No zone exists, so the tail lane gets its whole block in one call: 640 / 64 = 10.
    EXPECT_EQ(f.spy(delayLane).processCalls, 10);
    EXPECT_EQ(f.spy(spyLane).processCalls, 0);
}

TEST(StepClock, ZonesRestartAtTheLoopWrap)
{
    // A zone over the whole loop starts afresh at every wrap; one that spans the wrap
    // point without starting at the loop start only restarts its unit, and its Random
    // records draw new seeds.
    struct Case
    {
        int loopStart;
        int activations;
    };
    for (const Case c : {Case{0, 3}, Case{2, 1}})
    {
        PtEngineFixture f;
        f.engine->setPatternResolution(rateValue(4)); // 1/32: 2756.25 samples
        f.engine->loopStart[0] = c.loopStart;
        PtZone& z = f.addZone(0, spyLane, 0, 7);
        z.params[2].type = uint8_t(ModulationType::Random);
        f.spy(spyLane).calls.clear();
        Driver d(f);
        std::vector<int32_t> seeds;
        int32_t seen = -1;
        const long long loopSamples = (8 - c.loopStart) * 2757;
        // The run stops about one step short of three full loops, so the loop start is passed
        // three times and a fourth pass can't begin.
        d.run(3 * loopSamples - 3000, 32, 1.0f,
              [&](long long)
              {
                  if (f.engine->currentStep != seen)
                  {
                      seen = f.engine->currentStep;
                      // Each pass notes the seed in force after the first block of the loop's
                      // first step, which is after the wrap has redrawn it.
                      if (seen == c.loopStart) seeds.push_back(z.params[2].startSeed);
                  }
              });
        // Switching the unit on and restarting it are separate calls. With the loop starting at
        // step 2 the zone stays active across the wraps, so there is one activation but still
        // three restarts.
        EXPECT_EQ(stamps(f.spy(spyLane), "setActive", 1).size(), size_t(c.activations));
        EXPECT_EQ(stamps(f.spy(spyLane), "startZone").size(), 3u);
        ASSERT_EQ(seeds.size(), 3u);
        EXPECT_NE(seeds[0], seeds[1]);
        EXPECT_NE(seeds[1], seeds[2]);
    }
}

TEST(StepClock, LaneOrderAndOnOff)
{
    PtEngineFixture f;
    // This flag is static and shared by all spies, so it has to be set back at the end or later
    // tests would run with it off.
    PtSpyUnit::multiply = false;
    f.addZone(0, 0, 0, 7);
    f.addZone(0, spyLane, 0, 7);
    f.engine->laneOn[spyLane] = 0.0f;
    Driver d(f);
    d.run(256, 64);
    EXPECT_GT(f.spy(0).processCalls, 0);
    EXPECT_EQ(f.spy(spyLane).processCalls, 0) << "a lane switched off plays no zone";
    PtSpyUnit::multiply = true;
}

TEST(StepClock, EmptyPiecesTouchNoLane)
{
    PtEngineFixture f;
    f.addZone(0, spyLane, 0, 7);
    Driver d(f);
    d.run(64, 64);
    PtLaneSlot& slot = *f.engine->laneSlots[spyLane];
    const float held = slot.heldLeft;
    const long long calls = f.spy(spyLane).processCalls;
    // With zero frames the null buffers must not be read, and the output the slot holds for a
    // later fade must stay as it was.
    f.engine->processStepAndLanes(nullptr, nullptr, 0, 0);
    f.engine->processPatternBlock(nullptr, nullptr, 0);
    EXPECT_EQ(slot.heldLeft, held);
    EXPECT_EQ(f.spy(spyLane).processCalls, calls);
}

TEST(StepClock, DamagedLoopAndMovedZonesStayInRange)
{
    PtEngineFixture f;
    f.engine->loopStart[0] = 5;
    f.engine->loopEnd[0] = 5; // shorter than a step: one step
    PtZone& z = f.addZone(0, spyLane, 5, 5);
    z.params[0].type = uint8_t(ModulationType::Stepsequencer);
    Driver d(f);
    d.run(30000, 512);
    EXPECT_EQ(f.engine->currentStep, 5);
    // The editor moves the zone under the playing lane.
    z.start = 0;
    // Both the new start and an end beyond the 32-step loop take effect without the engine being
    // told. Step sequencer values are looked up relative to the zone's start, so the move also
    // shifts that lookup. This last run is only asked to finish.
    z.end = 40;
    f.engine->loopStart[0] = 0;
    f.engine->loopEnd[0] = 32;
    d.run(30000, 512);
    SUCCEED();
}

TEST(LaneSlot, ZoneEndFade)
{
    struct Case
    {
        float wetGain; // the spy's output for an input of 1.0
        float laneMix;
        int blended;    // samples of the fade differing from the dry input
        float firstOut; // first sample after the zone
    };
    // From silence the fade climbs by about 1/1764 a sample, so 1763 samples differ from 1.0
    // before it arrives. From 0.999 it takes a single sample halfway, 0.9995. The fade's length
    // thus depends on the size of the jump.
    const Case cases[] = {
        {0.0f, 1.0f, 1763, 1.0f / 1764.0001f},
        {0.999f, 1.0f, 1, 0.9995f},
        {0.0f, 0.0f, 0, 1.0f}, // the lane mixer was dry: nothing to fade
    };
    for (const auto& c : cases)
        for (int block : {4000, 100})
        {
            PtEngineFixture f;
            PtLaneSlot slot;
            PtSpyUnit unit(spyLane, f.context.get());
            slot.effect = &unit;
            slot.laneMix = c.laneMix;
            // The qualified call goes straight to the base class and bypasses any override in the
            // spy.
            unit.KvEffect::setParameter(0, c.wetGain);
            unit.setActive(true);
            PtZone zone;
            std::vector<float> l(4000, 1.0f), r(4000, 1.0f);
            // Playing the zone first gives the slot a last output to fade from. The buffers are
            // then refilled with dry input, and the null zone in the next calls starts the fade,
            // which with blocks of 100 has to carry on across many of them.
            slot.process(l.data(), r.data(), 128, &zone);
            std::fill(l.begin(), l.end(), 1.0f);
            std::fill(r.begin(), r.end(), 1.0f);
            for (int done = 0; done < 4000; done += block)
                slot.process(l.data() + done, r.data() + done, block, nullptr);
            int blended = 0;
            for (float v : l)
                blended += v != 1.0f ? 1 : 0;
            EXPECT_NEAR(blended, c.blended, c.blended > 1 ? 1 : 0) << c.wetGain << " " << block;
            EXPECT_NEAR(l[0], c.firstOut, 1e-6f) << c.wetGain << " " << block;
            EXPECT_EQ(slot.activeZone, nullptr);
            EXPECT_EQ(slot.mode, PtLaneSlot::idleMode);
        }
}

TEST(LaneSlot, EnvelopeFollowerReadsEverySecondSample)
{
    PtEngineFixture f;
    // With blocks of 31 the stream's even samples fall on odd buffer indices in every other block,
    // so the slot has to keep the parity from one call to the next.
    for (int block : {31, 4096})
    {
        PtLaneSlot slot;
        PtSpyUnit unit(spyLane, f.context.get());
        slot.effect = &unit;
        PtZone zone;
        zone.params[2].type = uint8_t(ModulationType::EnvelopeFollower);
        slot.followers[2].attack = 0.5;
        slot.followers[2].release = 0.5;
        slot.startZone(44100.0, &zone);
        // Odd samples are loud, even ones silent: only the even ones are read.
        std::vector<float> l(4096), r(4096);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = i % 2 ? 1.0f : 0.0f;
        for (int done = 0; done < 4096; done += block)
            slot.process(l.data() + done, r.data() + done, std::min(block, 4096 - done), &zone);
        EXPECT_EQ(slot.followers[2].level, 0.0) << block;
    }
}

TEST(LaneSlot, AnAttackTurnedWhileTheZonePlaysIsHeardFromTheNextBlock)
{
    PtEngineFixture f;
    PtLaneSlot slot;
    PtSpyUnit unit(spyLane, f.context.get());
    slot.effect = &unit;
    PtZone zone;
    PtParameterData& record = zone.params[2];
    record.type = uint8_t(ModulationType::EnvelopeFollower);
    record.attackCoef = 0.99999; // seconds to rise
    record.releaseCoef = 0.99999;
    slot.startZone(44100.0, &zone);
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    slot.process(l.data(), r.data(), 64, &zone);
    // Half of the 64 samples are read. With a coefficient of 0.99999, 32 reads lift the level to
    // about 0.0003; with 0.5 they close all but 2^-32 of the gap. The second result is possible
    // only if process takes the coefficient from the record again after startZone.
    EXPECT_LT(slot.followers[2].level, 0.01);
    // What the modulation panel writes when the attack knob turns: the record only.
    record.attackCoef = 0.5;
    std::fill(l.begin(), l.end(), 1.0f);
    slot.process(l.data(), r.data(), 64, &zone);
    EXPECT_GT(slot.followers[2].level, 0.99);
}

TEST(StepClock, SelectedRandomRecordAsksForARedraw)
{
    // The Random record is number 2, so choosing 3 shows that a selection elsewhere in the same
    // lane asks for nothing.
    for (int selected : {2, 3})
    {
        PtEngineFixture f;
        PtGuiHelper edit;
        edit.selectedLane = spyLane;
        edit.laneSubParameter[spyLane] = selected;
        f.engine->editContext = &edit;
        PtZone& z = f.addZone(0, spyLane, 0, 3);
        z.params[2].type = uint8_t(ModulationType::Random);
        Driver d(f);
        d.run(64, 64);
        EXPECT_EQ(z.refreshFlag, selected == 2 ? 1 : 0) << selected;
        // The helper is destroyed before the fixture, so the engine has to let go of the pointer
        // first.
        f.engine->editContext = nullptr;
    }
}

TEST(StepClock, ZoneStartAndStepValuesByType)
{
    PtEngineFixture f;
    f.engine->setPatternResolution(rateValue(3));
    PtZone& z = f.addZone(0, spyLane, 1, 4);
    PtParameterData& seq = z.params[0];
    seq.type = uint8_t(ModulationType::Stepsequencer);
    for (int i = 0; i < 4; ++i)
        seq.steps[i] = 0.1f * float(i + 1);
    PtParameterData& attack = z.params[1];
    attack.type = uint8_t(ModulationType::AttackAndRelease);
    // An amount from -1 to 1 maps to a level from 0 to 1: (-0.5 + 1) / 2 = 0.25. The value of 0.9
    // differs from it, so a start from the wrong field would show.
    attack.amount = -0.5f; // start level 0.25
    attack.value = 0.9f;
    f.spy(spyLane).calls.clear();
    Driver d(f);
    d.run(4 * 5513 + 100, 256);

    // The step sequencer jumps to each step's value as the step begins.
    std::vector<float> atSteps;
    long long previous = -1;
    for (const auto& c : f.spy(spyLane).calls)
        if (c.what == "setParameter" && c.index == 0 && c.at / 5512 != previous)
        {
            previous = c.at / 5512;
            atSteps.push_back(c.value);
        }
    ASSERT_GE(atSteps.size(), 3u);
    EXPECT_FLOAT_EQ(atSteps[0], 0.1f);
    EXPECT_FLOAT_EQ(atSteps[1], 0.2f);
    EXPECT_FLOAT_EQ(atSteps[2], 0.3f);
    // Attack and Release starts from its start level.
    for (const auto& c : f.spy(spyLane).calls)
        if (c.what == "setParameter" && c.index == 1)
        {
            EXPECT_FLOAT_EQ(c.value, 0.25f);
            break;
        }
    // The zone runs from step 1 to step 4, and the record's to is 3, the distance between them.
    EXPECT_EQ(z.params[1].to, 3.0f);
}

TEST(StepClock, AppliedZoneRestartsAtTheNextStep)
{
    PtEngineFixture f;
    f.engine->setPatternResolution(rateValue(3));
    PtZone& z = f.addZone(0, spyLane, 0, 7);
    Driver d(f);
    d.run(1000, 100);
    // Applying a zone only leaves a request. The run goes on from sample 1000 to 6000 and crosses
    // the next step at 5513, where the lane restarts once and the request is cleared.
    f.engine->applyZoneToEffect(spyLane, &z);
    EXPECT_EQ(f.engine->zoneRestartRequest[spyLane], 1);
    f.spy(spyLane).calls.clear();
    d.run(5000, 100);
    EXPECT_EQ(stamps(f.spy(spyLane), "setActive", 1).size(), 1u);
    EXPECT_EQ(f.engine->zoneRestartRequest[spyLane], 0);
}

TEST(StepClock, LanesRunInEffectOrder)
{
    for (bool reversed : {false, true})
    {
        PtEngineFixture f;
        f.addZone(0, 0, 0, 7);
        f.addZone(0, spyLane, 0, 7);
        for (int k = 0; k < 14; ++k)
            f.engine->order[k] = reversed ? 13 - k : k;
        Driver d(f);
        d.run(64, 64);
        // A lower lastProcessOrder means the unit ran earlier, so reversing the order has to swap
        // lane 0 and the spy lane.
        const bool zeroFirst = f.spy(0).lastProcessOrder < f.spy(spyLane).lastProcessOrder;
        EXPECT_EQ(zeroFirst, !reversed);
    }
}
