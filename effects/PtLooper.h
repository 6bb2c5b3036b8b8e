#pragma once
// Looper B (lane kind 1): records its input all the time into a 16-beat ring
// and, in its zones, replays loops whose speed sweeps over every repeat. A tail
// unit: outside its zones it keeps recording and passes the signal through.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtLooper : public KvTableEffect
{
public:
    PtLooper(int32_t kind, KvSystemInfo* context);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;
};
