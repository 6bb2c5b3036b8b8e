/*
 * Computes the current value of one modulated parameter, and loads, saves and copies its settings.
 * nextValue picks a method by the family of type; those for moving shapes first call advance,
 * which adds *increment to phase, and then map the phase to a value. The fields from and to change
 * meaning with the family: levels for a glide or random walk, a length in to for a ramp, a packed
 * pulse code for a pulse train, the zone length less one for attack and release. They and phase
 * must therefore suit the type before nextValue runs.
 */
#include "core/model/PtParameterData.h"

#include "core/base/KvParkMiller.h"
#include "core/chunk/KvChunk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

namespace
{
float unitClamp(float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

/// std::floor without the library call the baseline instruction set needs for it: the
/// same result for every double (large and non-finite ones go to std::floor).
double floorOf(double x)
{
    // The negated test sends NaN to std::floor as well; below 2^52 the int64_t cast cannot
    // overflow.
    if (!(std::fabs(x) < 0x1p52)) return std::floor(x);
    double t = double(int64_t(x));
    // The cast cuts towards zero, so negative values need one step down: -1.25 becomes -1, then
    // -2.
    if (t > x) t -= 1.0;
    return std::copysign(t, x); // floor(-0.0) is -0.0
}

float fractionOf(double x)
{
    // Narrowing can round up to 1: x = -1e-12 leaves a value whose nearest float is 1.0. lfoValue
    // folds that case back to 0.
    return float(x - floorOf(x));
}

/// A stored float outside its range is clamped; a non-finite one takes the fallback.
float repaired(float x, float lo, float hi, float fallback)
{
    if (!std::isfinite(x)) return fallback;
    return x < lo ? lo : (x > hi ? hi : x);
}

float lfoShape(float position, ModulationType shape)
{
    return ptModulationType(int(shape)).shape(fractionOf(position));
}

/// LFO and Random rate knob: 0.0625 to 4 cycles per step.
float cyclesPerStep(float speedKnob)
{
    return unitClamp(speedKnob) * 3.9375f + 0.0625f;
}
} // namespace

const char* modulationTypeName(int type)
{
    return ptValidModulationType(type) ? ptModulationType(type).name : nullptr;
}

float fromToCurve(float x, float slope)
{
    // Blends x towards its cube above 0.5 and towards 1 - (1 - x)^3 below; both give x at 0.5, so
    // the curve does not jump there. At x = 0.5, slope 0.75 gives 0.3125 and slope 0.25 gives
    // 0.6875.
    if (slope > 0.5f) return (2.0f * slope - 1.0f) * (x * x * x - x) + x;
    const float inv = 1.0f - x;
    const float m = 1.0f - inv * inv * inv;
    return 2.0f * slope * (x - m) + m;
}

float modulationShapeValue(float x, float y, int type)
{
    // The check has to come before the cast, or a type of 261 would wrap to 5 and pass as an edge.
    const PtModulationFamily family =
        ptValidModulationType(type) ? ptModulationFamily(uint8_t(type)) : PtModulationFamily::None;
    if (family == PtModulationFamily::Edges)
    {
        if (x > 1.0f) return 1.0f;
        const float inv = 1.0f - x;
        const float f = 1.0f - inv * inv * inv;
        return f + (x * x * x - f) * y;
    }
    if (family == PtModulationFamily::Lfo) return lfoShape(x + y, ModulationType(type));
    return 0.0f;
}

float glideValue(float from, float to, float t, float length)
{
    const float r = length > 0.0f ? t / length : 1.0f;
    return from + std::min(r, 1.0f) * (to - from);
}

float steptrainValue(float height, float position, float attackShare, float decayShare)
{
    const float r = fractionOf(position);
    float a = attackShare;
    float d = decayShare;
    // Overlapping shares each give up half of the excess, so the edges just meet: 0.8 and 0.6 lose
    // 0.2 each and become 0.6 and 0.4.
    if (a + d > 1.0f)
    {
        const float excess = (a + d) * 0.5f - 0.5f;
        a -= excess;
        d -= excess;
    }
    // A share of 0 makes its edge vertical: the pulse is then at full height.
    float t;
    // r < a holds only for a above 0, so the division is defined. The edge runs from -0.5 to 1
    // before it is cubed, so its first third is silent and two thirds along it reaches 0.125 of
    // the height.
    if (r < a)
        t = r * 1.5f / a - 0.5f;
    else
        t = d > 0.0f ? (1.0f - r) * 1.5f / d - 0.5f : 1.0f;
    return unitClamp(t * t * t) * height;
}

double envelopeCoefficient(float knob, float sampleRate)
{
    if (!(knob > 0.0f)) return 0.0;
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) sampleRate = 44100.0f;
    // At 44100 a knob of 0.5 gives a coefficient near 0.99958; a longer time brings it closer to
    // 1.
    return double(std::exp2(-6643.8555f / (sampleRate * 500.0f * knob)));
}

void PtParameterData::reset()
{
    // The assignment below clears every field, paramIndex included, so the links are saved first.
    // A reader that comes in between meets null, which advance takes as no movement and
    // envelopeValue as level 0.
    const double* keptIncrement = increment;
    const KvRelaxed<double>* keptEnvelope = envelope;
    *this = PtParameterData();
    increment = keptIncrement;
    envelope = keptEnvelope;
}

// phase, from and to stay as they are, so a playing record goes on from its present position with
// the new settings. The coefficients come over as computed, which assumes that both records follow
// the same sample rate.
void PtParameterData::copyModulationFrom(const PtParameterData& other)
{
    value = other.value;
    type = other.type;
    for (int i = 0; i < 32; ++i)
        steps[i] = other.steps[i];
    depth = other.depth;
    attackKnob = other.attackKnob;
    releaseKnob = other.releaseKnob;
    attackCoef = other.attackCoef;
    releaseCoef = other.releaseCoef;
    smooth = other.smooth;
    decay = other.decay;
    repeats = other.repeats;
    amount = other.amount;
    offset = other.offset;
    speed = other.speed;
    target = other.target;
    slope = other.slope;
    seed = other.seed;
    startSeed = other.startSeed;
}

float PtParameterData::nextValue(PtSineMemo* memo)
{
    switch (family())
    {
    case PtModulationFamily::Raw:
        return value;
    case PtModulationFamily::Ramp:
        return fromToValue();
    case PtModulationFamily::Glide:
        return glideStepValue();
    case PtModulationFamily::Pulses:
        return steptrainStepValue();
    case PtModulationFamily::Follower:
        return envelopeValue();
    case PtModulationFamily::Edges:
        return attackReleaseValue();
    case PtModulationFamily::Lfo:
        return lfoValue(modulation(), memo);
    case PtModulationFamily::RandomWalk:
        return randomValue();
    case PtModulationFamily::None:
        break;
    }
    return 0.0f;
}

// The phase moves before it is used, so the first value lies one increment past the starting
// phase, and an extra call to nextValue runs the shape ahead. The pointer is loaded once, so the
// test and the read see the same address.
double PtParameterData::advance()
{
    const double* step = increment;
    const double t = phase + (step ? *step : 0.0);
    phase = t;
    return t;
}

float PtParameterData::fromToValue()
{
    const double t = advance();
    const float length = to;
    float f = 1.0f;
    if (t < length)
    {
        // The knob picks 1 to 4 passes: 0 gives 1, 0.5 gives 3, 1 gives 4. With 3 passes over a
        // length of 8, t = 4 gives 1.5, the middle of the second pass.
        const int passes = int(unitClamp(repeats) * 3.0f + 0.5f) + 1;
        f = fractionOf(t * passes / (length > 0.0f ? length : 1.0f));
    }
    const float c = unitClamp(fromToCurve(f, slope));
    const float base = value;
    return unitClamp(base + c * (target - base));
}

float PtParameterData::glideStepValue()
{
    const double t = advance();
    const float glide = smooth;
    const float r = glide > 0.0f ? float(t / glide) : 1.0f;
    const float start = from;
    return unitClamp(start + std::min(r, 1.0f) * (to - start));
}

float PtParameterData::steptrainStepValue()
{
    // to = pulses - 1 + pulse height, as the step curve stores it.
    float code = to;
    // NaN becomes 0 here too, and the limit of 64 bounds the conversion to int. A code of 2.75
    // then means 3 pulses of height 0.75.
    if (!(code >= 0.0f)) code = 0.0f;
    code = std::min(code, 64.0f);
    const int pulses = int(code) + 1;
    const float height = code - std::floor(code);
    double t = advance();
    // One phase unit holds the whole train. Past its end the phase is pinned just short of 1, so
    // the last pulse stays at its tail and the first does not start again.
    if (t >= 1.0)
    {
        t = 0.999;
        phase = t;
    }
    const float pulse = steptrainValue(height, float(t) * float(pulses), smooth, decay);
    return unitClamp(std::max(float(value), pulse));
}

float PtParameterData::envelopeValue() const
{
    const KvRelaxed<double>* follower = envelope;
    const double level = follower ? follower->load() : 0.0;
    return unitClamp(float(value + 2.0 * depth * level));
}

float PtParameterData::attackReleaseValue()
{
    const double t = advance();
    const float base = value;
    const float startLevel = amount * 0.5f + 0.5f;
    const double last = to; // zone length - 1, in steps
    const float attackSteps = offset;
    const float releaseSteps = speed;
    auto towardsBase = [&](double share)
    { return startLevel + float(std::min(share, 1.0)) * (base - startLevel); };
    if (t < 1.0)
    {
        const float up = towardsBase(attackSteps > 0.0f ? t / attackSteps : 1.0);
        // In a zone longer than one step the release cannot fall into the first step, so the
        // attack alone counts.
        if (last >= t) return unitClamp(up);
        const float down = towardsBase(releaseSteps > 0.0f ? (1.0 - t) / releaseSteps : 1.0);
        return unitClamp(std::min(up, down));
    }
    if (t <= last) return base;
    // The release counts the time left: with to = 3 and a release of 0.5, t = 3.75 leaves 0.25,
    // which puts the result half way between the start level and value.
    return unitClamp(towardsBase(releaseSteps > 0.0f ? (last + 1.0 - t) / releaseSteps : 1.0));
}

float PtParameterData::lfoValue(ModulationType shape, PtSineMemo* memo)
{
    const double t = advance();
    const double position = double(offset) + t * double(cyclesPerStep(speed));
    // The fraction of a fraction: the same value, except that one rounded up to 1 is 0.
    float f = fractionOf(position);
    if (f == 1.0f) f = 0.0f;
    // A NaN fraction stays out of the memo, whose initial pattern is itself a NaN and could
    // otherwise pass for a hit.
    if (shape != ModulationType::LfoSine || !memo || !(f >= 0.0f))
        return unitClamp(value + amount * ptModulationType(int(shape)).shape(f));
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    // The first match ends the search: no two slots hold the same fraction.
    for (int s = 0; s < PtSineMemo::slots; ++s)
        if (memo->fractions[s] == bits) return unitClamp(value + amount * memo->sines[s]);
    // The newest in front, where the lanes that follow in step find it first.
    const float c = ptLfoSine(f);
    // The copy is needed because shifting in place in this order would spread slot 0 into all the
    // others. The oldest entry drops out.
    const PtSineMemo older = *memo;
    for (int s = 1; s < PtSineMemo::slots; ++s)
    {
        memo->fractions[s] = older.fractions[s - 1];
        memo->sines[s] = older.sines[s - 1];
    }
    memo->fractions[0] = bits;
    memo->sines[0] = c;
    return unitClamp(value + amount * c);
}

float PtParameterData::randomValue()
{
    const double t = advance();
    float f = float(t * double(cyclesPerStep(speed)));
    // After a full cycle the old goal becomes the start and a new goal is drawn. The phase
    // restarts at 0, so overshoot is dropped and one call draws at most once. At speed 0.3,
    // 1.24375 cycles per step make a draw about every 0.8 steps.
    if (f >= 1.0f)
    {
        from = float(to);
        const int32_t s = kvParkMillerNext(seed);
        seed = s;
        to = kvParkMillerUnit(s);
        phase = 0.0;
        f = 0.0f;
    }
    const float glide = offset;
    const float g = glide > 0.0f ? f / glide : 1.0f;
    const float start = from;
    const float c = start + std::min(g, 1.0f) * (to - start);
    return unitClamp(value + amount * c);
}

void PtParameterData::setAttribute(int attribute, float x, float sampleRate)
{
    if (!std::isfinite(x)) return;
    switch (attribute)
    {
    case 0:
        // The inner clamp works on the float because converting an out-of-range float to int is
        // undefined. The fraction is cut, so 6.9 selects 6.
        type = uint8_t(std::clamp(int(std::clamp(x, 0.0f, float(modulationTypeCount - 1))), 0,
                                  modulationTypeCount - 1));
        break;
    case 1:
        attackKnob = x;
        attackCoef = envelopeCoefficient(x, sampleRate);
        break;
    case 2:
        releaseKnob = x;
        releaseCoef = envelopeCoefficient(x, sampleRate);
        break;
    case 3:
        depth = x;
        break;
    case 4:
        smooth = x;
        break;
    case 5:
        repeats = x;
        break;
    case 6:
        decay = x;
        break;
    case 7:
        amount = x;
        break;
    case 8:
        offset = x;
        break;
    case 9:
        speed = x;
        break;
    case 10:
        target = x;
        break;
    case 11:
        slope = x;
        break;
    default:
        break;
    }
}

void PtParameterData::updateEnvelopeCoefficients(float sampleRate)
{
    attackCoef = envelopeCoefficient(attackKnob, sampleRate);
    releaseCoef = envelopeCoefficient(releaseKnob, sampleRate);
}

// The order is the layout that read indexes by word number: 13 fields and 32 steps, always in the
// long form. Coefficients, phase and seeds are not stored.
void PtParameterData::write(KvChunk& chunk) const
{
    chunk.writeFloat(value);
    chunk.writeInt(uint32_t(int32_t(int8_t(type.load()))));
    chunk.writeFloat(depth);
    chunk.writeFloat(attackKnob);
    chunk.writeFloat(releaseKnob);
    chunk.writeFloat(smooth);
    chunk.writeFloat(repeats);
    chunk.writeFloat(decay);
    chunk.writeFloat(amount);
    chunk.writeFloat(offset);
    chunk.writeFloat(speed);
    chunk.writeFloat(target);
    chunk.writeFloat(slope);
    for (const auto& step : steps)
        chunk.writeFloat(step);
}

bool PtParameterData::read(KvChunk& chunk, float sampleRate)
{
    // Stored floats reach integer conversions and the units' table lookups, so each
    // is kept finite and inside the range the editor can produce; values already in
    // range load bit for bit. Bipolar fields (depth, amount) run -1..1, step values
    // up to 4 (a Steptrain step holds its pulse count in the integer part).
    static_assert(recordWords == 13 + int(sizeof steps / sizeof steps[0]), "record layout");
    static const PtParameterData initial;
    // One bounds check for the whole record (a state holds over a thousand of them).
    const bool longRecord = chunk.version > lastShortVersion;
    uint32_t words[recordWords];
    chunk.readRaw(words, sizeof(uint32_t) * (longRecord ? recordWords : recordWords - 2));
    auto word = [&](int i) { return std::bit_cast<float>(words[i]); };
    value = repaired(word(0), 0.0f, 1.0f, initial.value);
    const auto storedType = uint8_t(words[1]);
    type = storedType < modulationTypeCount ? storedType : uint8_t(0);
    const float storedDepth = word(2);
    // NaN becomes 1 here, not the 0 of a fresh record, and infinities clamp to the ends of the
    // range.
    depth = std::isnan(storedDepth) ? 1.0f : std::clamp(storedDepth, -1.0f, 1.0f);
    attackKnob = repaired(word(3), 0.0f, 1.0f, initial.attackKnob);
    releaseKnob = repaired(word(4), 0.0f, 1.0f, initial.releaseKnob);
    smooth = repaired(word(5), 0.0f, 1.0f, initial.smooth);
    repeats = repaired(word(6), 0.0f, 1.0f, initial.repeats);
    decay = repaired(word(7), 0.0f, 1.0f, initial.decay);
    amount = repaired(word(8), -1.0f, 1.0f, initial.amount);
    offset = repaired(word(9), 0.0f, 1.0f, initial.offset);
    speed = repaired(word(10), 0.0f, 1.0f, initial.speed);
    // In the short form the steps follow speed directly, in words 11 to 42, and target and slope
    // keep what the object held before.
    int first = 11;
    if (longRecord)
    {
        target = repaired(word(11), 0.0f, 1.0f, initial.target);
        slope = repaired(word(12), 0.0f, 1.0f, initial.slope);
        first = 13;
    }
    for (std::size_t i = 0; i < std::size(steps); ++i)
        steps[i] = repaired(word(first + int(i)), 0.0f, 4.0f, 0.0f);
    updateEnvelopeCoefficients(sampleRate);
    return !chunk.hasError();
}
