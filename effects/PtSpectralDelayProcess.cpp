// The Spectrum's audio path: the input line, 32 gated taps into 32 band-passes, the
// pan pattern, the de-click fade and the limiter.

#include "effects/PtSpectralDelay.h"

#include "core/effect/KvFollowStep.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

/// The output limiter of both channels, side by side in one register: per channel
/// e = followStep(e, |x|, c), and x / e where e > 1.
void limit(float* left, float* right, int32_t frames, double& envelopeLeft, double& envelopeRight,
           double coefficient)
{
    __m128d envelope = _mm_set_pd(envelopeRight, envelopeLeft);
    const __m128d c = _mm_set1_pd(coefficient), one = _mm_set1_pd(1.0);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    for (int32_t i = 0; i < frames; ++i)
    {
        const __m128d x =
            _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
        envelope = followStep(envelope, _mm_and_pd(x, magnitude), c);
        const int loud = _mm_movemask_pd(_mm_cmpgt_pd(envelope, one));
        if (loud == 0) continue;
        if (loud & 1) left[i] = float(double(left[i]) / _mm_cvtsd_f64(envelope));
        if (loud & 2)
            right[i] = float(double(right[i]) / _mm_cvtsd_f64(_mm_unpackhi_pd(envelope, envelope)));
    }
    envelopeLeft = _mm_cvtsd_f64(envelope);
    envelopeRight = _mm_cvtsd_f64(_mm_unpackhi_pd(envelope, envelope));
}
} // namespace

void PtSpectralDelay::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0 || length < 2.0f) return;
    const uint32_t start = writeIndex;
    int32_t i = 0;
    // At rest the input limiter passes a frame within its ceiling as it came: four such
    // frames at a time go straight into the line, left and right side by side.
    if (inputLimiter.atRest())
    {
        const __m128 ceiling = _mm_set1_ps(inputLimiter.ceiling);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (; i + 4 <= frames; i += 4)
        {
            const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
            const __m128 loud = _mm_or_ps(_mm_cmpgt_ps(_mm_and_ps(l, magnitude), ceiling),
                                          _mm_cmpgt_ps(_mm_and_ps(r, magnitude), ceiling));
            if (_mm_movemask_ps(loud) != 0 || !(float(writeIndex + 3) < length)) break;
            float* const at = line.data + 2 * int64_t(writeIndex);
            _mm_storeu_ps(at, _mm_unpacklo_ps(l, r));
            _mm_storeu_ps(at + 4, _mm_unpackhi_ps(l, r));
            writeIndex = float(writeIndex + 4) >= length ? 0 : writeIndex + 4;
        }
    }
    for (; i < frames; ++i)
    {
        // The band-passes ring on what the line holds: a louder burst rings as a
        // full-scale one does.
        float l = left[i], r = right[i];
        inputLimiter.limit(l, r);
        line[2 * int64_t(writeIndex)] = l;
        line[2 * int64_t(writeIndex) + 1] = r;
        writeIndex = float(writeIndex + 1) >= length ? 0 : writeIndex + 1;
    }
    if (!active) return;
    writeIndex = start;
    runBands(left, right, frames, start);
    declick.apply(left, right, frames);
    limit(left, right, frames, limiterLeft, limiterRight, limiterCoefficient);
}

void PtSpectralDelay::runBands(float* left, float* right, int32_t frames, uint32_t start)
{
    PtSpectralBands run;
    run.line = line.data;
    run.length = length;
    run.write = start;
    run.gateCounter = &gateCounter;
    // The counter only matters until it passes the longest delay and its fade.
    run.counterCap = int32_t(length + fadeLength) + 2;
    run.fadeLength = fadeLength;
    run.delay = delayRamps.current;
    run.delayStep = delayRamps.step;
    run.tuning = tuning.current;
    run.tuningStep = tuning.step;
    run.enable = enable.current;
    run.enableStep = enable.step;
    run.f = f;
    for (int c = 0; c < 2; ++c)
    {
        run.low[c] = banks[c].low;
        run.band[c] = banks[c].band;
    }
    run.q = &q;
    run.resonance = &resonanceSmoother;
    run.bands = &bandsSmoother;
    run.input = &inputSmoother;
    run.pan = &panSmoother;
    run.resonanceTarget = mapResonance(value(resonance));
    run.bandsTarget = unit01(value(bands));
    run.inputTarget = unit01(value(input));
    run.panTarget = unit01(value(pan));
    run.pattern = choice(pan);
    run.run(left, right, frames);
    writeIndex = run.write;
}
