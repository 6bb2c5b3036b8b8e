#pragma once
// One pattern's rows, loop and step rate, copied from one pattern and pasted into
// another. One clipboard serves every plug-in instance in the process: copy and paste
// run on the UI threads of those instances, so it has a lock of its own. The audio
// thread never touches it.

#include "core/model/PtEffectRow.h"
#include "core/model/PtLaneKinds.h"

#include <cstdint>
#include <mutex>

struct PtPatternClipboard
{
    static constexpr int laneCount = ptLaneKindCount;

    /// The process-wide clipboard, empty until the first copy.
    static PtPatternClipboard& shared();

    PtPatternClipboard();
    PtPatternClipboard(const PtPatternClipboard&) = delete;
    PtPatternClipboard& operator=(const PtPatternClipboard&) = delete;

    /// True when it holds a pattern a paste may write: 0 <= start < end <= 32 and a
    /// rate index inside the rate menu (rateCount entries). Hold the lock.
    bool holdsPattern(int32_t rateCount) const;

    std::mutex lock;
    PtEffectRow rows[laneCount];
    /// -1: empty.
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    int32_t rateIndex = -1;
};
