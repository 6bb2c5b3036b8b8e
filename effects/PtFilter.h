#pragma once
// Filter (lane kind 8): sixteen filter types (multi-mode, biquad sections,
// ladder models) crossfaded with a two-formant vowel filter.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"
#include "effects/KvVowelFilter.h"

class PtFilter : public KvTableEffect
{
public:
    PtFilter(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    /// Values are clamped to 0..1; the vowel parameters go on to the vowel filter.
    void setParameter(uint32_t index, float value) override;
    /// Option 3 is the vowel filter's kind.
    void setOption(int32_t index, int32_t choice) override;
    int32_t getOption(int32_t index) override;

    KvVowelFilter vowelFilter;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
