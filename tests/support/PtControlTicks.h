#pragma once
// Feeding a unit directly, as its lane does inside a zone, without a lane slot.

#include "core/effect/KvEffect.h"
#include "support/PtLaneDriver.h"
#include "support/PtTestHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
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

/// A unit of six records as its lane drives it, without the slot: created, restarted and
/// switched off, then one zone after a gap. tellsRate: the host's rate is broadcast
/// through the effect list before the restart.
template <class Unit> struct PtDirectUnit
{
    PtTestHost host;
    Unit unit;

    PtDirectUnit(int32_t kind, double rate, bool tellsRate)
        : host(rate), unit(kind, host.info.get())
    {
        if (tellsRate) notifySampleRateChanged(host.effects);
        unit.restart();
        unit.setActive(false);
    }
    /// A zone starts with these records and option choices (option, choice).
    void startZone(const float (&values)[6],
                   std::initializer_list<std::pair<int32_t, int32_t>> options)
    {
        unit.setActive(true);
        for (uint32_t i = 0; i < 6; ++i)
            unit.setParameter(i, values[i]);
        for (const auto& [option, choice] : options)
            unit.setOption(option, choice);
        unit.startZone(1e6, 0);
    }
    void run(std::vector<float>& l, std::vector<float>& r) { ptPlayWholeTicks(unit, l, r); }
};
