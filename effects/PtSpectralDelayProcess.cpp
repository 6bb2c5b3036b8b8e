// The Spectrum's audio path: the input line, 32 gated taps into 32 band-passes, the
// pan pattern, the de-click fade and the limiter.

#include "effects/PtSpectralDelay.h"

#include "core/effect/KvFollowStep.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

double limited(float& sample, double envelope, double c)
{
    const double a = std::abs(double(sample));
    envelope = followStep(envelope, a, c);
    if (envelope > 1.0) sample = float(double(sample) / envelope);
    return envelope;
}
} // namespace

void PtSpectralDelay::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0 || length < 2.0f) return;
    const uint32_t start = writeIndex;
    for (int32_t i = 0; i < frames; ++i)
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
    // Both channels in one pass: their envelopes are independent chains.
    for (int32_t i = 0; i < frames; ++i)
    {
        limiterLeft = limited(left[i], limiterLeft, limiterCoefficient);
        limiterRight = limited(right[i], limiterRight, limiterCoefficient);
    }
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
