/*
 * Pins the note lengths that tempo-synced effects choose from, then the lists built out of them. A
 * table index gives a length in whole notes and a name; kvNoteRows turns chosen indexes into rows
 * measured in beats, and kvNoteList wraps the rows so that a knob position from 0 to 1 can pick
 * one. The looper lookup goes one step further and turns the picked row into samples, moving to a
 * longer row when the result is too short.
 */
#include "core/effect/KvNoteValue.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

TEST(KvNoteValue, TableIsExact)
{
    struct Entry
    {
        int index;
        double wholeNotes;
        const char* name;
    };
    const Entry table[] = {
        {0, 0.25, "OFF"},
        {1, 1.0, "1/1"},
        {2, 0.5, "1/2"},
        {3, 0.25, "1/4"},
        {4, 0.125, "1/8"},
        {5, 0.0625, "1/16"},
        {6, 0.03125, "1/32"},
        {7, 0.015625, "1/64"},
        {8, 0.0078125, "1/128"},
        {9, 0.666666, "1/1T"},
        {10, 0.33333333, "1/2T"},
        {11, 0.16666666, "1/4T"},
        {12, 0.08333333333, "1/8T"},
        {13, 0.04166666666, "1/16T"},
        {14, 0.020833333, "1/32T"},
        {15, 0.01041666, "1/64T"},
        {16, 0.00520833333, "1/128T"},
        {17, 1.5, "1/1P"},
        {18, 0.75, "1/2P"},
        {19, 0.375, "1/4P"},
        {20, 0.1875, "1/8P"},
        {21, 0.09375, "1/16P"},
        {22, 0.046875, "1/32P"},
        {23, 0.0234375, "1/64P"},
        {24, 0.01171875, "1/128P"},
    };
    // Ties this copy to the real table: an entry added there stops the build until its row is
    // added here.
    static_assert(std::size(table) == kNoteValues.size());
    for (const Entry& e : table)
    {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(noteValueLength(e.index), e.wholeNotes); // bit-exact
        EXPECT_STREQ(noteValueName(e.index), e.name);
        // Seven characters stay well inside the fifteen that a row's name can keep.
        EXPECT_LE(std::string(e.name).size(), 7u);
    }
}

TEST(KvNoteValue, TripletLengthsKeepTheirLiterals)
{
    // 1/1T at 120 BPM and 44100 Hz is 2.666664 beats, not 8/3.
    EXPECT_NEAR(noteValueLength(9) * 4.0 * 22050.0, 58799.9412, 1e-6);
    EXPECT_NE(noteValueLength(9) * 4.0 * 22050.0, 58800.0);
}

TEST(KvNoteValue, IndexesOutsideTheTableAreClamped)
{
    // Low indexes land on entry 0 and high ones on entry 24, so a bad index still yields a usable
    // length.
    EXPECT_EQ(noteValueLength(-1), 0.25);
    EXPECT_STREQ(noteValueName(-1000), "OFF");
    EXPECT_EQ(noteValueLength(25), 0.01171875);
    EXPECT_STREQ(noteValueName(1 << 30), "1/128P");
}

TEST(KvNoteValueList, BuiltRowsAreFourTimesTheWholeNoteLength)
{
    static constexpr auto rows = kvNoteRows<3>({9, 19, 12});
    static constexpr KvNoteValueList list = kvNoteList(rows);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(list.countF, 3.0f);
    EXPECT_EQ(list.inverseCount, 1.0f / 3.0f);
    EXPECT_EQ(list.rows[0].beats, 4.0 * 0.666666);
    EXPECT_STREQ(list.rows[0].name, "1/1T");
    // 1/4P is 0.375 whole notes, and four beats to the whole note make 1.5 beats.
    EXPECT_EQ(list.rows[1].beats, 1.5);
    EXPECT_STREQ(list.rows[1].name, "1/4P");
    EXPECT_EQ(list.rows[2].beats, 4.0 * 0.08333333333);
    EXPECT_STREQ(list.rows[2].name, "1/8T");

    constexpr KvNoteValueRow longName = kvNoteRow(1.0, "a name far longer than sixteen");
    // A name that is too long is cut to its first fifteen characters, at compile time too.
    EXPECT_EQ(std::string(longName.name), "a name far long");
}

TEST(KvNoteValueList, KnobPicksRowsRoundingToNearest)
{
    static constexpr auto rows = kvNoteRows<9>({1, 2, 3, 4, 5, 6, 7, 8, 0});
    static constexpr KvNoteValueList list = kvNoteList(rows);
    struct Case
    {
        float x;
        uint32_t row;
    };
    // Nine rows put neighbours 1/8 apart, so the switch from row 0 to row 1 comes at 0.0625, where
    // 0.0625 * 8 = 0.5 rounds up; 0.28 * 8 = 2.24 gives row 2. Positions outside 0 to 1 stop at
    // the end rows, and NaN picks row 0.
    const Case cases[] = {{0.0f, 0},
                          {0.0624f, 0},
                          {0.0625f, 1},
                          {0.28f, 2},
                          {0.5f, 4},
                          {1.0f, 8},
                          {-0.5f, 0},
                          {7.0f, 8},
                          {1e30f, 8},
                          {-1e30f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(list.pick(c.x), c.row);
    }
    EXPECT_STREQ(list.rowAt(0.28f).name, "1/4");
    EXPECT_STREQ(list.row(100).name, "OFF");
}

TEST(KvNoteValueList, LooperFloorWalksTowardsLongerRows)
{
    static constexpr auto rows = []
    {
        std::array<KvNoteValueRow, 9> r{};
        const auto straight = kvNoteRows<8>({1, 2, 3, 4, 5, 6, 7, 8});
        for (std::size_t i = 0; i < straight.size(); ++i)
            r[i] = straight[i];
        // The ninth row is shorter than any table entry, so it is built by hand: 1/64 of a beat.
        r[8] = kvNoteRow(0.015625, "1/256");
        return r;
    }();
    static constexpr KvNoteValueList list = kvNoteList(rows);
    // 44100 Hz, 120 BPM: the 1/256 row is 344.5 samples, no walk, not truncated.
    EXPECT_EQ(looperRowSamples(list, 1.0f, 22050.0), 344.53125);
    // 11050 Hz, 120 BPM: 86.3 samples walk to 1/128, truncated.
    EXPECT_EQ(looperRowSamples(list, 1.0f, 5525.0), 172.0);
    EXPECT_EQ(looperRowSamples(list, 0.0f, 5525.0), 22100.0);
    // Nothing long enough: row 1's truncated length.
    EXPECT_EQ(looperRowSamples(list, 1.0f, 10.0), 20.0);
    // Short rows at index 0 and 1 are taken as they are.
    EXPECT_EQ(looperRowSamples(list, 0.0f, 10.0), 40.0);
}
