#include "effects/PtEffectFactory.h"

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

std::unique_ptr<KvEffect> ptCreateLaneEffect(int32_t kind, KvSystemInfo* context)
{
    if (context == nullptr) return nullptr;
    switch (kind)
    {
    case 0:
        return std::make_unique<PtLooperX>(kind, context);
    case 1:
        return std::make_unique<PtLooper>(kind, context);
    case 2:
        return std::make_unique<KvGrainChild>(kind, context);
    case 3:
        return std::make_unique<PtRing>(kind, context);
    case 4:
        return std::make_unique<PtVinyl>(kind, context);
    case 5:
        return std::make_unique<PtSpectralDelay>(kind, context);
    case 6:
        return std::make_unique<PtTonalizer>(kind, context);
    case 7:
        return std::make_unique<PtOverdrive>(kind, context);
    case 8:
        return std::make_unique<PtFilter>(kind, context);
    case 9:
        return std::make_unique<PtPhaser>(kind, context);
    case 10:
        return std::make_unique<PtFlanger>(kind, context);
    case 11:
        return std::make_unique<PtDelay>(kind, context);
    case 12:
        return std::make_unique<KvReverb3LO>(kind, context);
    case 13:
        return std::make_unique<PtLevel>(kind, context);
    default:
        return nullptr;
    }
}

bool ptIsTailKind(int32_t kind)
{
    switch (kind)
    {
    case 1:
    case 2:
    case 5:
    case 10:
    case 11:
    case 12:
        return true;
    default:
        return false;
    }
}
