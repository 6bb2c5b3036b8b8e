/*
 * Works out the coefficients of second-order filter sections and runs two or four sections at once
 * in SSE lanes. design or designLike sets the target, and startRamps turns its distance from the
 * coefficients in use into increments that the loops add before each sample. No loop ends a glide:
 * a further design call with the same arguments zeroes the increments, and without one the
 * coefficients run past the target. runPair and runCascade copy the sections into Lanes, loop on
 * Registers and write back, so the sections' own fields are stale until the store.
 */
#include "effects/PtBiquadSection.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace
{
/// Four sections side by side: lane j of every register belongs to section j.
struct Lanes
{
    __m128 b0, b0Step, current[4], step[4], history[4];

    explicit Lanes(PtBiquadSection* const* s)
    {
        b0 = _mm_setr_ps(s[0]->b0, s[1]->b0, s[2]->b0, s[3]->b0);
        b0Step = _mm_setr_ps(s[0]->b0Step, s[1]->b0Step, s[2]->b0Step, s[3]->b0Step);
        gather(s, &PtBiquadSection::current, current);
        gather(s, &PtBiquadSection::step, step);
        gather(s, &PtBiquadSection::history, history);
    }

    // Writes back the first count lanes only, so lanes that merely fill the register can be left
    // out.
    void store(PtBiquadSection* const* s, int count) const
    {
        alignas(16) float rows[2][4];
        _mm_store_ps(rows[0], b0);
        _mm_store_ps(rows[1], b0Step);
        for (int j = 0; j < count; ++j)
        {
            s[j]->b0 = rows[0][j];
            s[j]->b0Step = rows[1][j];
        }
        scatter(s, count, &PtBiquadSection::current, current);
        scatter(s, count, &PtBiquadSection::step, step);
        scatter(s, count, &PtBiquadSection::history, history);
    }

    /// The per-sample values as plain locals, kept in registers across a loop (members of
    /// an array indexed in a loop went through memory every sample).
    struct Registers
    {
        __m128 b0, b0Step, c0, c1, c2, c3, s0, s1, s2, s3, h0, h1, h2, h3;

        explicit Registers(const Lanes& v)
            : b0(v.b0), b0Step(v.b0Step), c0(v.current[0]), c1(v.current[1]), c2(v.current[2]),
              c3(v.current[3]), s0(v.step[0]), s1(v.step[1]), s2(v.step[2]), s3(v.step[3]),
              h0(v.history[0]), h1(v.history[1]), h2(v.history[2]), h3(v.history[3])
        {
        }
        // The increments are not copied back because tick never changes them; v still holds the
        // gathered ones.
        void storeTo(Lanes& v) const
        {
            v.b0 = b0;
            v.current[0] = c0, v.current[1] = c1, v.current[2] = c2, v.current[3] = c3;
            v.history[0] = h0, v.history[1] = h1, v.history[2] = h2, v.history[3] = h3;
        }
        /// PtBiquadSection::process in every lane.
        [[gnu::always_inline]] __m128 tick(__m128 x)
        {
            const __m128 tiny = _mm_set1_ps(5.9604645e-8f);
            const __m128 minusTiny = _mm_set1_ps(-5.9604645e-8f);
            // The ramps advance before the sample is computed, so the first sample already uses
            // coefficients one step on.
            b0 = _mm_add_ps(b0, b0Step);
            c0 = _mm_add_ps(c0, s0);
            c1 = _mm_add_ps(c1, s1);
            c2 = _mm_add_ps(c2, s2);
            c3 = _mm_add_ps(c3, s3);
            __m128 y = _mm_mul_ps(b0, x);
            y = _mm_add_ps(y, _mm_mul_ps(c0, h0));
            y = _mm_add_ps(y, _mm_mul_ps(c1, h1));
            y = _mm_sub_ps(y, _mm_mul_ps(c2, h2));
            y = _mm_sub_ps(y, _mm_mul_ps(c3, h3));
            // Zeroes the lanes whose output lies strictly between the two limits. A NaN fails both
            // comparisons and passes through unchanged.
            y = _mm_andnot_ps(_mm_and_ps(_mm_cmplt_ps(y, tiny), _mm_cmpgt_ps(y, minusTiny)), y);
            h1 = h0;
            h3 = h2;
            h0 = x;
            h2 = y;
            return y;
        }
    };

private:
    using Group = float (PtBiquadSection::*)[4];

    // Loads one four-float group per section and transposes: out[0] then holds element 0 of all
    // four sections, for example b1 from current. The aligned load relies on the groups' 16-byte
    // alignment.
    static void gather(PtBiquadSection* const* s, Group g, __m128* out)
    {
        for (int j = 0; j < 4; ++j)
            out[j] = _mm_load_ps(s[j]->*g);
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    }
    static void scatter(PtBiquadSection* const* s, int count, Group g, const __m128* in)
    {
        __m128 v[4] = {in[0], in[1], in[2], in[3]};
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (int j = 0; j < count; ++j)
            _mm_store_ps(s[j]->*g, v[j]);
    }
};

// Gives (left, right, 0, 0), since the single loads clear their upper lanes.
__m128 pairOf(const float* left, const float* right)
{
    return _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right));
}
} // namespace

void PtBiquadSection::runPair(PtBiquadSection& left, PtBiquadSection& right, float* leftSamples,
                              float* rightSamples, int32_t frames)
{
    // Lanes 2 and 3 repeat the pair on silence and are dropped.
    PtBiquadSection* const s[4] = {&left, &right, &left, &right};
    Lanes v(s);
    Lanes::Registers r(v);
    for (int32_t i = 0; i < frames; ++i)
    {
        const __m128 y = r.tick(pairOf(leftSamples + i, rightSamples + i));
        _mm_store_ss(leftSamples + i, y);
        _mm_store_ss(rightSamples + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    r.storeTo(v);
    // Storing four lanes would overwrite both sections with the histories of the silent copies.
    v.store(s, 2);
}

void PtBiquadSection::runCascade(PtBiquadSection* s, float* left, float* right, int32_t frames)
{
    if (frames < 3)
    {
        for (int32_t i = 0; i < frames; ++i)
        {
            left[i] = s[2].process(s[0].process(left[i]));
            right[i] = s[3].process(s[1].process(right[i]));
        }
        return;
    }
    // The first pair's first two samples alone: from then on each tick feeds the second
    // pair with what the first made two ticks before, so that a tick need not wait for the
    // one before it to finish (one tick behind, the output of one was the input of the next).
    __m128 older = _mm_setr_ps(s[0].process(left[0]), s[1].process(right[0]), 0.0f, 0.0f);
    // These two ticks advance the first pair's ramps and history, so the lanes must be gathered
    // after them.
    __m128 y = _mm_setr_ps(s[0].process(left[1]), s[1].process(right[1]), 0.0f, 0.0f);
    PtBiquadSection* const lanes[4] = {&s[0], &s[1], &s[2], &s[3]};
    Lanes v(lanes);
    Lanes::Registers r(v);
    for (int32_t i = 2; i < frames; ++i)
    {
        // Lanes 0 and 1 take input i, lanes 2 and 3 the first pair's output for sample i - 2.
        const __m128 out = r.tick(_mm_movelh_ps(pairOf(left + i, right + i), older));
        older = y;
        y = out;
        // The second pair's result belongs two samples back, where the input has already been
        // read, so working in place is sound. With 5 frames, ticks 2, 3 and 4 write samples 0, 1
        // and 2.
        _mm_store_ss(left + i - 2, _mm_movehl_ps(out, out));
        _mm_store_ss(right + i - 2, _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    r.storeTo(v);
    // The sections must be current again before the scalar calls below use the second pair.
    v.store(lanes, 4);
    alignas(16) float last[2][4];
    _mm_store_ps(last[0], older);
    _mm_store_ps(last[1], y);
    for (int k = 0; k < 2; ++k)
    {
        // The first pair has finished, but its last two outputs still have to pass the second
        // pair; with 5 frames they become samples 3 and 4. Each section has then run once per
        // frame.
        left[frames - 2 + k] = s[2].process(last[k][0]);
        right[frames - 2 + k] = s[3].process(last[k][1]);
    }
}

void PtBiquadSection::clear()
{
    for (float& h : history)
        h = 0.0f;
}

bool PtBiquadSection::holds(int32_t d, float fc, float q, bool reset)
{
    if (fc != lastCutoff || q != lastQ || d != lastDesign || reset) return false;
    b0Step = 0.0f;
    for (float& s : step)
        s = 0.0f;
    return true;
}

void PtBiquadSection::designLike(const PtBiquadSection& model, int32_t d, float fc, float q,
                                 bool reset)
{
    if (holds(d, fc, q, reset)) return;
    // Takes the model's stored values rather than the arguments, so lastQ carries the same lower
    // bound that design applies.
    lastCutoff = model.lastCutoff;
    lastQ = model.lastQ;
    lastDesign = d;
    // Designs outside these leave the target as it was, as design does.
    if (d >= 0 && d <= 6) std::copy(std::begin(model.target), std::end(model.target), target);
    // The ramps start from this section's own coefficients, which may differ from the model's.
    startRamps(reset);
}

bool PtBiquadSection::design(int32_t d, float fc, float q, bool reset)
{
    if (holds(d, fc, q, reset)) return false;
    // The floor keeps the division by q below finite.
    const float qq = std::max(q, 0.01f);
    // Keeps the cutoff as requested, not the limited f, so that holds recognises the same request
    // next time.
    lastCutoff = fc;
    lastQ = qq;
    lastDesign = d;

    const float rate = context->sampleRate;
    // Past half the rate the design turns unstable; 0.45 is above every cutoff at 44.1 kHz.
    const float f = std::min(fc, 0.45f * rate);
    // For example, a cutoff at a quarter of the rate gives w = pi/2, so s = 1 and co = 0. With q =
    // 0.5, alpha is 1 and g is 0.5, and the low-pass gets b0 = b2 = 0.25, b1 = 0.5 and a1 = a2 =
    // 0: a gain of 1 at 0 Hz.
    const float w = 2.0f * 3.14159265f * f / rate;
    const float s = std::sin(w), co = std::cos(w);
    const float alpha = s / (2.0f * qq);
    const float g = 1.0f / (1.0f + alpha);
    float* t = target;
    switch (d)
    {
    case lowPass:
        t[0] = t[2] = (1.0f - co) * g / 2.0f;
        t[1] = (1.0f - co) * g;
        break;
    case highPass:
        t[0] = t[2] = (1.0f + co) * g / 2.0f;
        t[1] = -(1.0f + co) * g;
        break;
    case notch:
        t[0] = t[2] = g;
        t[1] = -2.0f * co * g;
        break;
    case bandPass:
        t[0] = alpha * g;
        t[1] = 0.0f;
        t[2] = -alpha * g;
        break;
    case 4:
    case 5:
    case 6:
        // The ladder types carry these numbers; their sections never play.
        t[0] = 1.0f;
        t[1] = t[3] = 0.0f;
        t[2] = t[4] = 0.0f;
        break;
    default:
        break;
    }
    // The four designs share one denominator and differ only in the numerators above. process
    // subtracts the a terms, so they are stored with their usual sign.
    if (d >= 0 && d <= 3)
    {
        t[3] = -2.0f * co * g;
        t[4] = (1.0f - alpha) * g;
    }
    startRamps(reset);
    return true;
}

void PtBiquadSection::startRamps(bool reset)
{
    const float* t = target;
    if (reset)
    {
        // target[0] is b0, kept apart from the four-lane groups; target[k + 1] belongs to
        // current[k].
        b0 = t[0];
        b0Step = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            current[k] = t[k + 1];
            step[k] = 0.0f;
        }
        clear();
        return;
    }
    const float factor = context->controlFactor;
    // With a factor of 1/64, a b0 going from 0.2 to 0.6 moves 0.00625 per sample and arrives after
    // 64 samples. Starting from the value in use keeps the coefficients continuous even when a
    // glide is cut short.
    b0Step = (t[0] - b0) * factor;
    for (int k = 0; k < 4; ++k)
        step[k] = (t[k + 1] - current[k]) * factor;
}
