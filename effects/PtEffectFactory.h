#pragma once
// Makes the effect unit of a lane kind. The processing object hands ptMakeLaneUnit to
// the pattern engine, which creates its fourteen units through it when it is built.

#include "core/model/PtLaneKinds.h"

#include <cstdint>
#include <memory>

class KvEffect;
class KvSystemInfo;

/// The unit of lane kind 0..13 (see ptLaneKinds for the order); null for any other kind
/// or without a host context. Off the audio thread.
std::unique_ptr<KvEffect> ptCreateLaneEffect(int32_t kind, KvSystemInfo* context);

/// ptCreateLaneEffect as a PtUnitMaker: the caller owns the unit.
KvEffect* ptMakeLaneUnit(int32_t kind, PtSystemInfo* context);
