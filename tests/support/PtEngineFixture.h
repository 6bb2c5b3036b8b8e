#pragma once
// A heap-allocated engine (it is about 11 MB) over its own host context, with spy units.

#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/PtSpyUnit.h"

#include <memory>

struct PtEngineFixture
{
    KvResetRegionList resetRegions;
    KvEffectList effects;
    std::unique_ptr<PtSystemInfo> context;
    std::unique_ptr<PtPatternEngine> engine;

    explicit PtEngineFixture(PtUnitMaker maker = &PtSpyUnit::make)
    {
        context = std::make_unique<PtSystemInfo>(&resetRegions, &effects, nullptr);
        context->setControlInterval(32);
        engine = std::make_unique<PtPatternEngine>(context.get(), PtEngineHost{},
                                                   maker ? maker : ptMakeLaneUnit);
    }

    PtSpyUnit& spy(int lane) { return *static_cast<PtSpyUnit*>(engine->laneEffects[lane]); }
    PtEffectRow& row(int pattern, int lane) { return engine->rows[pattern][lane]; }

    /// A used zone with a range, in the row's next free slot.
    PtZone& addZone(int pattern, int lane, int start, int end)
    {
        PtZone* z = engine->rows[pattern][lane].findOrCreateZone(start);
        z->end = uint64_t(end);
        return *z;
    }
};
