#include "core/KvEffect.h"
#include "core/PtSystemInfo.h"
#include "effects/PtEffectFactory.h"

/// The product's units, as the engine creates them by lane kind.
KvEffect* ptMakeLaneUnit(int32_t kind, PtSystemInfo* context)
{
    return ptCreateLaneEffect(kind, context).release();
}
