#pragma once
// The part of the editor's selection the audio thread may read: which lane and which of
// its parameter records the step-curve editor shows.

#include "core/base/KvHandOver.h"
#include "core/model/PtLaneKinds.h"

#include <cstdint>

struct PtEditSelection
{
    KvRelaxed<int32_t> selectedLane{0};
    KvRelaxed<int32_t> laneSubParameter[ptLaneKindCount]{};
};
