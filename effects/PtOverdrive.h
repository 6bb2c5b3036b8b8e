#pragma once
// Crush (lane kind 7): oversampled overdrive, three-band tone, bit-depth and
// sample-rate reduction.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtOverdrive : public KvTableEffect
{
public:
    PtOverdrive(int32_t kind, KvSystemInfo* context);
};
