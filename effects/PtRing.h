#pragma once
// Ring (lane kind 3): a stereo ring modulator with an LFO-wobbled carrier.
// It stays out of the host context's effect list: its rate-dependent values are
// set once, at construction, and the carrier reads the rate every block.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtRing : public KvTableEffect
{
public:
    PtRing(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
