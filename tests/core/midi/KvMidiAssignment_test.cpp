/*
 * Checks what makes one MIDI assignment record valid, when two records count as the same, and how
 * a table keeps records in one list per controller. A small helper builds each record from
 * pattern, lane, zone, parameter and kind. The table tests fill lists through append or learn,
 * then read them back through find, forEach and removal to see which list and which record
 * answered.
 */
#include "core/midi/KvMidiAssignment.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
KvMidiAssignment rec(int32_t pattern, int32_t lane, int32_t zone, int32_t param, int32_t kind)
{
    return KvMidiAssignment{pattern, lane, zone, param, kind};
}
} // namespace

// Host parameters: the exported 0..122 and the hidden randomize trigger 124.
TEST(KvMidiAssignmentTest, ValidityTable)
{
    // The parameter's ceiling depends on the lane: with lane -1 parameter 122 passes, while with
    // lane 0 parameter 9 already fails. Other rows step just past one limit at a time: pattern 12,
    // lane 14, kind 11, or -2 where -1 is still accepted.
    const std::pair<KvMidiAssignment, bool> cases[] = {
        {rec(-1, -1, -1, 1, -1), true},    {rec(-1, -1, -1, 122, -1), true},
        {rec(-1, -1, -1, 123, -1), false}, {rec(-1, -1, -1, -1, -1), false},
        {rec(11, 13, 77, 8, 10), true},    {rec(12, 0, -1, 1, -1), false},
        {rec(-2, 0, -1, 1, -1), false},    {rec(0, 14, -1, 1, -1), false},
        {rec(0, 0, -1, 9, -1), false},     {rec(0, 0, -1, 1, 11), false},
        {rec(0, 0, -1, 1, -2), false},     {rec(0, 0, -2, 1, -1), false},
        {rec(-1, -1, -1, 124, -1), true},  {rec(-1, -1, -1, 125, -1), false},
    };
    for (const auto& [record, valid] : cases)
        EXPECT_EQ(record.isValid(), valid)
            << record.pattern << " " << record.lane << " " << record.zoneId << " " << record.param
            << " " << record.kind;
}

TEST(KvMidiAssignmentTest, SameAssignmentIgnoresZoneAndPatternOnlyForEveryPattern)
{
    EXPECT_TRUE(rec(-1, 5, 3, 2, 0).sameAs(rec(-1, 5, 9, 2, 0)));
    EXPECT_FALSE(rec(-1, 5, 3, 2, 0).sameAs(rec(4, 5, 3, 2, 0)));
    // Under a named pattern the zone counts, so zones 3 and 9 differ here, while the same two
    // zones under pattern -1 were equal.
    EXPECT_FALSE(rec(4, 5, 3, 2, 0).sameAs(rec(4, 5, 9, 2, 0)));
    EXPECT_TRUE(rec(4, 5, 3, 2, 0).sameAs(rec(4, 5, 3, 2, 0)));
}

TEST(KvMidiAssignmentTest, TableKeepsListOrderAndFindsLowestController)
{
    KvMidiAssignmentTable table;
    ASSERT_TRUE(table.append(30, rec(-1, 2, -1, 1, -1)));
    ASSERT_TRUE(table.append(20, rec(0, 2, 5, 1, -1)));
    ASSERT_TRUE(table.append(20, rec(-1, 2, -1, 1, -1)));
    EXPECT_FALSE(table.append(128, rec(-1, 2, -1, 1, -1)));
    EXPECT_FALSE(table.append(-1, rec(-1, 2, -1, 1, -1)));
    EXPECT_FALSE(table.append(5, rec(-1, 2, -1, 1, 99)));

    // The lowest controller number wins, not the first one appended: 30 was filled first, yet 20
    // answers. Zone 7 against -1 does not matter because the pattern is -1.
    EXPECT_EQ(table.find(rec(-1, 2, 7, 1, -1)), 20);
    EXPECT_EQ(table.find(rec(0, 2, 5, 1, -1)), 20);
    EXPECT_EQ(table.find(rec(1, 2, 5, 1, -1)), -1);

    std::vector<std::pair<int32_t, KvMidiAssignment>> seen;
    table.forEach([&](int32_t c, const KvMidiAssignment& r) { seen.emplace_back(c, r); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 20);
    EXPECT_EQ(seen[0].second, rec(0, 2, 5, 1, -1));
    EXPECT_EQ(seen[2].first, 30);
    EXPECT_EQ(table.totalSize(), 3);
}

TEST(KvMidiAssignmentTest, LearnUsesReservedRoomOnlyAndKeepsOneCopy)
{
    KvMidiAssignmentTable table;
    // A new list is empty, so the room is exactly kLearnRoom. Changing the zone under a fixed
    // pattern keeps each record distinct; otherwise learn would add nothing.
    const int32_t room = table.size(7) + KvMidiAssignmentTable::kLearnRoom;
    for (int32_t k = 0; k < room; ++k)
        EXPECT_TRUE(table.learn(7, rec(0, 1, k, 1, -1)));
    EXPECT_TRUE(table.learn(7, rec(0, 1, 0, 1, -1))); // already there: nothing added
    EXPECT_EQ(table.size(7), room);
    EXPECT_FALSE(table.learn(7, rec(0, 1, 99, 1, -1))); // no room: never grows here
    table.reserveLearnRoom();
    EXPECT_TRUE(table.learn(7, rec(0, 1, 99, 1, -1)));
    EXPECT_EQ(table.size(7), room + 1);
}

TEST(KvMidiAssignmentTest, RemovalErasesAtMostOnePerList)
{
    KvMidiAssignmentTable table;
    table.append(1, rec(-1, 5, -1, 2, -1));
    table.append(1, rec(0, 5, 3, 2, -1));
    table.append(2, rec(3, 5, 77, 2, -1));
    table.append(3, rec(3, 5, 77, 3, -1));

    EXPECT_EQ(table.removeMatching(rec(3, 5, 77, 2, -1), true), 1);
    EXPECT_EQ(table.size(2), 0);
    EXPECT_EQ(table.size(1), 2);

    // With false, pattern and zone no longer have to match. Both records under controller 1
    // qualify and only the first goes; controller 3 keeps its record because the parameter
    // differs.
    EXPECT_EQ(table.removeMatching(rec(3, 5, 77, 2, -1), false), 1);
    ASSERT_EQ(table.size(1), 1);
    EXPECT_EQ(table.at(1, 0), rec(0, 5, 3, 2, -1));
    EXPECT_EQ(table.size(3), 1);
}

TEST(KvMidiAssignmentTest, ListsAreBounded)
{
    KvMidiAssignmentTable table;
    for (int32_t k = 0; k < KvMidiAssignmentTable::kMaxPerController; ++k)
        ASSERT_TRUE(table.append(0, rec(0, 0, k, 1, -1)));
    EXPECT_FALSE(table.append(0, rec(0, 0, -1, 1, -1)));
    // Parameter 2 makes this record new to the list, so learn cannot succeed by finding a copy
    // already there.
    EXPECT_FALSE(table.learn(0, rec(0, 0, -1, 2, -1)));
    table.clear();
    EXPECT_EQ(table.totalSize(), 0);
}
