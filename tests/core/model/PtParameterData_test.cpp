/*
 * Checks a modulation record's arithmetic and its stored form against worked numbers. Most value
 * tests set a type and a few fields, link an increment, and call nextValue repeatedly; it moves
 * the phase on before taking the shape, so the first result already lies one increment in. The
 * shape helpers and the random step are also tested alone. The storage tests turn a record into
 * 32-bit words, alter or shorten them, and read them back. The coefficients, seed and phase are
 * not among those words, so tests on them look at the fields directly.
 */
#include "core/base/KvParkMiller.h"
#include "core/model/PtParameterData.h"
#include "support/PtChunkWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
/// A record stepped by a fixed increment per evaluation, as the lanes step it.
struct Stepped
{
    // The record stores this member's address, so a test may change the increment after
    // construction. Copying a Stepped would leave the copy's record pointing at the original's
    // increment.
    double increment = 1.0;
    PtParameterData record;
    Stepped() { record.increment = &increment; }
};

// Advances the caller's record itself, so its phase, seed and glide ends carry over to later
// calls. Result i is the value after i + 1 increments.
std::vector<float> run(PtParameterData& record, int evaluations)
{
    std::vector<float> out;
    for (int i = 0; i < evaluations; ++i)
        out.push_back(record.nextValue());
    return out;
}

constexpr float tol = 1e-6f;
} // namespace

TEST(ParkMiller, SequenceWrapsIn32Bits)
{
    // The product is cut to 32 bits and read as signed: 2074924992 * 16807 leaves 2424864320
    // modulo 2^32, which is -1870102976. A 64-bit product would give another sequence, and sounds
    // that rely on the seed would change.
    EXPECT_EQ(kvParkMillerNext(1), 16807);
    EXPECT_EQ(kvParkMillerNext(123456), 2074924992);
    EXPECT_EQ(kvParkMillerNext(2074924992), -1870102976);
    EXPECT_EQ(kvParkMillerNext(-1870102976), -250045504);
    // The unit value maps the whole signed range linearly onto 0 to 1, so negative states are
    // valid: 2074924992 / 2^31 is about 0.96621, and (0.96621 + 1) / 2 gives 0.98311.
    EXPECT_FLOAT_EQ(kvParkMillerUnit(2074924992), 0.98310614f);
    EXPECT_FLOAT_EQ(kvParkMillerUnit(-1870102976), 0.06458271f);
    EXPECT_EQ(kvParkMillerUnit(std::numeric_limits<int32_t>::max()), 1.0f);
    EXPECT_EQ(kvParkMillerUnit(std::numeric_limits<int32_t>::min()), 0.0f);
}

TEST(ParkMiller, NeverSticksAtZero)
{
    // These states reach 0 by the bare rule, and 0 would repeat for ever.
    for (int32_t s : {0, 868985321, -868985321})
    {
        // 868985321 * 16807 wraps to 2147483647, the Park-Miller modulus itself, whose remainder
        // is 0. The step after is checked too, so that the replacement state does not lead
        // straight back to 0.
        const int32_t next = kvParkMillerNext(s);
        EXPECT_NE(next, 0) << s;
        EXPECT_NE(kvParkMillerNext(next), 0) << s;
    }
}

TEST(ParameterData, FreshRecordHasInitialValues)
{
    PtParameterData r;
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.attackKnob, 0.5f);
    EXPECT_EQ(r.releaseKnob, 0.5f);
    // The starting coefficients are plain constants, not derived from the knobs: a knob of 0.5 at
    // 44100 Hz would give about 0.99958. They follow the knobs once setAttribute or read has run.
    EXPECT_EQ(r.attackCoef, 0.99);
    EXPECT_EQ(r.releaseCoef, 0.99);
    EXPECT_EQ(r.amount, 0.5f);
    EXPECT_EQ(r.speed, 0.3f);
    EXPECT_EQ(r.target, 0.5f);
    EXPECT_EQ(r.slope, 0.5f);
    EXPECT_EQ(r.seed, 123456);
    EXPECT_EQ(r.startSeed, 123456);
    for (const auto& s : r.steps)
        EXPECT_EQ(s, 0.0f);
}

TEST(ParameterData, RawValueIsUnclampedAndKeepsPhase)
{
    Stepped s;
    // Type 0 hands the value back as it is. The increment is 1 here, so a phase still at 0 shows
    // that this type does not advance it.
    s.record.value = 1.5f;
    EXPECT_EQ(s.record.nextValue(), 1.5f);
    EXPECT_EQ(s.record.phase, 0.0);
}

TEST(ParameterData, UnknownTypeAnswersZero)
{
    Stepped s;
    s.record.value = 0.7f;
    // A type beyond the menu gives 0 rather than falling back to the raw value 0.7, so the two
    // cases must stay separate in nextValue.
    s.record.type = 200;
    EXPECT_EQ(s.record.nextValue(), 0.0f);
}

TEST(ParameterData, FromToRampsOverTheZone)
{
    struct Case
    {
        // With repeats 0 the ramp spans the 4 steps in `to`: the first evaluation stands at a
        // quarter, 0.2 + 0.25 * 0.6 = 0.35, and past the end the target is held. With repeats 1
        // and half steps, a pass end reads as the next pass's start, 0.2, except at the zone's
        // end, where the eighth value stays on the target.
        float repeats;
        double increment;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0.0f, 1.0, {0.35f, 0.5f, 0.65f, 0.8f, 0.8f}},
        // Four passes per zone: every step is a whole ramp.
        {1.0f, 0.5, {0.5f, 0.2f, 0.5f, 0.2f, 0.5f, 0.2f, 0.5f, 0.8f}},
    };
    for (const auto& c : cases)
    {
        Stepped s;
        s.increment = c.increment;
        s.record.type = uint8_t(ModulationType::FromTo);
        s.record.value = 0.2f;
        s.record.target = 0.8f;
        // The middle slope is the straight line, which keeps the expected values simple fractions
        // of the ramp.
        s.record.slope = 0.5f;
        s.record.repeats = c.repeats;
        s.record.to = 4.0f;
        const auto got = run(s.record, int(c.expected.size()));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], tol) << "repeats " << c.repeats << " i " << i;
    }
}

TEST(ParameterData, FromToCurveShapes)
{
    for (float f : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
    {
        // Slope bends the ramp between two cubic curves: at f = 0.5 the slopes 0, 0.5 and 1 give
        // 0.875, 0.5 and 0.125. The ends 0 and 1 stay fixed for all three, so the slope cannot
        // move a ramp's start or target.
        EXPECT_NEAR(fromToCurve(f, 0.0f), 1.0f - std::pow(1.0f - f, 3.0f), tol);
        EXPECT_NEAR(fromToCurve(f, 0.5f), f, tol);
        EXPECT_NEAR(fromToCurve(f, 1.0f), f * f * f, tol);
    }
}

TEST(ParameterData, StepsequencerGlidesOverSmooth)
{
    struct Case
    {
        // Share of a step spent gliding. At smooth 0.5 a quarter step is half the glide, 0.2 + 0.5
        // * 0.6 = 0.5. At smooth 0 the target is reached at once, which needs its own branch since
        // the share would be a divisor.
        float smooth;
        double increment;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0.0f, 0.25, {0.8f, 0.8f}},
        {0.5f, 0.25, {0.5f, 0.8f, 0.8f}},
        {1.0f, 0.25, {0.35f, 0.5f, 0.65f, 0.8f}},
    };
    for (const auto& c : cases)
    {
        Stepped s;
        s.increment = c.increment;
        s.record.type = uint8_t(ModulationType::Stepsequencer);
        s.record.smooth = c.smooth;
        s.record.from = 0.2f;
        s.record.to = 0.8f;
        const auto got = run(s.record, int(c.expected.size()));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], tol) << "smooth " << c.smooth << " i " << i;
    }
}

TEST(ParameterData, SteptrainGivesPulsesOfTheStepHeight)
{
    Stepped s;
    // 600 evaluations make one step, so the 700 below run past its end. The extra 100 show that no
    // further pulse starts while the next step has not been set.
    s.increment = 1.0 / 600.0;
    s.record.type = uint8_t(ModulationType::Steptrain);
    // The whole part 2 gives 2 + 1 = 3 pulses and the fraction 0.5 gives their height. By the same
    // rule a stored 0 is one pulse of height 0.
    s.record.to = 2.5f; // three pulses of height 0.5
    s.record.smooth = 0.1f;
    s.record.decay = 0.5f;
    int pulses = 0;
    bool high = false;
    float peak = 0.0f;
    for (int i = 0; i < 700; ++i)
    {
        const float v = s.record.nextValue();
        peak = std::max(peak, v);
        // A pulse is counted on its rising edge through 0.4, below the 0.5 peak, so the samples of
        // one pulse count once and the level must drop between pulses.
        if (!high && v > 0.4f) ++pulses;
        high = v > 0.4f;
        ASSERT_LT(s.record.phase, 1.0);
    }
    EXPECT_EQ(pulses, 3);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // The phase is held at 0.999 instead of reaching 1, where the train would read as starting
    // over.
    EXPECT_EQ(s.record.phase, 0.999);
}

TEST(ParameterData, SteptrainSharesShrinkWhenTooLong)
{
    // The arguments after height and position are the attack and decay shares. Shares of 0.8 and
    // 0.6 exceed the pulse by 0.4, and each gives up half of that: 0.6 and 0.4. Scaling in
    // proportion would give 0.571 and 0.429 instead. The positions 0.59 and 0.61 sit on both sides
    // of the resulting peak.
    for (float x : {0.1f, 0.3f, 0.59f, 0.61f, 0.9f})
        EXPECT_NEAR(steptrainValue(1.0f, x, 0.8f, 0.6f), steptrainValue(1.0f, x, 0.6f, 0.4f),
                    1e-5f);
    EXPECT_FLOAT_EQ(steptrainValue(0.5f, 0.1f, 0.1f, 0.5f), 0.5f);
    // A decay share of 0 is a vertical edge: full height, no division by zero.
    EXPECT_FLOAT_EQ(steptrainValue(0.7f, 0.5f, 0.2f, 0.0f), 0.7f);
}

TEST(ParameterData, SteptrainNeverGoesBelowTheValue)
{
    Stepped s;
    s.increment = 0.01;
    s.record.type = uint8_t(ModulationType::Steptrain);
    s.record.value = 0.3f;
    s.record.to = 0.0f; // a pulse of height 0
    for (float v : run(s.record, 50))
        EXPECT_EQ(v, 0.3f);
}

TEST(ParameterData, EnvelopeFollowerAddsTheLevel)
{
    // The record keeps a pointer to the level and does not own it, so the level is declared
    // outside the loop and outlives the records that read it.
    KvRelaxed<double> level{0.25};
    struct Case
    {
        float depth;
        float expected;
    };
    // A level of 0.25 counts as 0.5 at full depth: 0.3 + 0.5 * 0.5 = 0.55 and 0.3 + 0.5 = 0.8.
    // Depth -1 gives 0.3 - 0.5 = -0.2, which is clamped to 0.
    for (const Case c : {Case{0.5f, 0.55f}, Case{-1.0f, 0.0f}, Case{1.0f, 0.8f}})
    {
        Stepped s;
        s.record.type = uint8_t(ModulationType::EnvelopeFollower);
        s.record.value = 0.3f;
        s.record.depth = c.depth;
        s.record.envelope = &level;
        EXPECT_NEAR(s.record.nextValue(), c.expected, tol) << c.depth;
    }
    // A record with no level linked returns its plain value, even at full depth.
    Stepped unlinked;
    unlinked.record.type = uint8_t(ModulationType::EnvelopeFollower);
    unlinked.record.value = 0.3f;
    unlinked.record.depth = 1.0f;
    EXPECT_EQ(unlinked.record.nextValue(), 0.3f);
}

TEST(ParameterData, AttackAndReleaseEdges)
{
    struct Case
    {
        float zoneSteps;
        std::vector<float> expected;
    };
    // Start level 0.5 (amount 0), value 1.0, attack and release half a step each,
    // evaluated every quarter step.
    const Case cases[] = {
        {4.0f,
         {0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
          0.75f, 0.5f}},
        {1.0f, {0.75f, 1.0f, 0.75f, 0.5f}},
    };
    // A quarter step is half the attack, so the first value is 0.75. In the four-step zone the
    // release begins at 3.5 steps and ends at 4. In the one-step zone it begins at 0.5, as soon as
    // the attack is done, leaving no plateau.
    for (const auto& c : cases)
    {
        Stepped s;
        s.increment = 0.25;
        s.record.type = uint8_t(ModulationType::AttackAndRelease);
        s.record.value = 1.0f;
        s.record.amount = 0.0f;
        s.record.offset = 0.5f;
        s.record.speed = 0.5f;
        // This type reads `to` as the zone length less one, so 0 means a zone of one step.
        s.record.to = c.zoneSteps - 1.0f;
        const auto got = run(s.record, int(c.expected.size()));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], tol) << c.zoneSteps << " steps, i " << i;
    }
}

TEST(ParameterData, AttackAndReleasePlateauIsUnclamped)
{
    Stepped s;
    s.record.type = uint8_t(ModulationType::AttackAndRelease);
    s.record.value = 1.25f;
    s.record.to = 3.0f;
    // One evaluation moves the phase from 1 to 2 in a zone of 4 steps, clear of both edges. There
    // the value passes through unchanged, so 1.25 is not cut to 1.
    s.record.phase = 1.0;
    EXPECT_EQ(s.record.nextValue(), 1.25f);
}

TEST(ParameterData, LfoShapesAddToTheValue)
{
    struct Case
    {
        ModulationType type;
        float value;
        // The sum is clamped: 0.7 + 0.5 reads 1. The sine and triangle start at their low point,
        // and the sawtooth falls from its top, 0.75 * 0.5 = 0.375 at x = 0.25. x = 1 reads as x =
        // 0, so the square is high again and the sawtooth is back at 0.5.
        std::vector<float> expected; // quarter cycles: x = 0.25, 0.5, 0.75, 1.0
    };
    const Case cases[] = {
        {ModulationType::LfoSquare, 0.3f, {0.8f, 0.3f, 0.3f, 0.8f}},
        {ModulationType::LfoSquare, 0.7f, {1.0f, 0.7f, 0.7f, 1.0f}},
        {ModulationType::LfoSine, 0.0f, {0.25f, 0.5f, 0.25f, 0.0f}},
        {ModulationType::LfoTriangular, 0.0f, {0.25f, 0.5f, 0.25f, 0.0f}},
        {ModulationType::LfoSawtooth, 0.0f, {0.375f, 0.25f, 0.125f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        Stepped s;
        s.increment = 0.0625; // at 4 cycles per step, a quarter cycle
        s.record.type = uint8_t(c.type);
        s.record.value = c.value;
        s.record.amount = 0.5f;
        s.record.speed = 1.0f;
        const auto got = run(s.record, 4);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << int(c.type) << " i " << i;
    }
}

TEST(ParameterData, LfoPhaseJustBelowACycleEndReadsAsTheCycleStart)
{
    // 1 - 2^-40 cycles: the phase fraction rounds up to 1 in single precision, and the
    // shape is taken at 0 (the sawtooth's top, the square's high half).
    const struct
    {
        ModulationType type;
        float expected;
    } cases[] = {{ModulationType::LfoSawtooth, 0.7f}, {ModulationType::LfoSquare, 0.7f}};
    for (const auto& c : cases)
    {
        PtParameterData record;
        record.type = uint8_t(c.type);
        record.value = 0.2f;
        record.amount = 0.5f;
        record.speed = 0.0f; // 1/16 cycle per step
        // 16 steps at 1/16 cycle each make one cycle. No increment is linked, so the phase is used
        // as set. Taken as 1 rather than 0, the fraction would give the sawtooth's bottom and the
        // square's low half, 0.2 in both cases.
        record.phase = 16.0 - 0x1p-36;
        EXPECT_EQ(record.nextValue(), c.expected) << int(c.type);
    }
}

TEST(ParameterData, SharedSineMemoGivesEachLfoItsOwnValue)
{
    // Lanes in step share the sine, others must not pick it up: records in step, others
    // at other rates and offsets (more groups than the memo keeps, so sines are replaced
    // while lanes still need them), one on another shape, each against a twin without
    // the memo.
    const struct
    {
        ModulationType type;
        float speed, offset;
    } lanes[] = {
        {ModulationType::LfoSine, 0.3f, 0.0f},   {ModulationType::LfoSine, 0.3f, 0.0f},
        {ModulationType::LfoSine, 0.45f, 0.25f}, {ModulationType::LfoTriangular, 0.3f, 0.0f},
        {ModulationType::LfoSine, 0.02f, 0.0f},  {ModulationType::LfoSine, 0.05f, 0.0f},
        {ModulationType::LfoSine, 0.45f, 0.25f}, {ModulationType::LfoSine, 0.1f, 0.5f},
        {ModulationType::LfoSine, 0.6f, 0.75f},  {ModulationType::LfoSine, 0.02f, 0.0f}};
    // Nine of the ten lanes are sines, in six different settings. The pair at speed 0.02 is
    // separated by four other settings, so its sine may be gone when the second lane asks. The
    // triangle has the rate and offset of the first two sines, so matching on phase alone would be
    // wrong.
    constexpr int count = int(std::size(lanes));
    double increment = 32.0 / 6000.0;
    PtParameterData shared[count], alone[count];
    for (int k = 0; k < count; ++k)
        for (PtParameterData* r : {&shared[k], &alone[k]})
        {
            r->increment = &increment;
            r->type = uint8_t(lanes[k].type);
            r->speed = lanes[k].speed;
            r->offset = lanes[k].offset;
            r->value = 0.25f;
            r->amount = 0.5f;
        }
    // One memo serves all intervals without being cleared, so a sine left from the previous
    // interval must not match a phase that has since moved on.
    PtSineMemo memo;
    for (int interval = 0; interval < 2000; ++interval)
        for (int k = 0; k < count; ++k)
        {
            // The comparison is exact, not within a tolerance: using the memo may save work but
            // must not change a single bit of the result.
            const float expected = alone[k].nextValue();
            ASSERT_EQ(shared[k].nextValue(&memo), expected) << k << " at " << interval;
        }
}

TEST(ParameterData, ShapeFunctions)
{
    // The second argument depends on the type: for 6 it is a phase offset, so 0.25 + 0.25 reads
    // the top at half a cycle; for 5 it is the slope, with positions above 1 held at the end. Type
    // 2 has no shape here and gives 0.
    EXPECT_NEAR(modulationShapeValue(0.0f, 0.0f, 6), 0.0f, tol);
    EXPECT_NEAR(modulationShapeValue(0.25f, 0.25f, 6), 1.0f, tol);
    EXPECT_EQ(modulationShapeValue(1.5f, 0.3f, 5), 1.0f);
    EXPECT_NEAR(modulationShapeValue(0.5f, 0.0f, 5), 0.875f, tol);
    EXPECT_NEAR(modulationShapeValue(0.5f, 1.0f, 5), 0.125f, tol);
    EXPECT_EQ(modulationShapeValue(0.5f, 0.0f, 2), 0.0f);
    EXPECT_NEAR(glideValue(0.2f, 0.8f, 0.5f, 1.0f), 0.5f, tol);
    EXPECT_NEAR(glideValue(0.2f, 0.8f, 3.0f, 1.0f), 0.8f, tol);
    // A glide share of 0 means already arrived, even at position 0, where a plain division would
    // be 0 / 0.
    EXPECT_NEAR(glideValue(0.2f, 0.8f, 0.0f, 0.0f), 0.8f, tol);
}

TEST(ParameterData, RandomDrawsFromTheSeed)
{
    Stepped s;
    s.record.type = uint8_t(ModulationType::Random);
    s.record.value = 0.0f;
    s.record.amount = 1.0f;
    s.record.speed = 1.0f; // 4 periods per step: every evaluation draws
    // One evaluation crosses four periods but draws once: the seed moves a single place along the
    // sequence, from 123456 to 2074924992. With value 0 and amount 1, the output is the drawn
    // number itself.
    EXPECT_FLOAT_EQ(s.record.nextValue(), 0.98310614f);
    EXPECT_EQ(s.record.seed, 2074924992);
    EXPECT_FLOAT_EQ(s.record.nextValue(), 0.06458271f);
    EXPECT_EQ(s.record.seed, -1870102976);
    // At each draw the old target becomes the start of the next glide, so `from` now holds the
    // first number drawn.
    EXPECT_FLOAT_EQ(s.record.from, 0.98310614f);
}

TEST(ParameterData, RandomGlidesOverTheOffsetShare)
{
    Stepped s;
    s.increment = 0.125; // half a period per evaluation at 4 periods per step
    s.record.type = uint8_t(ModulationType::Random);
    s.record.amount = 1.0f;
    s.record.speed = 1.0f;
    s.record.offset = 1.0f; // glide over the whole period
    s.record.from = 0.0f;
    s.record.to = 0.4f;
    EXPECT_NEAR(s.record.nextValue(), 0.2f, tol); // half-way
    EXPECT_NEAR(s.record.nextValue(), 0.4f, tol); // new period: starts at the old target
    // Half-way from 0.4 to the first draw from the initial seed: 0.4 + 0.5 * 0.58310614, about
    // 0.69155.
    EXPECT_NEAR(s.record.nextValue(), 0.4f + 0.5f * (0.98310614f - 0.4f), 1e-5f);
}

TEST(ParameterData, EnvelopeCoefficients)
{
    EXPECT_NEAR(envelopeCoefficient(0.5f, 44100.0f), 0.99958241, 1e-7);
    EXPECT_NEAR(envelopeCoefficient(1.0f, 44100.0f), 0.99979115, 1e-7);
    // A knob of 0 or below gives 0, which makes the follower jump to its input at once. A
    // coefficient of 1 or more would keep it from ever settling, so even a negative rate has to
    // yield a result below 1.
    EXPECT_EQ(envelopeCoefficient(0.0f, 44100.0f), 0.0);
    EXPECT_EQ(envelopeCoefficient(-0.2f, 44100.0f), 0.0);
    const double badRate = envelopeCoefficient(0.5f, -48000.0f);
    EXPECT_GE(badRate, 0.0);
    EXPECT_LT(badRate, 1.0);

    // Applied every second sample, knob 1.0 closes 99 % of a step in one second.
    const double c = envelopeCoefficient(1.0f, 44100.0f);
    double level = 0.0;
    for (int i = 0; i < 22050; ++i)
        level = (level - 1.0) * c + 1.0;
    EXPECT_NEAR(level, 0.99, 0.0099);
}

TEST(ParameterData, SetAttributeMapsEveryField)
{
    // Maps attribute numbers to fields independently of setAttribute, so a swapped pair there
    // shows up. Attribute 0, the type, is checked separately because it is rounded into the menu
    // range.
    auto fieldOf = [](const PtParameterData& r, int attribute) -> float
    {
        switch (attribute)
        {
        case 1:
            return r.attackKnob;
        case 2:
            return r.releaseKnob;
        case 3:
            return r.depth;
        case 4:
            return r.smooth;
        case 5:
            return r.repeats;
        case 6:
            return r.decay;
        case 7:
            return r.amount;
        case 8:
            return r.offset;
        case 9:
            return r.speed;
        case 10:
            return r.target;
        case 11:
            return r.slope;
        default:
            return -1.0f;
        }
    };
    for (int attribute = 1; attribute <= 11; ++attribute)
    {
        PtParameterData r;
        r.setAttribute(attribute, 0.125f, 48000.0f);
        EXPECT_EQ(fieldOf(r, attribute), 0.125f) << attribute;
        // Only the addressed field changes.
        const PtParameterData fresh;
        for (int other = 1; other <= 11; ++other)
        {
            if (other != attribute)
            {
                EXPECT_EQ(fieldOf(r, other), fieldOf(fresh, other))
                    << attribute << " touched " << other;
            }
        }
    }
    PtParameterData r;
    r.setAttribute(1, 0.25f, 48000.0f);
    EXPECT_EQ(r.attackCoef, envelopeCoefficient(0.25f, 48000.0f));
    r.setAttribute(2, 0.75f, 48000.0f);
    EXPECT_EQ(r.releaseCoef, envelopeCoefficient(0.75f, 48000.0f));
    r.setAttribute(0, 6.0f, 48000.0f);
    EXPECT_EQ(r.type, 6);
    // Numbers above the menu are held at its last entry, 10. A stored type out of range is treated
    // differently: read turns it into 0.
    r.setAttribute(0, 99.0f, 48000.0f);
    EXPECT_EQ(r.type, 10);

    PtParameterData untouched;
    untouched.setAttribute(12, 0.125f, 48000.0f);
    untouched.setAttribute(-1, 0.125f, 48000.0f);
    // Unknown attribute numbers and NaN are ignored. Comparing the written words covers all stored
    // fields at once, including the steps.
    untouched.setAttribute(4, std::nanf(""), 48000.0f);
    const auto before = writtenWords([&](KvChunk& c) { PtParameterData().write(c); });
    const auto after = writtenWords([&](KvChunk& c) { untouched.write(c); });
    EXPECT_EQ(before, after);
}

namespace
{
// The fields before the steps all differ from one another, so two swapped in write or read would
// show. Every value lies inside its field's range, since read would clamp it otherwise, and the
// steps are eighths, exact in binary.
PtParameterData populatedRecord()
{
    PtParameterData r;
    r.value = 0.3f;
    r.type = uint8_t(ModulationType::Steptrain);
    r.depth = -0.75f;
    r.attackKnob = 0.1f;
    r.releaseKnob = 0.9f;
    r.smooth = 0.2f;
    r.repeats = 0.4f;
    r.decay = 0.6f;
    r.amount = -0.5f;
    r.offset = 0.7f;
    r.speed = 0.8f;
    r.target = 0.25f;
    r.slope = 0.125f;
    for (int i = 0; i < 32; ++i)
        r.steps[i] = float(i) / 8.0f;
    return r;
}
} // namespace

TEST(ParameterDataRecord, WritesFortyFiveWordsInOrder)
{
    const PtParameterData r = populatedRecord();
    const auto words = writtenWords([&](KvChunk& c) { r.write(c); });
    // 13 single fields followed by 32 steps. Word 1 holds the type as an integer, so it is left
    // out of the float comparison and checked on its own.
    ASSERT_EQ(words.size(), 45u);
    const float expected[] = {0.3f, 0.0f,  -0.75f, 0.1f, 0.9f,  0.2f,  0.4f,
                              0.6f, -0.5f, 0.7f,   0.8f, 0.25f, 0.125f};
    for (int i = 0; i < 13; ++i)
    {
        if (i != 1)
        {
            EXPECT_EQ(wordFloat(words[i]), expected[i]) << "word " << i + 1;
        }
    }
    EXPECT_EQ(words[1], 3u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(wordFloat(words[13 + i]), float(i) / 8.0f);

    PtParameterData noMenu;
    // The type byte 0xFF is written sign-extended, as -1 in 32 bits, not as 255.
    noMenu.type = 0xFF;
    EXPECT_EQ(writtenWords([&](KvChunk& c) { noMenu.write(c); })[1], 0xFFFFFFFFu);
}

TEST(ParameterDataRecord, RoundTripIsBitExact)
{
    const PtParameterData r = populatedRecord();
    const auto words = writtenWords([&](KvChunk& c) { r.write(c); });
    auto reader = wordReader(words);
    PtParameterData back;
    ASSERT_TRUE(back.read(*reader, 48000.0f));
    EXPECT_EQ(reader->cursor, 45u);
    EXPECT_EQ(writtenWords([&](KvChunk& c) { back.write(c); }), words);
    // The coefficients are not stored: read derives them from the knobs and the rate it is given,
    // so the same words yield other coefficients at another rate.
    EXPECT_EQ(back.attackCoef, envelopeCoefficient(0.1f, 48000.0f));
    EXPECT_EQ(back.releaseCoef, envelopeCoefficient(0.9f, 48000.0f));
}

TEST(ParameterDataRecord, OldLayoutKeepsTargetAndSlope)
{
    auto words = writtenWords([&](KvChunk& c) { populatedRecord().write(c); });
    // Removes words 11 and 12, the target and slope, which layout 17 does not have. read must take
    // 43 words then and leave both fields as they were; taking 45 would shift the steps and run
    // off the end.
    words.erase(words.begin() + 11, words.begin() + 13);
    auto reader = wordReader(words, 17);
    PtParameterData back;
    back.target = 0.9f;
    back.slope = 0.1f;
    ASSERT_TRUE(back.read(*reader, 44100.0f));
    EXPECT_EQ(reader->cursor, 43u);
    EXPECT_EQ(back.target, 0.9f);
    EXPECT_EQ(back.slope, 0.1f);
    EXPECT_EQ(back.steps[31], 31.0f / 8.0f);
}

TEST(ParameterDataRecord, DamagedFieldsAreRepaired)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Expect
    {
        int word;
        float stored;
        float expected;
    };
    // Finite values are clamped to the field's range, and NaN becomes the field's default.
    // Infinity depends on the field: depth clamps it to -1, while the attack knob and the slope
    // fall back to 0.5. Steps range up to 4, and word 44 is the last of them.
    const Expect cases[] = {
        {0, 1.5f, 1.0f},   {0, -2.0f, 0.0f}, {0, nan, 0.0f},   {2, 3.0f, 1.0f},  {2, nan, 1.0f},
        {2, -inf, -1.0f},  {3, inf, 0.5f},   {4, -1.0f, 0.0f}, {5, 1e30f, 1.0f}, {6, nan, 0.0f},
        {8, -3.0f, -1.0f}, {8, nan, 0.5f},   {10, nan, 0.3f},  {11, 7.0f, 1.0f}, {12, -inf, 0.5f},
        {13, 9.0f, 4.0f},  {44, nan, 0.0f},
    };
    for (const auto& c : cases)
    {
        auto words = writtenWords([&](KvChunk& ch) { PtParameterData().write(ch); });
        words[c.word] = floatWord(c.stored);
        auto reader = wordReader(words);
        PtParameterData back;
        ASSERT_TRUE(back.read(*reader, 44100.0f));
        const auto repaired = writtenWords([&](KvChunk& ch) { back.write(ch); });
        EXPECT_EQ(wordFloat(repaired[c.word]), c.expected) << "word " << c.word;
    }
}

TEST(ParameterDataRecord, StoredTypeOutsideTheMenuReadsAsRawValue)
{
    for (uint32_t stored : {0xFFFFFFFFu, 11u, 0x7Fu, 0x1FFu})
    {
        auto words = writtenWords([&](KvChunk& c) { PtParameterData().write(c); });
        words[1] = stored;
        auto reader = wordReader(words);
        PtParameterData back;
        // A type other than 0 beforehand shows that read really stores 0 and does not just leave
        // the field alone.
        back.type = 5;
        ASSERT_TRUE(back.read(*reader, 44100.0f));
        EXPECT_EQ(back.type, 0) << stored;
    }
    auto words = writtenWords([&](KvChunk& c) { PtParameterData().write(c); });
    words[1] = 0x106u; // only the low byte counts: 6
    auto reader = wordReader(words);
    PtParameterData back;
    ASSERT_TRUE(back.read(*reader, 44100.0f));
    EXPECT_EQ(back.type, 6);
}

TEST(ParameterDataRecord, ShortDataFails)
{
    auto words = writtenWords([&](KvChunk& c) { populatedRecord().write(c); });
    // 30 words end inside the steps, after 13 fields and 17 of the 32 steps, so the failure comes
    // late in the read.
    words.resize(30);
    auto reader = wordReader(words);
    PtParameterData back;
    EXPECT_FALSE(back.read(*reader, 44100.0f));
}
