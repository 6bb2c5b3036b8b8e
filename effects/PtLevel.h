#pragma once
// Level (lane kind 13): gain boost, envelope limiter, stereo width, volume and
// balance, each parameter sliding over one millisecond.
// For now it passes audio through unchanged; its parameters, menus and displays work.

#include "core/effect/KvTableEffect.h"

class PtLevel : public KvTableEffect
{
public:
    PtLevel(int32_t kind, KvSystemInfo* context);
};
