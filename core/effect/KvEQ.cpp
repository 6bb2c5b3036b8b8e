/*
 * Filters stereo audio in place through two chained sections that share one set of three gains.
 * Stored knob values become gain targets at the start of a run, and the gains then move towards
 * them sample by sample. Filter memory and gains are carried from one call to the next, while the
 * coefficients change only with the sample rate.
 */
#include "core/effect/KvEQ.h"

#include "core/effect/KvSmoother.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace
{
// Knob values outside 0..1 are held there; NaN leaves the band flat.
float knob(float v)
{
    // Only NaN differs from itself. The test comes before the clamp, which would let NaN through;
    // a gain that became NaN would stay NaN on every later step.
    if (!(v == v)) return 0.5f;
    return std::clamp(v, 0.0f, 1.0f);
}
} // namespace

KvEQ::KvEQ(int32_t kind_, KvSystemInfo* context_) : KvEffect(kind_, 3, context_)
{
    setName("EQ");
    // The base fills only the defaults. Stored values begin at 0, which would put each band at its
    // lowest gain.
    for (uint32_t i = 0; i < parameterCount; ++i)
        KvEffect::setParameter(i, 0.5f); // flat: targets 1, 2, 1
    // Reads the rate through context, which therefore must not be null for this unit.
    sampleRateChanged();
    enterEffectList();
}

void KvEQ::sampleRateChanged()
{
    const float sr = context->sampleRate;
    f1 = 3298.575f / sr;
    f2 = 6597.15f / sr;
    glide = KvOnePole::coefficientFor(KvOnePole::k500Hz, sr);
    reset();
}

void KvEQ::updateTargets()
{
    // A knob spans 1/8 to 15/8 of the flat gain: 0.125 to 1.875 for low and high, 0.25 to 3.75 for
    // mid.
    targetLow = 1.75f * knob(value(low)) + 0.125f;
    targetMid = 3.5f * knob(value(mid)) + 0.25f;
    targetHigh = 1.75f * knob(value(high)) + 0.125f;
}

void KvEQ::reset()
{
    channels[0] = {};
    channels[1] = {};
}

int32_t KvEQ::restart()
{
    reset();
    return 1;
}

// Gains begin at 0, so a new unit that is processed without this call fades in from silence.
void KvEQ::snapToTargets()
{
    updateTargets();
    gainLow = targetLow;
    gainMid = targetMid;
    gainHigh = targetHigh;
    reset();
}

template <bool mix> void KvEQ::run(float* left, float* right, int32_t frames)
{
    updateTargets();
    // The two channels side by side, left in lane 0, each lane with the operations of one
    // channel in the same order; the state in registers across the loop.
    const auto pair = [](const float(&v)[2]) { return _mm_setr_ps(v[0], v[1], 0.0f, 0.0f); };
    __m128 band1 = pair({channels[0].band1, channels[1].band1});
    __m128 low1 = pair({channels[0].low1, channels[1].low1});
    __m128 band2 = pair({channels[0].band2, channels[1].band2});
    __m128 low2 = pair({channels[0].low2, channels[1].low2});
    const float a = glide;
    float gl = gainLow, gm = gainMid, gh = gainHigh;
    // Targets stay fixed for the whole call, so one test before the loop can decide whether the
    // gains move.
    const float tl = targetLow, tm = targetMid, th = targetHigh;
    // Settled gains (a step changes nothing) stay as they are for good.
    const bool gliding = KvOnePole::step(gl, tl, a) != gl || KvOnePole::step(gm, tm, a) != gm ||
                         KvOnePole::step(gh, th, a) != gh;
    const __m128 c1 = _mm_set1_ps(f1), c2 = _mm_set1_ps(f2);
    const __m128 dry = _mm_set1_ps(dryGain), wet = _mm_set1_ps(wetGain);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 vl = _mm_set1_ps(gl), vm = _mm_set1_ps(gm), vh = _mm_set1_ps(gh);
    for (int32_t i = 0; i < frames; ++i)
    {
        if (gliding)
        {
            gl = KvOnePole::step(gl, tl, a);
            gm = KvOnePole::step(gm, tm, a);
            gh = KvOnePole::step(gh, th, a);
            vl = _mm_set1_ps(gl), vm = _mm_set1_ps(gm), vh = _mm_set1_ps(gh);
        }
        // Outputs use band and low from before this sample; band updates first.
        const __m128 x = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
        // At 48000 Hz f1 is about 0.0687. A first input of 1 gives h 1, then band 0.0687 and low
        // 0.0047; a second 1 gives h 0.858, and low + 2 band + h is 1 again.
        const __m128 h1 = _mm_sub_ps(_mm_sub_ps(x, low1), _mm_mul_ps(two, band1));
        const __m128 m1 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(vl, low1), _mm_mul_ps(vm, band1)), _mm_mul_ps(vh, h1));
        band1 = _mm_add_ps(band1, _mm_mul_ps(c1, h1));
        low1 = _mm_add_ps(low1, _mm_mul_ps(c1, band1));
        // The same gains apply a second time, so a steady input settles at the low gain squared:
        // 1/64 with the low knob at 0.
        const __m128 h2 = _mm_sub_ps(_mm_sub_ps(m1, low2), _mm_mul_ps(two, band2));
        __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(vl, low2), _mm_mul_ps(vm, band2)), _mm_mul_ps(vh, h2));
        band2 = _mm_add_ps(band2, _mm_mul_ps(c2, h2));
        low2 = _mm_add_ps(low2, _mm_mul_ps(c2, band2));
        if (mix) y = _mm_add_ps(_mm_mul_ps(dry, x), _mm_mul_ps(wet, y));
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    // Rows are state variables and columns are channels; the row order must match the member order
    // of Channel.
    alignas(16) float v[4][4];
    _mm_store_ps(v[0], band1);
    _mm_store_ps(v[1], low1);
    _mm_store_ps(v[2], band2);
    _mm_store_ps(v[3], low2);
    for (int c = 0; c < 2; ++c)
        channels[c] = {v[0][c], v[1][c], v[2][c], v[3][c]};
    // Keeping the reached gains lets an unfinished glide go on in the next call.
    gainLow = gl;
    gainMid = gm;
    gainHigh = gh;
}

void KvEQ::process(float* left, float* right, int32_t frames)
{
    run<false>(left, right, frames);
}

void KvEQ::processMix(float* left, float* right, int32_t frames)
{
    run<true>(left, right, frames);
}
