#pragma once
// Tonalizer (lane kind 6): eight tuned comb resonators, one per chord note,
// excited by the filtered input.

#include "core/KvTableEffect.h"

class PtTonalizer : public KvTableEffect
{
public:
    PtTonalizer(int32_t kind, KvSystemInfo* context);

    /// Option 4 has no menu; its value is kept for getOption only.
    void setOption(int32_t index, int32_t choice) override;
    int32_t getOption(int32_t index) override;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    std::atomic<int32_t> inputOption{0};
};
