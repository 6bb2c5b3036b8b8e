#include "effects/KvVowelFilter.h"

#include <algorithm>

namespace
{
constexpr float kVowelSteps[] = {9.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Vowel A",
     .defaultValue = 0.1099f,
     .menu = kVowelFilterKinds,
     .steps = kVowelSteps,
     .display = KvDisplay::Custom},
    {.name = "Vowel B", .defaultValue = 1.0f, .steps = kVowelSteps, .display = KvDisplay::Custom},
    {.name = "Vowel Mix", .defaultValue = 0.7299f, .bipolar = true},
    {.name = "Resonance", .defaultValue = 1.0f},
};
} // namespace

KvVowelFilter::KvVowelFilter(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Vowelfilter", kParameters, context_, userData_)
{
    applyInitialValues();
    enterEffectList();
}

void KvVowelFilter::setParameter(uint32_t index, float value)
{
    // NaN lands on the lower bound.
    const float v = value > 0.01f ? std::min(value, 0.99f) : 0.01f;
    KvTableEffect::setParameter(index, v);
}

void KvVowelFilter::setOption(int32_t index, int32_t value)
{
    if (index != 0 || value < 0) return;
    filterKind.store(std::min(value, kCombKind), std::memory_order_relaxed);
    setParameter(0, this->value(0));
}

int32_t KvVowelFilter::getOption(int32_t index)
{
    return index == 0 ? filterKind.load(std::memory_order_relaxed) : 0;
}

void KvVowelFilter::getStepNames(int32_t index, KvStringList& out)
{
    if (index == 0 || index == 1)
        out.insert(out.end(), std::begin(kVowelNames), std::end(kVowelNames));
}

int32_t KvVowelFilter::vowelIndex(float value)
{
    const int32_t i = kvTruncate(8.0f * value + 0.5f);
    return i >= 0 && i <= 8 ? i : -1;
}

void KvVowelFilter::formatCustom(int32_t, int32_t, float value, char* out, std::size_t size)
{
    if (const int32_t vowel = vowelIndex(value); vowel >= 0)
        kvCopyText(kVowelNames[vowel], out, size);
}
