#pragma once
// Looper A (lane kind 0): a stutter looper that records its zone's input and
// replays it in repeats shaped by a four-step play-mode pattern.

#include "core/KvTableEffect.h"

class PtLooperX : public KvTableEffect
{
public:
    PtLooperX(int32_t kind, KvSystemInfo* context);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
