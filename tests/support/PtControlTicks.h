#pragma once
// Feeding a unit directly, as its lane does inside a zone, without a lane slot.

#include "core/effect/KvEffect.h"
#include "support/PtLaneDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/// Plays frames [from, to) of s through the unit in control ticks of 32 samples,
/// re-sending the targets after every whole tick (a short last piece does not).
inline void ptPlayInTicks(KvEffect& unit, PtStereo& s, std::size_t from, std::size_t to)
{
    for (; from < to; from += 32)
    {
        const auto n = int32_t(std::min<std::size_t>(32, to - from));
        unit.process(&s.left[from], &s.right[from], n);
        if (n == 32) unit.updateTargets();
    }
}

/// The same over two channel buffers in whole ticks only: a rest shorter than a tick
/// stays as it was.
inline void ptPlayWholeTicks(KvEffect& unit, std::vector<float>& left, std::vector<float>& right)
{
    for (std::size_t at = 0; at + 32 <= left.size(); at += 32)
    {
        unit.process(&left[at], &right[at], 32);
        unit.updateTargets();
    }
}
