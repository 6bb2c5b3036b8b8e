/*
 * Checks the timing values and lookup tables that effects read from their host object. Sample
 * rate, tempo, control interval and steps per beat are the inputs; each setter recomputes the
 * values derived from its input, so that samples per beat, ticks per beat and samples per step
 * stay in agreement. Refused inputs must leave the earlier values in place. The note and semitone
 * tables store a value and a difference per entry, which lets fractional positions be
 * interpolated.
 */
#include "core/effect/PtSystemInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// The info object keeps pointers to both lists, so they are declared before it and destroyed after
// it.
struct Context : ::testing::Test
{
    KvResetRegionList regions;
    KvEffectList effects;
    std::unique_ptr<PtSystemInfo> info =
        std::make_unique<PtSystemInfo>(&regions, &effects, nullptr);
};
} // namespace

TEST_F(Context, ConstructionDefaultsThenCoreControlInterval)
{
    EXPECT_EQ(info->controlInterval, 200.0f);
    EXPECT_EQ(info->controlIntervalInt, 200);
    EXPECT_FLOAT_EQ(info->controlFactor, 0.005f);
    // 120 BPM at 44100 Hz is 22050 samples per beat, and 22050 / 200 = 110.25 control ticks.
    EXPECT_DOUBLE_EQ(info->ticksPerBeat, 110.25);
    EXPECT_DOUBLE_EQ(info->samplesPerBeat, 22050.0);
    EXPECT_EQ(info->resetRegions, &regions);
    EXPECT_EQ(info->effects, &effects);

    info->setControlInterval(32);
    EXPECT_EQ(info->controlIntervalInt, 32);
    EXPECT_FLOAT_EQ(info->controlFactor, 0.03125f);
    // Only the tick-based values change with the interval: 22050 / 32 = 689.0625 ticks per beat,
    // while samples per beat stays as it was.
    EXPECT_DOUBLE_EQ(info->ticksPerBeat, 689.0625);
    EXPECT_FLOAT_EQ(info->ticksPerBeatF, 689.0625f);
    EXPECT_FLOAT_EQ(info->samplesPerMs, 44.1f);
    EXPECT_FLOAT_EQ(info->controlTicksPerMs, 1.378125f);
    EXPECT_FLOAT_EQ(info->rateFactor, 1.0f);
    // With one step per beat by default, a step is as long as a beat.
    EXPECT_DOUBLE_EQ(info->samplesPerStep, 22050.0);
    EXPECT_EQ(info->samplesPerStepInt, 22050);
}

TEST_F(Context, DerivedValuesAt48k)
{
    info->setControlInterval(32);
    ASSERT_TRUE(info->applySampleRate(48000.0));
    EXPECT_EQ(info->sampleRateInt, 48000);
    EXPECT_FLOAT_EQ(info->samplesPerMs, 48.0f);
    EXPECT_FLOAT_EQ(info->controlTicksPerMs, 1.5f);
    EXPECT_DOUBLE_EQ(info->samplesPerBeat, 24000.0);
    EXPECT_DOUBLE_EQ(info->ticksPerBeat, 750.0);
    // The factor is relative to 44100 Hz: 48000 / 44100 = 1.0884.
    EXPECT_NEAR(info->rateFactor, 1.0884354f, 1e-6f);
    EXPECT_NEAR(info->sampleRateOver2Pi, 7639.437f, 1e-3f);
    EXPECT_FLOAT_EQ(info->invSampleRate, 1.0f / 48000.0f);
    EXPECT_FLOAT_EQ(info->piInvSampleRate, 3.1415927f / 48000.0f);
    EXPECT_FLOAT_EQ(info->blockPeriod, 1024.0f / 48000.0f);
    EXPECT_FLOAT_EQ(info->blockPeriodAlt, 1024.0f / 48000.0f);
    EXPECT_FLOAT_EQ(info->controlPeriod, 32.0f / 48000.0f);
}

TEST_F(Context, RateWindowLeavesEverythingOnRefusal)
{
    struct Case
    {
        double rate;
        bool accepted;
    };
    // 11050 and 196000 are still accepted, while the common rate 11025 is refused. NaN and
    // infinity must be refused as well.
    const Case cases[] = {{11050.0, true},
                          {196000.0, true},
                          {11025.0, false},
                          {196001.0, false},
                          {0.0, false},
                          {-48000.0, false},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {std::numeric_limits<double>::infinity(), false}};
    for (const Case& c : cases)
    {
        // Going back to 44100 before each case keeps an earlier accepted rate from passing for an
        // untouched one.
        ASSERT_TRUE(info->applySampleRate(44100.0));
        double spb = info->samplesPerBeat;
        EXPECT_EQ(info->applySampleRate(c.rate), c.accepted) << c.rate;
        if (c.accepted)
        {
            EXPECT_EQ(info->sampleRate, static_cast<float>(c.rate));
        }
        else
        {
            EXPECT_EQ(info->sampleRate, 44100.0f) << c.rate;
            EXPECT_EQ(info->samplesPerBeat, spb) << c.rate;
        }
    }
}

TEST_F(Context, TempoAndStepsFollowEachOther)
{
    ASSERT_TRUE(info->applyTempo(90.0));
    EXPECT_DOUBLE_EQ(info->samplesPerBeat, 29400.0);
    info->setStepsPerBeat(4.0);
    // A beat of 29400 samples divided into 4 steps gives 7350. The later tempo change must keep
    // the 4 and only rescale the step.
    EXPECT_DOUBLE_EQ(info->samplesPerStep, 7350.0);
    ASSERT_TRUE(info->applyTempo(45.0));
    EXPECT_DOUBLE_EQ(info->samplesPerBeat, 58800.0);
    EXPECT_DOUBLE_EQ(info->samplesPerStep, 14700.0);
    EXPECT_EQ(info->samplesPerStepInt, 14700);

    EXPECT_FALSE(info->applyTempo(0.0));
    EXPECT_FALSE(info->applyTempo(std::nan("")));
    // Zero and negative counts are ignored, as a step length is a beat divided by this count.
    info->setStepsPerBeat(0.0);
    info->setStepsPerBeat(-1.0);
    EXPECT_DOUBLE_EQ(info->stepsPerBeat, 4.0);
    EXPECT_DOUBLE_EQ(info->samplesPerStep, 14700.0);
}

TEST_F(Context, NoteFrequencyTable)
{
    const KvTableEntry* n = info->noteFrequencies;
    EXPECT_FLOAT_EQ(n[0].value, 1.021975f);
    // Entry 105 is the 440 Hz reference, and each entry lies a semitone above the one before, so
    // entry 0 is 440 / 2^(105/12), about 1.02 Hz.
    EXPECT_NEAR(n[105].value, 440.0f, 0.01f);
    EXPECT_NEAR(n[193].value, 70959.42f, 0.5f);
    EXPECT_NEAR(n[192].difference, n[193].value - n[192].value, 0.01f);
    // The last entry has no neighbour to subtract, so its difference is computed from the semitone
    // ratio: 2^(1/12) - 1 = 0.059463.
    EXPECT_FLOAT_EQ(n[193].difference, n[193].value * 0.059463143f);
    for (int k = 1; k < KvSystemInfo::kNoteTableSize; ++k)
    {
        EXPECT_GT(n[k].value, n[k - 1].value) << k;
        // Octaves double (within the rounding of the chained products).
        if (k >= 12)
        {
            EXPECT_NEAR(n[k].value / n[k - 12].value, 2.0f, 1e-4f) << k;
        }
    }
    EXPECT_FLOAT_EQ(info->noteFrequency(105.0f), n[105].value);
    EXPECT_FLOAT_EQ(info->noteFrequency(104.5f), n[104].value + 0.5f * n[104].difference);
    // Positions beyond either end return the end entry itself, with no extrapolation.
    EXPECT_FLOAT_EQ(info->noteFrequency(-3.0f), n[0].value);
    EXPECT_FLOAT_EQ(info->noteFrequency(500.0f), n[193].value);
}

TEST(ContextTables, NoteTableStaysInsideItsArray)
{
    // The member after the note table is the semitone table; building must not spill
    // into it (a pairwise loop can write one entry too many).
    KvResetRegionList regions;
    KvEffectList effects;
    KvSystemInfo info(&regions, &effects);
    EXPECT_EQ(static_cast<const void*>(info.noteFrequencies + KvSystemInfo::kNoteTableSize),
              static_cast<const void*>(info.semitoneRatios));
    // Entry 0 holds the ratio for -128 semitones, and it is the value that a write past the note
    // table would overwrite.
    EXPECT_FLOAT_EQ(info.semitoneRatios[0].value, static_cast<float>(std::pow(2.0, -128.0 / 12.0)));
}

TEST_F(Context, SemitoneRatioTable)
{
    struct Case
    {
        int semitones;
        float ratio;
    };
    // The tolerance scales with the ratio, because the values run from far below 1 up to about
    // 1625.
    for (Case c : {Case{0, 1.0f}, Case{12, 2.0f}, Case{-12, 0.5f}, Case{7, 1.4983071f},
                   Case{128, 1625.4987f}})
        EXPECT_NEAR(info->semitoneEntry(c.semitones).value, c.ratio, c.ratio * 2e-7f)
            << c.semitones;
    // Unlike the note table, this one ends with a zero difference, so nothing is added past 128
    // semitones.
    EXPECT_EQ(info->semitoneEntry(128).difference, 0.0f);
    EXPECT_EQ(info->semitoneEntry(127).difference,
              info->semitoneEntry(128).value - info->semitoneEntry(127).value);
    EXPECT_FLOAT_EQ(info->semitoneRatio(12.0f), 2.0f);
    EXPECT_FLOAT_EQ(info->semitoneRatio(1000.0f), info->semitoneEntry(128).value);
    // NaN falls to the lowest entry, so the lookup stays inside the table.
    EXPECT_FLOAT_EQ(info->semitoneRatio(std::nanf("")), info->semitoneEntry(-128).value);
}
