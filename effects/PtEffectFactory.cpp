/*
 * Builds a lane's effect unit by using the lane kind as an index into a table of constructor
 * wrappers, and passes that kind on to the unit with the host context. The raw-pointer entry goes
 * through the checked smart-pointer one, so both answer null for the same input.
 */
#include "effects/PtEffectFactory.h"

#include "core/effect/PtSystemInfo.h"
#include "effects/KvGrainChild.h"
#include "effects/KvReverb3LO.h"
#include "effects/PtDelay.h"
#include "effects/PtFilter.h"
#include "effects/PtFlanger.h"
#include "effects/PtLevel.h"
#include "effects/PtLooper.h"
#include "effects/PtLooperX.h"
#include "effects/PtOverdrive.h"
#include "effects/PtPhaser.h"
#include "effects/PtRing.h"
#include "effects/PtSpectralDelay.h"
#include "effects/PtTonalizer.h"
#include "effects/PtVinyl.h"

namespace
{
using Make = std::unique_ptr<KvEffect> (*)(int32_t kind, KvSystemInfo* context);

template <typename Unit> std::unique_ptr<KvEffect> make(int32_t kind, KvSystemInfo* context)
{
    return std::make_unique<Unit>(kind, context);
}

// In lane-kind order.
constexpr Make makers[] = {
    make<PtLooperX>,       make<PtLooper>,    make<KvGrainChild>, make<PtRing>,   make<PtVinyl>,
    make<PtSpectralDelay>, make<PtTonalizer>, make<PtOverdrive>,  make<PtFilter>, make<PtPhaser>,
    make<PtFlanger>,       make<PtDelay>,     make<KvReverb3LO>,  make<PtLevel>,
};
// Only the count is checked here: two swapped entries would still compile and put the wrong effect
// on a lane.
static_assert(std::size(makers) == ptLaneKindCount, "one unit per lane kind");
} // namespace

std::unique_ptr<KvEffect> ptCreateLaneEffect(int32_t kind, KvSystemInfo* context)
{
    // Has to come before the lookup, which has no bounds check of its own.
    if (context == nullptr || !ptValidLaneKind(kind)) return nullptr;
    return makers[kind](kind, context);
}

KvEffect* ptMakeLaneUnit(int32_t kind, PtSystemInfo* context)
{
    return ptCreateLaneEffect(kind, context).release();
}
