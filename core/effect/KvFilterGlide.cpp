/*
 * Sets up linear coefficient ramps in a filter it does not own. A tick fixes the start, the end
 * and the step per sample; running audio uses up the remaining count, and at zero the ramp is
 * stopped on its exact end values.
 */
#include "core/effect/KvFilterGlide.h"

#include <algorithm>

namespace
{
// The filter's own resonance handling, so a tick recomputes exactly when its process
// would.
float shapedResonance(int32_t type, float r)
{
    // NaN and negative values become 0. Full resonance gives 0.9 for the high pass and 0.75 for
    // the low pass.
    r = r > 0.0f ? std::min(r, 1.0f) : 0.0f;
    if (type == KvDirectFilter::highPass) return r * 0.9f;
    if (type == KvDirectFilter::lowPass) return r * 0.75f;
    return r;
}
} // namespace

// Other types have no glided pair: the answer is false and both pointers stay as they were.
bool KvFilterGlide::targets(int32_t forType, float*& a, float*& b) const
{
    switch (forType)
    {
    case KvDirectFilter::highPass:
        a = &filter.highPassF, b = &filter.highPassQ;
        return true;
    case KvDirectFilter::lowPass:
        a = &filter.lowPassF, b = &filter.lowPassQ;
        return true;
    case KvDirectFilter::comb:
        a = &filter.combDelay, b = &filter.combFeedback;
        return true;
    default:
        return false;
    }
}

void KvFilterGlide::standAt(int32_t forType, float cutoff, float)
{
    type = forType;
    samplesLeft = 0;
    filter.type = forType;
    filter.lastCutoffArgument = cutoff;
    filter.stepA = filter.stepB = 0.0f;
    float *a = nullptr, *b = nullptr;
    if (targets(forType, a, b))
    {
        filter.currentA = *a;
        filter.currentB = *b;
    }
}

// Setting the end values directly removes the rounding error left by adding many small steps.
void KvFilterGlide::arrive()
{
    samplesLeft = 0;
    filter.currentA = endA;
    if (glideB) filter.currentB = endB;
    filter.stepA = filter.stepB = 0.0f;
}

void KvFilterGlide::tick(int32_t forType, float cutoff, float resonance, int32_t samples)
{
    float *a = nullptr, *b = nullptr;
    // An unfinished glide continues from where it stands.
    if (samplesLeft > 0 && targets(type, a, b))
    {
        *a = filter.currentA;
        if (glideB) *b = filter.currentB;
    }
    // The unfinished position had to be written back under the old type, before this line replaces
    // it.
    type = forType;
    samplesLeft = 0;
    filter.type = forType;
    filter.lastCutoffArgument = cutoff;
    filter.stepA = filter.stepB = 0.0f;
    const bool glides = targets(forType, a, b);
    if (glides)
    {
        filter.currentA = *a;
        filter.currentB = *b;
    }
    const float fc = KvDirectFilter::normalisedCutoff(cutoff);
    const float r = shapedResonance(forType, resonance);
    // Compares the limited values, so resonance 1.2 after 1.0 counts as no change.
    if (fc == filter.cutoff && r == filter.resonance) return;
    filter.cutoff = fc;
    filter.resonance = r;
    filter.computeCoefficients(forType);
    if (!glides) return;
    // The ramp's start was copied before the new coefficients were computed; the same fields now
    // supply its end.
    endA = *a;
    endB = *b;
    // Without an interval the new values apply at once, which also avoids dividing by zero below.
    if (samples <= 0)
    {
        filter.currentA = endA;
        filter.currentB = endB;
        return;
    }
    // The comb's feedback is not glided by the filter either.
    glideB = forType != KvDirectFilter::comb;
    // Going from 0.2 to 0.6 over 64 samples gives a step of 0.4 / 64 = 0.00625.
    const auto share = float(1.0 / double(samples));
    filter.stepA = (endA - filter.currentA) * share;
    if (glideB)
        filter.stepB = (endB - filter.currentB) * share;
    else
        filter.currentB = endB;
    samplesLeft = samples;
}

void KvFilterGlide::run(float* left, float* right, int32_t frames)
{
    if (type < KvDirectFilter::highPass || type > KvDirectFilter::ladder || frames <= 0) return;
    int32_t done = 0;
    if (samplesLeft > 0)
    {
        // With 64 samples left and 100 frames, 64 run on the ramp and 36 on the settled values.
        // The count must be reported between the two runs, or the ramp would overshoot its end.
        done = std::min(frames, samplesLeft);
        filter.run(left, right, done);
        passed(done);
    }
    if (done < frames) filter.run(left + done, right + done, frames - done);
}
