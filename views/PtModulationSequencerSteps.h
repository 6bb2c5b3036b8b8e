#pragma once
// What the step-curve editor's drawing and editing files share: its step grid and the
// zone's steps inside it.

#include "core/model/PtZone.h"
#include "gui/base/CColor.h"
#include "views/PtModulationSequencer.h"

#include <algorithm>
#include <cstdint>

namespace ptcurve
{
constexpr int32_t kH = PtModulationSequencer::kHeight;
constexpr int32_t kStep = PtModulationSequencer::kStepWidth;
constexpr int32_t kLastStep = PtModulationSequencer::kSteps - 1;
constexpr double kPixel = 1.0 / kStep;

inline float unit(float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

inline uint32_t packed(const CColor& c)
{
    return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
}

/// The zone's steps inside the strip, or false for a range no step of the strip holds.
inline bool stepRange(const PtZone& zone, int32_t& first, int32_t& last)
{
    const uint64_t start = zone.start.load();
    const uint64_t end = zone.end.load();
    if (start > uint64_t(kLastStep) || end < start) return false;
    first = int32_t(start);
    last = int32_t(std::min<uint64_t>(end, kLastStep));
    return true;
}
} // namespace ptcurve
