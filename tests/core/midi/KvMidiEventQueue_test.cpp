/*
 * Checks a bounded queue of MIDI events sorted by time, in which each record stores its distance
 * from the one before. Events enter through queue, time passes through elapse, and takeDue hands
 * out what has become due. The drain helper plays the reader and turns distances back into
 * absolute frames, so tests can compare order and timing together.
 */
#include "core/midi/KvMidiEventQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
KvMidiEvent note(int32_t delta, int32_t n)
{
    return KvMidiEvent::make(KvMidiEvent::NoteOn, delta, n, 100);
}

/// Drains the queue, answering each record's note and absolute frame.
std::vector<std::pair<int32_t, int32_t>> drain(KvMidiEventQueue& q)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t frame = 0;
    KvMidiEvent e;
    while (!q.empty())
    {
        // Jumps straight to the next record, then takes everything due there, since several
        // records may share a frame. Summing the steps restores absolute times: distances 0, 100,
        // 50, 0 come out at frames 0, 100, 150, 150.
        const int32_t step = q.nextDelta(0);
        q.elapse(step);
        frame += step;
        while (q.takeDue(e))
            out.emplace_back(e.data1, frame);
    }
    return out;
}
} // namespace

TEST(KvMidiEventQueueTest, DeltasAreRelativeAndTimesOrdered)
{
    KvMidiEventQueue q;
    EXPECT_TRUE(q.queue(note(150, 2)));
    EXPECT_TRUE(q.queue(note(100, 1)));
    EXPECT_TRUE(q.queue(note(150, 3))); // same time as note 2: after it
    EXPECT_TRUE(q.queue(note(-20, 0))); // a negative delta counts as 0
    ASSERT_EQ(q.pending(), 4);
    EXPECT_EQ(q.at(0).deltaFrames, 0);
    EXPECT_EQ(q.at(1).deltaFrames, 100);
    // Note 2 arrived first with 150. Putting note 1 before it at 100 must shorten its stored
    // distance to 50, or it would come out at 250.
    EXPECT_EQ(q.at(2).deltaFrames, 50);
    EXPECT_EQ(q.at(3).deltaFrames, 0);
    EXPECT_EQ(q.at(1).source, 100);
    EXPECT_EQ(q.at(1).count, 1);

    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, 0}, {1, 100}, {2, 150}, {3, 150}};
    EXPECT_EQ(drain(q), expected);
    EXPECT_EQ(q.readPosition(), 0);
    EXPECT_EQ(q.endPosition(), 0);
}

TEST(KvMidiEventQueueTest, EqualDeltasKeepArrivalOrder)
{
    KvMidiEventQueue q;
    for (int32_t n = 0; n < 20; ++n)
        q.queue(note(64, n));
    const auto out = drain(q);
    ASSERT_EQ(out.size(), 20u);
    for (int32_t n = 0; n < 20; ++n)
        EXPECT_EQ(out[n], std::make_pair(n, 64));
}

TEST(KvMidiEventQueueTest, FullQueueDropsTheNewestAndKeepsTheRest)
{
    KvMidiEventQueue q;
    for (int32_t n = 0; n < 511; ++n)
        ASSERT_TRUE(q.queue(note(n % 7, n))) << n; // data1 carries the arrival number
    EXPECT_FALSE(q.queue(note(0, 5)));             // earlier than most: still the newest, dropped
    EXPECT_FALSE(q.queue(note(9999, 6)));          // later than all: dropped too
    EXPECT_EQ(q.pending(), 511);
    // The 511 records fill slots 0 to 510, so the end position rests on the last index.
    EXPECT_EQ(q.endPosition(), KvMidiEventQueue::kLastIndex);
    EXPECT_EQ(q.at(KvMidiEventQueue::kLastIndex).type, KvMidiEvent::None); // never written

    // What was accepted comes out intact, in time order and, per time, in arrival order.
    const auto out = drain(q);
    ASSERT_EQ(out.size(), 511u);
    std::vector<int32_t> lastPerTime(7, -1);
    std::vector<bool> seen(511, false);
    for (const auto& [n, frame] : out)
    {
        // The arrival number also encodes the time: event 15 must come out at frame 1, after event
        // 8 and before event 22.
        ASSERT_EQ(frame, n % 7);
        EXPECT_GT(n, lastPerTime[frame]);
        lastPerTime[frame] = n;
        seen[n] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 511);
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i - 1].second, out[i].second);
    EXPECT_TRUE(q.queue(note(0, 1))); // usable again
}

TEST(KvMidiEventQueueTest, EndOfArrayCompactsWhenFewArePending)
{
    KvMidiEventQueue q;
    for (int32_t n = 0; n < 511; ++n)
        ASSERT_TRUE(q.queue(note(n < 311 ? 0 : 10, n % 128)));
    KvMidiEvent e;
    for (int32_t n = 0; n < 311; ++n)
        ASSERT_TRUE(q.takeDue(e));
    // Taking the 311 events at time 0 leaves 200 at time 10, with the end position still at 511.
    // The next insertion has to move those 200 to the front to find a slot, which puts the end at
    // 201.
    ASSERT_EQ(q.pending(), 200);
    ASSERT_EQ(q.endPosition(), 511);

    ASSERT_TRUE(q.queue(note(10, 99)));
    EXPECT_EQ(q.readPosition(), 0);
    EXPECT_EQ(q.endPosition(), 201);
    EXPECT_EQ(q.at(0).deltaFrames, 10);
    EXPECT_EQ(q.at(200).data1, 99);
    EXPECT_EQ(q.at(200).deltaFrames, 0);

    // With more than 255 pending at the end of the array, the new event is dropped.
    KvMidiEventQueue full;
    for (int32_t n = 0; n < 511; ++n)
        full.queue(note(n < 255 ? 0 : 1, 0));
    for (int32_t n = 0; n < 255; ++n)
        ASSERT_TRUE(full.takeDue(e));
    // One more than the limit: 255 slots at the front have been read, yet the queue does not move
    // 256 records to reuse them.
    ASSERT_EQ(full.pending(), 256);
    EXPECT_FALSE(full.queue(note(0, 1)));
    EXPECT_EQ(full.pending(), 256);
}

TEST(KvMidiEventQueueTest, ElapsingPastSeveralRecordsMakesThemAllDue)
{
    KvMidiEventQueue q;
    q.queue(note(10, 1));
    q.queue(note(20, 2));
    q.queue(note(100, 3));
    q.elapse(5);
    EXPECT_EQ(q.nextDelta(-1), 5);
    KvMidiEvent e;
    EXPECT_FALSE(q.takeDue(e));
    // The overshoot has to carry on through the list: 35 frames have passed in all, so notes at 10
    // and 20 are due and the one at 100 is 65 away.
    q.elapse(30); // past notes 1 and 2 in one go
    ASSERT_TRUE(q.takeDue(e));
    EXPECT_EQ(e.data1, 1);
    ASSERT_TRUE(q.takeDue(e));
    EXPECT_EQ(e.data1, 2);
    EXPECT_FALSE(q.takeDue(e));
    EXPECT_EQ(q.nextDelta(-1), 65);
}
