#pragma once
// Tonalizer (lane kind 6): eight tuned comb resonators, one per chord note,
// excited by the filtered input.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtTonalizer : public KvTableEffect
{
public:
    PtTonalizer(int32_t kind, KvSystemInfo* context);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
