#pragma once
// Unit makers for benchmarks of the lane machinery: units with a lane kind's parameter
// count that leave the audio alone, so a figure measures the engine, not the sound.

#include "core/effect/KvEffect.h"
#include "core/effect/PtSystemInfo.h"
#include "core/model/PtLaneKinds.h"
#include "effects/PtEffectFactory.h"

class PtPassThroughUnit final : public KvEffect
{
public:
    PtPassThroughUnit(int32_t kind, KvSystemInfo* context)
        : KvEffect(kind, ptLaneKinds[kind].hostParameters, context)
    {
        enterEffectList();
    }
};

inline KvEffect* ptMakePassThroughUnit(int32_t kind, PtSystemInfo* context)
{
    if (!ptValidLaneKind(kind)) return nullptr;
    return new PtPassThroughUnit(kind, context);
}

/// Looper A sounds, every other unit passes through: the set the machinery's cost was
/// first measured with.
inline KvEffect* ptMakePassThroughButLooperA(int32_t kind, PtSystemInfo* context)
{
    return kind == 0 ? ptMakeLaneUnit(kind, context) : ptMakePassThroughUnit(kind, context);
}
