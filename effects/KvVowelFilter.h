#pragma once
// Two-formant vowel filter. No lane of its own: the Filter unit owns one,
// forwards four parameters and a menu to it, and drives it directly.

#include "core/effect/KvTableEffect.h"

/// The formant structures the menu offers; kind 4 (the comb) has no menu entry.
inline constexpr const char* kVowelFilterKinds[] = {"Highpass", "Lowpass", "Bandpass", "Comb"};
inline constexpr const char* kVowelNames[] = {"U", "O", "A:", "A", "OE", "UE", "AE", "E", "I"};

class KvVowelFilter : public KvTableEffect
{
public:
    static constexpr int32_t kCombKind = 4;

    KvVowelFilter(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    /// Values are clamped to 0.01..0.99 before they are stored.
    void setParameter(uint32_t index, float value) override;
    /// Option 0 is the filter kind, 0..4 (the comb has no menu entry but is a kind).
    void setOption(int32_t index, int32_t choice) override;
    int32_t getOption(int32_t index) override;
    void getStepNames(int32_t index, KvStringList& out) override;

    /// The vowel a knob value selects, or -1 when it selects none.
    static int32_t vowelIndex(float value);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    std::atomic<int32_t> filterKind{0};
};
