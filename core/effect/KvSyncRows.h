#pragma once
// The tempo-synced lengths the loopers and the delay offer: the straight notes, the
// loopers' straight notes with 1/256 below them, and every straight, dotted and triplet
// value from long to short.

#include "core/effect/KvNoteValue.h"

#include <array>

inline constexpr auto kvSyncStraightRows = kvNoteRows<8>({1, 2, 3, 4, 5, 6, 7, 8});

// The ninth row is twice the whole-note length of 1/128, not four times.
inline constexpr auto kvSyncLooperRows = []
{
    std::array<KvNoteValueRow, 9> rows{};
    for (std::size_t i = 0; i < kvSyncStraightRows.size(); ++i)
        rows[i] = kvSyncStraightRows[i];
    rows[8] = kvNoteRow(0.015625, "1/256");
    return rows;
}();

inline constexpr auto kvSyncAllRows =
    kvNoteRows<18>({18, 2, 10, 19, 3, 11, 20, 4, 12, 21, 5, 13, 22, 6, 14, 23, 7, 15});

inline constexpr KvNoteValueList kvSyncStraightList = kvNoteList(kvSyncStraightRows);
inline constexpr KvNoteValueList kvSyncLooperList = kvNoteList(kvSyncLooperRows);
inline constexpr KvNoteValueList kvSyncAllList = kvNoteList(kvSyncAllRows);
