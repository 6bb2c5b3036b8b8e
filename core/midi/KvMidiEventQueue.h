#pragma once

// The core's internal MIDI record and the time-ordered queue of pending records.
//
// Each pending record's deltaFrames counts from the record before it; the first counts
// from the current position in the block. The queue is a fixed array, compacted in
// place, and is touched only by the audio thread (processEvents, processReplacing).

#include <cstdint>

struct KvMidiEvent
{
    enum Type : int32_t
    {
        None = -1,
        NoteOn = 200,
        NoteOff = 201,
        AllNotesOff = 202,
        Controller = 203,
        PitchBend = 204,
        ProgramChange = 205,
        ChannelPressure = 206,
    };
    static constexpr int32_t kSource = 100;

    int32_t source = kSource;
    int32_t count = 1;
    int32_t deltaFrames = 0;
    int32_t type = None;
    int32_t data1 = 0;
    int32_t data2 = 0;
    int16_t reserved16 = 0;
    int32_t reserved32 = 0;
    int64_t reserved64 = 0;

    static KvMidiEvent make(int32_t type, int32_t delta, int32_t data1, int32_t data2)
    {
        KvMidiEvent e;
        e.type = type;
        e.deltaFrames = delta;
        e.data1 = data1;
        e.data2 = data2;
        return e;
    }
};

class KvMidiEventQueue
{
public:
    static constexpr int32_t kRecords = 512;
    /// The end index never passes this: index 511 is never written.
    static constexpr int32_t kLastIndex = kRecords - 1;
    /// With the end index at kLastIndex, more pending records than this drop new events.
    static constexpr int32_t kCompactLimit = 255;

    KvMidiEventQueue() { clear(); }

    /// Every record empty, both indexes 0.
    void clear();
    /// Inserts event at its time (after records of the same time). A negative delta
    /// counts as 0. False when the queue is full and the event was dropped.
    bool queue(const KvMidiEvent& event)
    {
        // Hosts send events in time order: most append, here in the caller's registers.
        const int32_t at = event.deltaFrames > 0 ? event.deltaFrames : 0;
        if (endIndex >= kLastIndex || at < span) return insert(event);
        KvMidiEvent& record = records[endIndex++];
        record = event;
        record.deltaFrames = static_cast<int32_t>(at - span);
        span = at;
        return true;
    }
    /// queue() for a record made of these fields; written in place, never built on the
    /// stack first (a struct stored in pieces and copied whole stalls the copy).
    bool queue(int32_t type, int32_t delta, int32_t data1, int32_t data2)
    {
        const int32_t at = delta > 0 ? delta : 0;
        if (endIndex >= kLastIndex || at < span)
            return insert(KvMidiEvent::make(type, delta, data1, data2));
        KvMidiEvent& record = records[endIndex++];
        record = KvMidiEvent{};
        record.type = type;
        record.deltaFrames = static_cast<int32_t>(at - span);
        record.data1 = data1;
        record.data2 = data2;
        span = at;
        return true;
    }

    int32_t pending() const { return endIndex - readIndex; }
    bool empty() const { return readIndex == endIndex; }
    /// Delta of the first pending record; noneValue when none is pending.
    int32_t nextDelta(int32_t noneValue) const
    {
        return empty() ? noneValue : records[readIndex].deltaFrames;
    }
    /// Takes the first pending record when it is due (delta 0 or less).
    bool takeDue(KvMidiEvent& out);
    /// frames samples have passed: the first records' deltas shrink by them. Records
    /// passed over entirely become due (delta 0), so none is ever skipped.
    void elapse(int32_t frames);

    int32_t readPosition() const { return readIndex; }
    int32_t endPosition() const { return endIndex; }
    const KvMidiEvent& at(int32_t index) const { return records[index]; }

private:
    void compact();
    /// queue() for the rare cases: a full end, or an event earlier than the last.
    bool insert(const KvMidiEvent& event);

    KvMidiEvent records[kRecords];
    int32_t readIndex = 0;
    int32_t endIndex = 0;
    /// Sum of the pending deltas: the time of the last record. Hosts send events in
    /// time order, so most events append without walking the queue.
    int64_t span = 0;
};
