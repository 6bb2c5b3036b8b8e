#pragma once
// Delay (lane kind 11): two tempo-synchronised delay lines with a crossfading
// pitch shifter, four routings and an input filter. A tail unit that adds its
// own wet signal and rings out after its zone until it falls quiet.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtDelay : public KvTableEffect
{
public:
    PtDelay(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    /// "Feedback" and "Cutoff" are stored scaled by 0.98.
    void setParameter(uint32_t index, float value) override;
    /// The filter menu answers the filter type it selects (2, 0 or 3), not its position.
    int32_t getOption(int32_t index) override;

    /// Delay in samples of one channel for a time mode and knob value; rows shorter
    /// than the head window are replaced by longer ones. row receives the row used.
    int32_t delayTimeSamples(int32_t mode, float value, int32_t* row = nullptr) const;
    /// Half the width of the pitch shifter's head window, in samples.
    int32_t window() const;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
