/*
 * Soft-clips a stereo signal if asked to, then multiplies each channel by a synthesised carrier
 * whose pitch an LFO wobbles. process() cuts a call into pieces that end with the control
 * interval; each piece goes through drive(), then modulate(), which picks the standard or the
 * oversampled path, and last the declick fade. Both paths step the smoothing ramps, walk the two
 * phases sample by sample into arrays and hand these to multiplyByCarriers(). Ramps, phases and
 * interval position persist, so a piece continues where the last one stopped. updateTargets()
 * gives the ramps new goals, while restart() snaps them and zeroes the phases.
 */
#include "effects/PtRing.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <emmintrin.h>

namespace
{
// Both menus list their entries in the order of the enums Quality and LfoShape, because choice()
// is compared with those enum values; reorder them together.
constexpr const char* kQualities[] = {"Standard", "High Quality"};
constexpr const char* kLfoShapes[] = {"Sine", "Sine Squared", "Square", "Stairway"};

// WaveForm gets its first value from the lane at a zone start.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Ring Freq", .defaultValue = 0.2f, .menu = kQualities, .display = KvDisplay::Custom},
    {.name = "Lfo Speed", .defaultValue = 0.2f, .display = KvDisplay::Custom},
    {.name = "Lfo Amt", .defaultValue = 0.2f, .menu = kLfoShapes, .format = "%3.2f%%"},
    {.name = "Width", .defaultValue = 0.0f, .format = "%3.2f%%"},
    {.name = "Drive", .defaultValue = 0.0f, .format = "%3.2f%%"},
    {.name = "WaveForm",
     .defaultValue = 0.5f,
     .bipolar = true,
     .display = KvDisplay::Centred,
     .initial = false},
};

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// The per-sample arrays hold maxFrames entries (times the factor where oversampled), so an
// interval longer than this would overrun them.
constexpr int32_t kControlInterval = PtOversampler::maxFrames;
constexpr float kStairs[4] = {-1.0f, -0.3333f, 0.3333f, 1.0f};

/// Parabolic sine for y in -pi..pi: S(2 pi p - pi) is close to sin(2 pi p).
float parabolicSine(float y)
{
    // The constants are 4 / pi and 4 / pi squared, which make the curve 0 at both ends and 1 at
    // the peak: y = -pi/2 gives 2 - 1 = 1, where sin(2 pi x 0.25) is 1 too.
    return -1.2732395f * y + 0.40528470f * y * std::fabs(y);
}

/// Stored values outside 0..1 (or NaN) would run the phases away.
double knob(float v)
{
    // The comparison is false for NaN, so NaN takes the 0 branch along with negatives; 1.7 comes
    // out as 1.
    return v > 0.0f ? double(std::min(v, 1.0f)) : 0.0;
}

/// Back into 0..1; the increment reaches 1 and more below about 15 kHz.
float wrapCycle(float p)
{
    // Floor rather than one subtraction, so several whole cycles go at once: 2.3 becomes 0.3.
    return p - std::floor(p);
}
// The waveform at phase p, in two halves that meet at w = 0.5, where both give the plain sine, so
// sweeping WaveForm across the middle makes no jump. carrierValue4 repeats this arithmetic on four
// lanes, so a change here belongs there as well.
inline float carrierValue(float p, float w)
{
    if (w >= 0.5f)
    {
        // Towards 1 the phase lingers mid-cycle and rushes through the ends.
        const float x = 2.0f * p - 1.0f;
        const float x2 = x * x, x4 = x2 * x2;
        const float x9 = x4 * x4 * x;
        // With w = 0.5 the x9 term drops out and q equals p. With w = 1, p = 0.25 gives x = -0.5
        // and q = 0.375 - 0.0005, about 0.3745, already close to mid-cycle; the ends 0 and 1 stay
        // fixed for every w.
        const float q = 0.5f * p + 0.25f + 0.25f * (x + (2.0f * w - 1.0f) * (x9 - x));
        return parabolicSine(kTwoPi * q - kPi);
    }
    // A rounded square at 0, the sine at 0.5.
    const float a = p < 0.5f ? 1.0f - 4.0f * p : 3.0f - 4.0f * p;
    // a runs from 1 to -1 within each half cycle. Its tenth power is tiny except near the ends, so
    // r stays near +1 or -1 and rounds off to 0 where the halves meet: p = 0.25 gives a = 0 and r
    // = 1.
    const float a2 = a * a, a4 = a2 * a2;
    const float a10 = a4 * a4 * a2;
    const float r = p < 0.5f ? 1.0f - a10 : a10 - 1.0f;
    const float s = parabolicSine(kTwoPi * p - kPi);
    // The weight 1 - 2w is 1 at w = 0 (all square) and reaches 0 at w = 0.5 (all sine).
    return s + (r - s) * (1.0f - 2.0f * w);
}

// The factor on the carrier's Hz for an LFO phase in radians. Depth is at most 0.9, so the factor
// stays at about 0.1 or above and the carrier never runs backwards. Sine squared only raises the
// pitch, while the other shapes swing both ways.
template <int32_t Shape> inline float lfoFactor(float lfoPhase, float depth)
{
    const float s = parabolicSine(lfoPhase - kPi);
    if constexpr (Shape == PtRing::sine) return 1.0f + depth * s;
    if constexpr (Shape == PtRing::sineSquared) return 1.0f + depth * s * s;
    if constexpr (Shape == PtRing::square) return lfoPhase > kPi ? 1.0f + depth : 1.0f - depth;
    // The scale maps a full turn to about 3.99, so the index runs 0 to 3, one stair per quarter
    // turn; the clamp keeps the table access in bounds whatever the phase.
    return 1.0f + depth * kStairs[std::clamp(int32_t(lfoPhase * 0.6350282f), 0, 3)];
}

/// One carrier sample: advances the LFO and the carrier phase, answers both phases.
template <int32_t Shape>
inline void carrierStep(float& lfoPhase, float& phase, float lfoIncrement, float depth, float hz,
                        float width, float inv, float& left, float& right)
{
    lfoPhase += lfoIncrement;
    // One subtraction is enough because the increment is at most 250 radians per second divided by
    // the rate, far less than a turn.
    if (lfoPhase >= kTwoPi) lfoPhase -= kTwoPi;
    phase += lfoFactor<Shape>(lfoPhase, depth) * hz * inv;
    if (phase >= 1.0f || phase < 0.0f) phase = wrapCycle(phase);
    // Derived from the left phase each time instead of being accumulated, so the two channels
    // cannot drift apart and a moving Width acts at once.
    float rightPhase = phase + width;
    if (rightPhase >= 1.0f) rightPhase = wrapCycle(rightPhase);
    left = phase;
    right = rightPhase;
}

/// A moving ramp's values for n samples, as n calls of next() give them.
inline void rampValues(KvLinearRamp& r, float* out, int32_t n)
{
    // Summed in double and narrowed only on output, so rounding to float does not build up in the
    // ramp.
    double current = r.current;
    const double step = r.step;
    for (int32_t i = 0; i < n; ++i)
    {
        current += step;
        out[i] = float(current);
    }
    r.current = current;
}

/// PtOversampler::shape and shapeSample on four samples, each lane the scalar arithmetic.
__m128 shapeSample4(__m128 x, __m128 amount)
{
    // With amount 0, a and k are 0 and the gain is 1, so x passes unchanged. With amount 0.5, s =
    // 0.2475, a = 0.7425, k is about 5.77 and the gain about 0.53: quiet samples rise steeply
    // while the output level is pulled down. The small constant in the divisor keeps k finite at
    // amount 1, where s is 0.
    const __m128 one = _mm_set1_ps(1.0f), edge = _mm_set1_ps(0.99f);
    const __m128 r = _mm_sub_ps(one, amount);
    const __m128 s = _mm_mul_ps(_mm_mul_ps(edge, r), r);
    const __m128 a = _mm_sub_ps(edge, s);
    const __m128 k =
        _mm_div_ps(_mm_mul_ps(_mm_set1_ps(2.0f), a), _mm_add_ps(s, _mm_set1_ps(0.00999999f)));
    const __m128 gain = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.85f), a), a));
    const __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
    const __m128 flipped = _mm_xor_ps(x, _mm_set1_ps(-0.0f));
    // Flips the sign only in lanes below zero, giving the magnitude for the divisor, which
    // therefore stays at 1 or more.
    const __m128 ax = _mm_or_ps(_mm_and_ps(negative, flipped), _mm_andnot_ps(negative, x));
    const __m128 y =
        _mm_div_ps(_mm_mul_ps(_mm_add_ps(k, one), x), _mm_add_ps(_mm_mul_ps(k, ax), one));
    return _mm_mul_ps(y, gain);
}

__m128 parabolicSine4(__m128 y)
{
    // Clearing the sign bit gives the absolute value, as fabs does in parabolicSine.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.2732395f), y),
                      _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.40528470f), y), magnitude));
}

/// carrierValue's phase-distorted sine (w >= 0.5) on four lanes.
inline __m128 distortedSine4(__m128 p, __m128 w)
{
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), quarter = _mm_set1_ps(0.25f);
    const __m128 x = _mm_sub_ps(_mm_mul_ps(two, p), one);
    const __m128 x2 = _mm_mul_ps(x, x), x4 = _mm_mul_ps(x2, x2);
    const __m128 x9 = _mm_mul_ps(_mm_mul_ps(x4, x4), x);
    const __m128 bend = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(two, w), one), _mm_sub_ps(x9, x));
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), p), quarter),
                                _mm_mul_ps(quarter, _mm_add_ps(x, bend)));
    return parabolicSine4(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(kTwoPi), q), _mm_set1_ps(kPi)));
}

/// carrierValue's rounded square to sine (w < 0.5) on four lanes.
inline __m128 roundedSquare4(__m128 p, __m128 w)
{
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    // Both half-cycle formulas are computed and the mask picks one per lane, standing in for the
    // scalar branch on p < 0.5.
    const __m128 firstHalf = _mm_cmplt_ps(p, _mm_set1_ps(0.5f));
    const __m128 fourP = _mm_mul_ps(_mm_set1_ps(4.0f), p);
    const __m128 a = _mm_or_ps(_mm_and_ps(firstHalf, _mm_sub_ps(one, fourP)),
                               _mm_andnot_ps(firstHalf, _mm_sub_ps(_mm_set1_ps(3.0f), fourP)));
    const __m128 a2 = _mm_mul_ps(a, a), a4 = _mm_mul_ps(a2, a2);
    const __m128 a10 = _mm_mul_ps(_mm_mul_ps(a4, a4), a2);
    const __m128 r = _mm_or_ps(_mm_and_ps(firstHalf, _mm_sub_ps(one, a10)),
                               _mm_andnot_ps(firstHalf, _mm_sub_ps(a10, one)));
    const __m128 s =
        parabolicSine4(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(kTwoPi), p), _mm_set1_ps(kPi)));
    return _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(r, s), _mm_sub_ps(one, _mm_mul_ps(two, w))));
}

/// carrierValue on four phases at once: only the shapes some lane needs are worked out,
/// and each lane keeps its own.
inline __m128 carrierValue4(__m128 p, __m128 w)
{
    const __m128 upper = _mm_cmpge_ps(w, _mm_set1_ps(0.5f));
    // One bit per lane: 0xf means every lane has w >= 0.5 and 0 means none has. Only a block whose
    // WaveForm ramp crosses the middle pays for both shapes.
    const int uppers = _mm_movemask_ps(upper);
    if (uppers == 0xf) return distortedSine4(p, w);
    if (uppers == 0) return roundedSquare4(p, w);
    return _mm_or_ps(_mm_and_ps(upper, distortedSine4(p, w)),
                     _mm_andnot_ps(upper, roundedSquare4(p, w)));
}
} // namespace

PtRing::PtRing(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Ring", kParameters, context_, userData_)
{
    for (KvLinearRamp& r : ramps)
        r.host = context;
    applyInitialValues();
    // During construction a virtual call reaches this class's own override, so the fade gets its
    // step and measure here.
    sampleRateChanged();
}

void PtRing::sampleRateChanged()
{
    const float sr = context->sampleRate;
    // A 3 ms fade: at 48000 Hz the step is 1/144 and the measure below is 144 samples.
    fade.step = 333.33334f / sr;
    fade.samplesPerMs = sr * 0.003f;
}

void PtRing::formatCustom(int32_t index, int32_t, float value, char* out, std::size_t size)
{
    if (index == RingFreq)
    {
        // The plain curve; below 100 Hz the carrier itself is held up.
        std::snprintf(out, size, "%2.0fHz", double(value * value * 7980.0f + 20.0f));
        return;
    }
    // 249 / (2 pi) and 1 / (2 pi): advanceRamps() runs the LFO at 249 x speed + 1 radians per
    // second, shown here in Hz. A value of 0.2 reads about 8.09 Hz; from 10 Hz on, one decimal is
    // dropped.
    const float hz = value * 39.629578f + 0.15915494f;
    std::snprintf(out, size, hz >= 10.0f ? "%2.1f Hz" : "%1.2f Hz", double(hz));
}

float PtRing::carrierHz(float ringFreq)
{
    const float v = ringFreq * ringFreq;
    float f = 7980.0f * v + 20.0f;
    // The multiplier is 5 at v = 0, turning 20 Hz into 100, and falls to 1 just where the plain
    // curve reaches 100 Hz, so the two parts join without a step. In between, a Ring Freq of 0.05
    // turns 39.95 Hz into about 160.
    if (f < 100.0f) f *= 5.0f - 399.0f * v;
    return f;
}

float PtRing::carrier(float p, float w)
{
    return carrierValue(p, w);
}

void PtRing::carriers(const float* p, const float* w, float* out, int32_t n)
{
    int32_t i = 0;
    // Each group of four is fully loaded before it is stored, which is what lets out be the same
    // array as p. The unaligned forms accept any pointers.
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, carrierValue4(_mm_loadu_ps(p + i), _mm_loadu_ps(w + i)));
    for (; i < n; ++i)
        out[i] = carrierValue(p[i], w[i]);
}

void PtRing::readTargets()
{
    ramps[driveRamp].target = knob(value(Drive));
    ramps[freqRamp].target = knob(value(RingFreq));
    ramps[speedRamp].target = knob(value(LfoSpeed));
    // Halved because a full Width means half a cycle of lead for the right carrier.
    ramps[widthRamp].target = knob(value(Width)) * 0.5;
    ramps[amountRamp].target = knob(value(LfoAmount));
    ramps[waveRamp].target = knob(value(WaveForm));
}

void PtRing::updateTargets()
{
    readTargets();
    for (KvLinearRamp& r : ramps)
        r.update();
    // Begins a new control interval, so the next piece counts as an interval start and the
    // high-quality path takes an extra ramp step there.
    intervalPosition = 0;
}

int32_t PtRing::restart()
{
    readTargets();
    for (KvLinearRamp& r : ramps)
        r.snap();
    carrierPhase = 0.0f;
    lfoPhase = 0.0f;
    // Three, not four: the interval start has already advanced the ramps before sample 0, so the
    // loop's own advances fall on oversampled samples 3, 7, 11 and so on. Each input frame is four
    // samples, so every piece ends with 3 here again.
    countdown = 3;
    intervalPosition = 0;
    // The flag is set at construction and by setActive(false). A restart that finds it set clears
    // it and starts no fade; one that comes while the effect is still running fades in.
    if (restartPending != 0)
    {
        restartPending = 0;
    }
    else if (choice(RingFreq) == highQuality)
    {
        // A fixed 3 ms, without measuring the jump.
        fade.position = fade.step = 1.0f / (0.003f * float(context->sampleRate));
    }
    else
    {
        fade.start();
    }
    return 1;
}

void PtRing::setActive(bool on)
{
    if (!on) restartPending = 1;
}

// Steps every ramp but the drive's, which drive() moves itself. rateDivisor is the number of
// carrier samples per input sample, since the LFO increment is added once per carrier sample.
// runStandard() works out the same formulas in bulk with a divisor of 1, so the two must change
// together.
PtRing::Derived PtRing::advanceRamps(float rateDivisor)
{
    const float speed = float(ramps[speedRamp].next());
    const float amount = float(ramps[amountRamp].next());
    const float freq = float(ramps[freqRamp].next());
    const float width = float(ramps[widthRamp].next());
    const float w = float(ramps[waveRamp].next());
    return {(249.0f * speed + 1.0f) / (rateDivisor * float(context->sampleRate)), 0.9f * amount,
            carrierHz(freq), width, w};
}

void PtRing::drive(float* left, float* right, int32_t frames)
{
    KvLinearRamp& d = ramps[driveRamp];
    // At rest on zero the shaper would return its input, so the block is left alone.
    if (d.target == 0.0 && d.step == 0.0) return;
    if (d.step == 0.0)
    {
        // A ramp at rest gives every sample the same drive: one shape for the block.
        const PtOversampler::Shape shape = PtOversampler::shape(float(d.next()));
        PtOversampler::shapeBlock(left, frames, shape);
        PtOversampler::shapeBlock(right, frames, shape);
        return;
    }
    // A moving drive: the ramp's values first, then the shapes four samples at a time.
    float* const amounts = inputs[0];
    // This borrows the first row of inputs, which is free here because runStandard() fills it
    // again only after the drive is done. The row is aligned, so it takes aligned loads, while the
    // channel pointers may start anywhere.
    rampValues(d, amounts, frames);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 amount = _mm_load_ps(amounts + i);
        _mm_storeu_ps(left + i, shapeSample4(_mm_loadu_ps(left + i), amount));
        _mm_storeu_ps(right + i, shapeSample4(_mm_loadu_ps(right + i), amount));
    }
    for (; i < frames; ++i)
    {
        const PtOversampler::Shape shape = PtOversampler::shape(amounts[i]);
        left[i] = PtOversampler::shapeSample(left[i], shape);
        right[i] = PtOversampler::shapeSample(right[i], shape);
    }
}

template <int32_t Shape> void PtRing::runStandard(float* left, float* right, int32_t frames)
{
    // The ramps' values for the piece, then what the carrier makes of them four samples at
    // a time; only the two phases walk sample by sample.
    float* const speed = inputs[0];
    float* const amount = inputs[1];
    float* const freq = inputs[2];
    float* const width = inputs[3];
    {
        // advanceRamps' five steps per sample, side by side.
        double sp = ramps[speedRamp].current, am = ramps[amountRamp].current,
               fr = ramps[freqRamp].current, wi = ramps[widthRamp].current,
               wa = ramps[waveRamp].current;
        const double spStep = ramps[speedRamp].step, amStep = ramps[amountRamp].step,
                     frStep = ramps[freqRamp].step, wiStep = ramps[widthRamp].step,
                     waStep = ramps[waveRamp].step;
        for (int32_t i = 0; i < frames; ++i)
        {
            sp += spStep;
            am += amStep;
            fr += frStep;
            wi += wiStep;
            wa += waStep;
            speed[i] = float(sp);
            amount[i] = float(am);
            freq[i] = float(fr);
            width[i] = float(wi);
            shapes[i] = float(wa);
        }
        // Written back so the next piece, or the other quality, goes on from these values.
        ramps[speedRamp].current = sp;
        ramps[amountRamp].current = am;
        ramps[freqRamp].current = fr;
        ramps[widthRamp].current = wi;
        ramps[waveRamp].current = wa;
    }
    // advanceRamps(1) on every lane: speed becomes the LFO increment, amount the depth and
    // freq the carrier's Hz.
    const float sampleRate = 1.0f * float(context->sampleRate);
    const __m128 rate = _mm_set1_ps(sampleRate);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 s = _mm_load_ps(speed + i);
        _mm_store_ps(
            speed + i,
            _mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(249.0f), s), _mm_set1_ps(1.0f)), rate));
        _mm_store_ps(amount + i, _mm_mul_ps(_mm_set1_ps(0.9f), _mm_load_ps(amount + i)));
        const __m128 v = _mm_mul_ps(_mm_load_ps(freq + i), _mm_load_ps(freq + i));
        const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(7980.0f), v), _mm_set1_ps(20.0f));
        // Both the plain and the held-up frequency are computed, and the mask keeps the right one
        // per lane, as the branch in carrierHz() does.
        const __m128 low = _mm_cmplt_ps(f, _mm_set1_ps(100.0f));
        const __m128 held =
            _mm_mul_ps(f, _mm_sub_ps(_mm_set1_ps(5.0f), _mm_mul_ps(_mm_set1_ps(399.0f), v)));
        _mm_store_ps(freq + i, _mm_or_ps(_mm_and_ps(low, held), _mm_andnot_ps(low, f)));
    }
    // The one to three samples left when a piece is not a multiple of four: 10 frames make two
    // groups and two samples here.
    for (; i < frames; ++i)
    {
        speed[i] = (249.0f * speed[i] + 1.0f) / sampleRate;
        amount[i] = 0.9f * amount[i];
        freq[i] = carrierHz(freq[i]);
    }
    const float inv = context->invSampleRate;
    float lfo = lfoPhase, phase = carrierPhase;
    // Each phase depends on the one before it, so this loop cannot be split into lanes. It stores
    // phases only; the costlier waveforms follow in bulk.
    for (i = 0; i < frames; ++i)
        carrierStep<Shape>(lfo, phase, speed[i], amount[i], freq[i], width[i], inv, phases[0][i],
                           phases[1][i]);
    lfoPhase = lfo;
    carrierPhase = phase;
    // Needs at least one frame, which process() guarantees by never making an empty piece.
    const int32_t last = frames - 1;
    derived = {speed[last], amount[last], freq[last], width[last], shapes[last]};
    multiplyByCarriers(left, right, frames);
}

void PtRing::multiplyByCarriers(float* left, float* right, int32_t frames)
{
    // The phases are overwritten by carrier values in place, so nothing may read them as phases
    // after this.
    carriers(phases[0], shapes, phases[0], frames);
    carriers(phases[1], shapes, phases[1], frames);
    for (int32_t i = 0; i < frames; ++i)
    {
        left[i] *= phases[0][i];
        right[i] *= phases[1][i];
    }
}

template <int32_t Shape>
void PtRing::runHighQuality(float* left, float* right, int32_t frames, bool intervalStart)
{
    oversamplers[0].upsample(left, frames, work[0]);
    oversamplers[1].upsample(right, frames, work[1]);
    // The ramps move once per input sample, and once more per control interval.
    if (intervalStart) derived = advanceRamps(4.0f);
    // A quarter of the sample period per step. This, the divisor 4.0f and the countdown of 4 all
    // assume an oversampling factor of 4.
    const float inv = context->invSampleRate * 0.25f;
    float lfo = lfoPhase, phase = carrierPhase;
    Derived d = derived;
    for (int32_t j = 0; j < frames * PtOversampler::factor; ++j)
    {
        // Between advances the derived values are held for four oversampled samples. A full
        // 32-frame interval thus steps the ramps 33 times: once at its start and 32 times here.
        if (countdown == 0)
        {
            d = advanceRamps(4.0f);
            countdown = 4;
        }
        --countdown;
        carrierStep<Shape>(lfo, phase, d.lfoIncrement, d.depth, d.hz, d.width, inv, phases[0][j],
                           phases[1][j]);
        // The waveform is stored per sample because carriers() reads one w for each phase.
        shapes[j] = d.waveForm;
    }
    lfoPhase = lfo;
    carrierPhase = phase;
    derived = d;
    multiplyByCarriers(work[0], work[1], frames * PtOversampler::factor);
    oversamplers[0].downsample(work[0], frames, left);
    oversamplers[1].downsample(work[1], frames, right);
}

template <int32_t Shape>
void PtRing::modulate(float* left, float* right, int32_t frames, bool intervalStart)
{
    // The LFO shape is a template argument, so the sample loops carry no shape test; only the
    // quality is decided at run time, once per piece.
    if (choice(RingFreq) == highQuality)
        runHighQuality<Shape>(left, right, frames, intervalStart);
    else
        runStandard<Shape>(left, right, frames);
}

void PtRing::processPiece(float* left, float* right, int32_t frames)
{
    // Read before the position moves on at the end, since the high-quality path needs to know
    // whether this piece opens an interval.
    const bool intervalStart = intervalPosition == 0;
    drive(left, right, frames);
    switch (choice(LfoAmount))
    {
    case sine:
        modulate<sine>(left, right, frames, intervalStart);
        break;
    case sineSquared:
        modulate<sineSquared>(left, right, frames, intervalStart);
        break;
    case square:
        modulate<square>(left, right, frames, intervalStart);
        break;
    default:
        modulate<stairway>(left, right, frames, intervalStart);
        break;
    }
    // The fade comes after the multiplication, so it also covers the jump that zeroing the phases
    // makes.
    fade.apply(left, right, frames);
    intervalPosition += frames;
    if (intervalPosition >= kControlInterval) intervalPosition = 0;
}

void PtRing::process(float* left, float* right, int32_t frames)
{
    for (int32_t done = 0; done < frames;)
    {
        // Pieces end where a control interval ends, so the work buffers always suffice.
        const int32_t n = std::min(frames - done, kControlInterval - intervalPosition);
        processPiece(left + done, right + done, n);
        done += n;
    }
}
