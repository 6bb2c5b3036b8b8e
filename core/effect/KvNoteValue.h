#pragma once
// Tempo-synchronised lengths ("1/4", "1/8T", "1/16P" ...) and the row tables the
// units build from them. A row's length in beats is 4 x its whole-note length.

#include <array>
#include <cstddef>
#include <cstdint>

struct KvNoteValue
{
    double wholeNotes;
    const char* name;
};

/// The triplet lengths are these decimal literals, not exact thirds: stored
/// timings depend on them.
inline constexpr std::array<KvNoteValue, 25> kNoteValues = {{
    {0.25, "OFF"},
    {1.0, "1/1"},
    {0.5, "1/2"},
    {0.25, "1/4"},
    {0.125, "1/8"},
    {0.0625, "1/16"},
    {0.03125, "1/32"},
    {0.015625, "1/64"},
    {0.0078125, "1/128"},
    {0.666666, "1/1T"},
    {0.33333333, "1/2T"},
    {0.16666666, "1/4T"},
    {0.08333333333, "1/8T"},
    {0.04166666666, "1/16T"},
    {0.020833333, "1/32T"},
    {0.01041666, "1/64T"},
    {0.00520833333, "1/128T"},
    {1.5, "1/1P"},
    {0.75, "1/2P"},
    {0.375, "1/4P"},
    {0.1875, "1/8P"},
    {0.09375, "1/16P"},
    {0.046875, "1/32P"},
    {0.0234375, "1/64P"},
    {0.01171875, "1/128P"},
}};

/// Whole-note length of entry index; indexes outside 0..24 are clamped.
double noteValueLength(int index);
/// Name of entry index; indexes outside 0..24 are clamped.
const char* noteValueName(int index);

struct KvNoteValueRow
{
    double beats;
    char name[16];
};

struct KvNoteValueList
{
    const KvNoteValueRow* rows;
    uint32_t count;
    float countF;
    float inverseCount;

    /// The row a knob value picks: trunc((count - 1) x + 0.5), kept inside the list.
    uint32_t pick(float x) const;
    const KvNoteValueRow& row(uint32_t index) const
    {
        return rows[index < count ? index : count - 1];
    }
    const KvNoteValueRow& rowAt(float x) const { return rows[pick(x)]; }
};

/// Length in samples of the row a knob value picks, with the loopers' floor: a row
/// under 128 samples at index 2 or more is replaced by the first longer row (walking
/// towards row 1) whose truncated length exceeds 127 samples, else by row 1's
/// truncated length. The direct result is not truncated, the walked one is.
double looperRowSamples(const KvNoteValueList& list, float x, double samplesPerBeat);

/// A row with the given length and name (copied, cut to 15 characters).
constexpr KvNoteValueRow kvNoteRow(double beats, const char* name)
{
    KvNoteValueRow row{beats, {}};
    for (std::size_t i = 0; i + 1 < sizeof(row.name) && name[i] != '\0'; ++i)
        row.name[i] = name[i];
    return row;
}

/// Rows taken from the note-value table: 4 x the whole-note length, the entry's name.
template <std::size_t N>
constexpr std::array<KvNoteValueRow, N> kvNoteRows(const std::array<int, N>& indexes)
{
    std::array<KvNoteValueRow, N> rows{};
    for (std::size_t i = 0; i < N; ++i)
        rows[i] = kvNoteRow(4.0 * kNoteValues[indexes[i]].wholeNotes, kNoteValues[indexes[i]].name);
    return rows;
}

template <std::size_t N>
constexpr KvNoteValueList kvNoteList(const std::array<KvNoteValueRow, N>& rows)
{
    static_assert(N > 0);
    return {rows.data(), uint32_t(N), float(N), 1.0f / float(N)};
}
