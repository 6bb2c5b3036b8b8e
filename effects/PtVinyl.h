#pragma once
// Vinyl (lane kind 4): tape stop and tape start with a tempo-synchronised
// scratch LFO and rhythmic gate patterns.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtVinyl : public KvTableEffect
{
public:
    PtVinyl(int32_t kind, KvSystemInfo* context);

    /// Gate pattern names, by pattern index 0..12.
    static const char* patternName(int32_t pattern);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
