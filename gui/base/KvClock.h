#pragma once
// The kit's millisecond clock: the steady clock, so hover, click and wheel
// deadlines never jump with the wall clock. Only differences are meaningful.

#include <cstdint>

int64_t currentTimeMs();

/// Replaces the clock (tests install a fake); null restores the steady clock.
/// UI thread only.
using KvClockSource = int64_t (*)();
KvClockSource setClockSource(KvClockSource source);
