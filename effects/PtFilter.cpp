#include "effects/PtFilter.h"

#include <algorithm>

namespace
{
constexpr const char* kTypes[] = {
    "Highpass", "Bandpass", "Lowpass", "Comb",    "12dB LP", "12dB HP", "12dB BR", "12dB BP",
    "24dB LP",  "24dB HP",  "24dB BR", "24dB BP", "Moog 1",  "Moog 2",  "Moog 3",  "Moog 4"};
constexpr float kVowelSteps[] = {9.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Cutoff", .defaultValue = 0.0f, .menu = kTypes},
    {.name = "Resonance", .defaultValue = 0.5f},
    {.name = "Filter/Vowel", .defaultValue = 0.0f},
    {.name = "Vowel A",
     .defaultValue = 0.2f,
     .menu = kVowelFilterKinds,
     .steps = kVowelSteps,
     .display = KvDisplay::Custom},
    {.name = "Vowel B", .defaultValue = 0.8f, .steps = kVowelSteps, .display = KvDisplay::Custom},
    {.name = "Vowel Reso", .defaultValue = 0.8f, .display = KvDisplay::Custom},
    {.name = "Vowel A/B", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
};

// Filter parameters 3..6 drive these vowel filter parameters.
constexpr int32_t kVowelParameter[] = {0, 1, 3, 2};
} // namespace

PtFilter::PtFilter(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Filter", kParameters, context_, userData_), vowelFilter(0, context_)
{
    applyInitialValues();
    enterEffectList();
}

void PtFilter::setParameter(uint32_t index, float value)
{
    const float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    KvTableEffect::setParameter(index, v);
    if (index >= 3 && index < parameterCount)
        vowelFilter.setParameter(uint32_t(kVowelParameter[index - 3]), v);
}

void PtFilter::setOption(int32_t index, int32_t value)
{
    KvTableEffect::setOption(index, value);
    if (index == 3 && value >= 0) vowelFilter.setOption(0, choice(3));
}

int32_t PtFilter::getOption(int32_t index)
{
    return index == 3 ? vowelFilter.getOption(0) : KvTableEffect::getOption(index);
}

void PtFilter::formatCustom(int32_t index, int32_t, float value, char* out, std::size_t size)
{
    if (index >= 3 && index <= 5)
        vowelFilter.formatValue(kVowelParameter[index - 3], value, out, size);
}
