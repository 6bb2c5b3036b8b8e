/*
 * Keeps pending events in time order as a chain of deltas, so that passing time changes the
 * leading records and leaves the rest alone. Inserting, taking and elapsing all keep span equal to
 * the sum of the pending deltas, which is what lets a late event append without a walk.
 */
#include "core/midi/KvMidiEventQueue.h"

#include <algorithm>
#include <iterator>

void KvMidiEventQueue::clear()
{
    std::fill(std::begin(records), std::end(records), KvMidiEvent{});
    readIndex = 0;
    endIndex = 0;
    span = 0;
}

void KvMidiEventQueue::compact()
{
    const int32_t count = pending();
    std::copy(records + readIndex, records + endIndex, records);
    readIndex = 0;
    endIndex = count;
}

bool KvMidiEventQueue::insert(const KvMidiEvent& event)
{
    if (endIndex >= kLastIndex)
    {
        // With endIndex at 511, at most 255 pending records put readIndex at 256 or higher, so
        // each compaction frees at least 256 slots.
        if (pending() > kCompactLimit) return false;
        compact();
    }
    KvMidiEvent record = event;
    int32_t a = std::max(record.deltaFrames, 0);
    if (a >= span)
    {
        record.deltaFrames = static_cast<int32_t>(a - span);
        records[endIndex++] = record;
        span = a;
        return true;
    }
    for (int32_t i = readIndex; i < endIndex; ++i)
    {
        if (a < records[i].deltaFrames)
        {
            // The follower now counts from the new record: deltas 10, 20 and an event at 15 become
            // 10, 5, 15.
            records[i].deltaFrames -= a;
            std::copy_backward(records + i, records + endIndex, records + endIndex + 1);
            record.deltaFrames = a;
            records[i] = record;
            ++endIndex;
            return true;
        }
        a -= records[i].deltaFrames;
    }
    record.deltaFrames = a;
    records[endIndex++] = record;
    return true;
}

bool KvMidiEventQueue::takeDue(KvMidiEvent& out)
{
    if (empty() || records[readIndex].deltaFrames > 0) return false;
    out = records[readIndex];
    records[readIndex] = KvMidiEvent{};
    if (++readIndex == endIndex)
    {
        readIndex = endIndex = 0;
        span = 0;
    }
    return true;
}

void KvMidiEventQueue::elapse(int32_t frames)
{
    if (frames <= 0) return;
    span = std::max<int64_t>(span - frames, 0);
    for (int32_t i = readIndex; i < endIndex && frames > 0; ++i)
    {
        const int32_t d = records[i].deltaFrames;
        if (d >= frames)
        {
            records[i].deltaFrames = d - frames;
            return;
        }
        // The remaining time is charged to the next record: after 15 frames, deltas 10, 20 become
        // 0, 15.
        frames -= std::max(d, 0);
        records[i].deltaFrames = 0;
    }
}
