#include "core/effect/KvFilterGlide.h"

#include <algorithm>

namespace
{
// The filter's own resonance handling, so its process sees nothing new and keeps
// the targets this glide writes.
float shapedResonance(int32_t type, float r)
{
    r = r > 0.0f ? std::min(r, 1.0f) : 0.0f;
    if (type == KvDirectFilter::highPass) return r * 0.9f;
    if (type == KvDirectFilter::lowPass) return r * 0.75f;
    return r;
}
} // namespace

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

void KvFilterGlide::standAt(int32_t forType, float cutoff, float resonance)
{
    float *a = nullptr, *b = nullptr;
    if (samplesLeft > 0 && targets(type, a, b))
    {
        *a = endA;
        if (glideB) *b = endB;
    }
    type = forType;
    cutoffArgument = cutoff;
    resonanceArgument = resonance;
    samplesLeft = 0;
}

void KvFilterGlide::tick(int32_t forType, float cutoff, float resonance, int32_t samples)
{
    float *a = nullptr, *b = nullptr;
    // An unfinished glide continues from where it stands.
    if (samplesLeft > 0 && targets(type, a, b))
    {
        *a = currentA;
        if (glideB) *b = currentB;
    }
    type = forType;
    cutoffArgument = cutoff;
    resonanceArgument = resonance;
    samplesLeft = 0;
    const float fc = KvDirectFilter::normalisedCutoff(cutoff);
    const float r = shapedResonance(forType, resonance);
    if (fc == filter.cutoff && r == filter.resonance) return;
    filter.cutoff = fc;
    filter.resonance = r;
    if (!targets(forType, a, b) || samples <= 0)
    {
        filter.computeCoefficients(forType);
        return;
    }
    currentA = *a;
    currentB = *b;
    filter.computeCoefficients(forType);
    endA = *a;
    endB = *b;
    // The comb's feedback is not glided by the filter either.
    glideB = forType != KvDirectFilter::comb;
    const auto share = float(1.0 / double(samples));
    stepA = (endA - currentA) * share;
    stepB = glideB ? (endB - currentB) * share : 0.0f;
    *a = currentA;
    if (glideB) *b = currentB;
    samplesLeft = samples;
}

void KvFilterGlide::run(float* left, float* right, int32_t frames)
{
    if (type < KvDirectFilter::highPass || type > KvDirectFilter::ladder) return;
    int32_t i = 0;
    if (samplesLeft > 0)
    {
        float *a = nullptr, *b = nullptr;
        targets(type, a, b);
        for (; i < frames && samplesLeft > 0; ++i)
        {
            currentA += stepA;
            *a = currentA;
            if (glideB)
            {
                currentB += stepB;
                *b = currentB;
            }
            filter.process(left + i, right + i, 1, type, cutoffArgument, resonanceArgument);
            if (--samplesLeft == 0)
            {
                *a = endA;
                if (glideB) *b = endB;
            }
        }
    }
    if (i < frames)
        filter.process(left + i, right + i, frames - i, type, cutoffArgument, resonanceArgument);
}
