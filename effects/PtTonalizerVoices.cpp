#include "effects/PtTonalizerVoices.h"

#include "core/effect/KvDelayLine.h"

#include <emmintrin.h>

namespace
{
inline __m128 loadCell(const float* line, uint32_t cell)
{
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(line + 2 * cell)));
}
inline void storeCell(float* line, uint32_t cell, __m128 v)
{
    _mm_store_sd(reinterpret_cast<double*>(line + 2 * cell), _mm_castps_pd(v));
}
} // namespace

void PtTonalizerVoices::run(const PtTonalizerControls* controls, float* left, float* right,
                            int32_t frames) const
{
    // A glide at rest on its target moves no more, so its delay holds for the whole run.
    bool resting = true;
    for (int k = 0; k < kVoices; ++k)
        resting =
            resting && glides[k].target == delayTargets[k] && glides[k].current == glides[k].target;
    float delay[kVoices];
    for (int k = 0; k < kVoices; ++k)
        delay[k] = glides[k].current;

    const auto lineLength = float(length);
    const uint32_t mask = cells - 1;
    uint32_t w = *writeIndex;
    uint32_t at = *cursor;
    for (int32_t i = 0; i < frames; ++i)
    {
        const PtTonalizerControls& c = controls[i];
        if (!resting)
            for (int k = 0; k < kVoices; ++k)
                delay[k] = glides[k].moveTo(delayTargets[k], glideSteps);
        const __m128 fb = _mm_set1_ps(c.fb);
        const __m128 e = _mm_setr_ps(c.eL, c.eR, 0.0f, 0.0f);
        const __m128 q = _mm_set1_ps(c.q), p = _mm_set1_ps(c.p);
        // Chord pan's input shares: odd voices lean left, even ones right, voice 0 both.
        const __m128 shareFirst = _mm_setr_ps(1.0f - 0.0f * c.h, 1.0f, 0.0f, 0.0f);
        const __m128 shareEven = _mm_setr_ps(1.0f - 0.0f * c.h, 1.0f - 1.0f * c.h, 0.0f, 0.0f);
        const __m128 shareOdd = _mm_setr_ps(1.0f - 1.0f * c.h, 1.0f - 0.0f * c.h, 0.0f, 0.0f);
        // A position's cell: the cursor less its distance behind the write index.
        const uint32_t shift = at - w, shiftWrapped = shift - length;
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < kVoices; ++k)
        {
            float position = float(w) - delay[k];
            // A tiny negative position rounds to the line length itself once wrapped.
            if (position < 0.0f) position += lineLength;
            if (!(position < lineLength)) position = 0.0f;
            const auto a = uint32_t(position);
            const uint32_t cellA = ((a > w ? shiftWrapped : shift) + a) & mask;
            const uint32_t cellB = (cellA + 1) & mask;
            const __m128 frac = _mm_set1_ps(position - float(a));
            float* line = lines[k];
            const __m128 y =
                kvdelay::interpolate(loadCell(line, cellA), loadCell(line, cellB), frac);
            const float g = allVoices || k < c.m ? 1.0f : k == c.m ? c.fraction : 0.0f;
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(g), y));
            __m128 out;
            if (!chordPan)
            {
                const __m128 in = _mm_add_ps(_mm_mul_ps(fb, y), e);
                const __m128 swapped = _mm_shuffle_ps(in, in, _MM_SHUFFLE(3, 2, 0, 1));
                out = _mm_add_ps(_mm_mul_ps(q, in), _mm_mul_ps(p, swapped));
            }
            else
            {
                const __m128 share = k == 0 ? shareFirst : k % 2 == 0 ? shareEven : shareOdd;
                out = _mm_add_ps(_mm_mul_ps(fb, y), _mm_mul_ps(share, e));
            }
            storeCell(line, at, out);
        }
        left[i] = _mm_cvtss_f32(sum);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)));
        if (++w >= length) w = 0;
        at = (at + 1) & mask;
    }
    *writeIndex = w;
    *cursor = at;
}
