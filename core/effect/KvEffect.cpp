/*
 * Supplies the shared behaviour of a sound unit: bounded storage of values and names, mix gains,
 * and membership in the context's effect list. Setters and queries check the index against the
 * clamped parameter count, and several defaults route through other virtual methods, so a unit can
 * change them by overriding one.
 */
#include "core/effect/KvEffect.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Cuts to outSize - 1 characters and terminates the result; null text gives an empty string.
void copyBounded(char* out, std::size_t outSize, const char* text)
{
    if (out == nullptr || outSize == 0) return;
    std::snprintf(out, outSize, "%s", text != nullptr ? text : "");
}
} // namespace

KvEffect::KvEffect(int32_t kind_, int32_t parameterCount_, KvSystemInfo* context_, void* userData_)
    : kind(kind_),
      parameterCount(uint32_t(std::clamp<int32_t>(parameterCount_, 0, int32_t(kMaxParameters)))),
      context(context_), userData(userData_)
{
    if (context != nullptr) resetRegions = context->resetRegions;
    // Virtual calls made here reach the base version, so a unit sets its own name in its own
    // constructor.
    setName("KvEffect unspecified");
    for (uint32_t i = 0; i < parameterCount; ++i)
    {
        setParameterName(i, "no name set");
        defaults[i] = 0.5f;
    }
}

// A listed unit reads its context here, so the context and its list must outlive it.
KvEffect::~KvEffect()
{
    if (listed && context != nullptr && context->effects != nullptr)
        removeEffectListener(*context->effects, this);
}

void KvEffect::setName(const char* text)
{
    copyBounded(name, sizeof(name), text);
}

void KvEffect::setParameterName(uint32_t index, const char* text)
{
    if (index < parameterCount) copyBounded(names[index].data(), names[index].size(), text);
}

void KvEffect::enterEffectList()
{
    // The flag keeps a second call from adding a duplicate, since the destructor removes a single
    // entry.
    if (!listed && context != nullptr && context->effects != nullptr)
    {
        addEffectListener(*context->effects, this);
        listed = true;
    }
}

int32_t KvEffect::startZone(double /*zoneLengthSamples*/, int32_t /*reserved*/)
{
    return restart();
}

void KvEffect::setParameter(uint32_t index, float value)
{
    if (index < parameterCount) values[index].store(value, std::memory_order_relaxed);
}

float KvEffect::getDefault(int32_t index)
{
    return index >= 0 && uint32_t(index) < parameterCount ? defaults[index] : 0.0f;
}

void KvEffect::setMix(float m)
{
    // NaN falls to 0 so the gains stay finite.
    mix = m > 0.0f ? std::min(m, 1.0f) : 0.0f;
    // The squares of both gains add up to 1: mix 0.25 gives wet 0.5 and dry about 0.866.
    wetGain = std::sqrt(mix);
    dryGain = std::sqrt(1.0f - mix);
}

void KvEffect::setMode(int32_t mode)
{
    // Stored before the loop, so an overriding setParameter already sees the new mode.
    effectMode = mode;
    for (uint32_t i = 0; i < parameterCount; ++i)
        setParameter(i, values[i].load(std::memory_order_relaxed));
}

// The pointer leads into this object and is valid only while the unit lives.
const char* KvEffect::getParameterName(uint32_t index)
{
    return index < parameterCount ? names[index].data() : "fail";
}

void KvEffect::copyParameterName(uint32_t index, char* out, std::size_t outSize)
{
    copyBounded(out, outSize, index < parameterCount ? names[index].data() : "unused");
}

void KvEffect::formatValue(int32_t /*index*/, float value, char* out, std::size_t outSize)
{
    if (out != nullptr && outSize > 0) std::snprintf(out, outSize, "%f", double(value));
}

void KvEffect::getParameterDisplay(int32_t index, int32_t /*option*/, float value, char* out,
                                   std::size_t outSize)
{
    formatValue(index, value, out, outSize);
}
