#pragma once
// The rate text the modulation and phaser units share: a sync row's name, or
// the free LFO period.

#include "core/effect/KvNoteValue.h"

#include <cstddef>

class KvSystemInfo;

/// Free-running LFO period in whole milliseconds: (1.0001 - 0.99 v) seconds.
double ptLfoPeriodMilliseconds(float value, const KvSystemInfo& host);
/// Option 0 ("Sync"): the name of the row the value picks; option 1: the period.
void ptFormatLfoRate(const KvNoteValueList& rows, int option, float value, const KvSystemInfo& host,
                     char* out, std::size_t size);
