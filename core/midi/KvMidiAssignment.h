#pragma once

// MIDI-learn records and the table of 128 learn lists, one per controller number.
//
// Threads: the audio thread reads the lists when a controller arrives and, while
// learning is armed, appends one record into room that was reserved beforehand
// (learn never allocates). Every other change (clear, load from a state, removal,
// growth) is a writer's: it runs on the UI or loader thread inside a
// KvStateWriteGuard (the audio thread is held out), usually with a KvMidiTableSwap.
// Readers off the audio thread (state writer, learn menus) hold the hand-over's
// stateWriterMutex, so no writer changes the lists under them; the audio thread's
// appends publish through each list's count (release/acquire), so a reader always
// sees whole records.

#include "core/model/PtLaneKinds.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct KvMidiAssignment
{
    static constexpr int32_t kPatterns = 12;
    static constexpr int32_t kLanes = ptLaneKindCount;
    static constexpr int32_t kHostParameters = ptLaneHostParameterCount;
    /// The hidden randomize trigger, the one host parameter past the exported ones that
    /// a controller may learn ("Midi Learn Randomize").
    static constexpr int32_t kRandomizeParameter = 124;
    /// Highest parameter with a lane: 0 on/off, 1..N unit parameters, N + 1 (and 8 from
    /// the modulation panel) the lane's dry/wet. No unit has more than seven parameters.
    static constexpr int32_t kMaxLaneParam = 8;
    static constexpr int32_t kMaxKind = 10;

    int32_t pattern = -1; // 0..11, -1 every pattern
    int32_t lane = -1;    // 0..13, -1: param is a host parameter index
    int32_t zoneId = -1;  // a zone's id, -1 every used zone of the row
    int32_t param = -1;
    int32_t kind = -1; // -1 base value, 0..10 modulation settings 1..11

    bool operator==(const KvMidiAssignment&) const = default;

    /// The empty record (all -1), as the learn slot holds it while idle.
    static KvMidiAssignment none() { return {}; }

    /// Same assignment for learning and lookup: with pattern -1 only lane, param and
    /// kind count; otherwise all five fields.
    bool sameAs(const KvMidiAssignment& other) const
    {
        if (pattern == -1)
            return other.pattern == -1 && lane == other.lane && param == other.param &&
                   kind == other.kind;
        return *this == other;
    }

    /// Match used by removal: with per-zone learning all five fields, otherwise
    /// lane, param and kind only.
    bool matchesForRemoval(const KvMidiAssignment& other, bool perZone) const
    {
        if (perZone) return *this == other;
        return lane == other.lane && param == other.param && kind == other.kind;
    }

    /// Every field in its range. Records from states and presets pass this check
    /// before they enter the table; execution checks again against the lane's unit.
    bool isValid() const
    {
        if (pattern < -1 || pattern >= kPatterns) return false;
        if (lane < -1 || lane >= kLanes) return false;
        if (kind < -1 || kind > kMaxKind) return false;
        if (zoneId < -1) return false;
        if (lane == -1)
            return (param >= 0 && param < kHostParameters) || param == kRandomizeParameter;
        return param >= 0 && param <= kMaxLaneParam;
    }
};

/// One learned controller as the state stores it: the controller and its record.
struct KvMidiAssignmentEntry
{
    int32_t controller = -1;
    KvMidiAssignment record;

    bool operator==(const KvMidiAssignmentEntry&) const = default;
};

class KvMidiAssignmentTable
{
public:
    static constexpr int32_t kControllers = 128;
    /// Room each list keeps free, so learning on the audio thread has a slot.
    static constexpr int32_t kLearnRoom = 8;
    /// A list never holds more than this (states are untrusted; memory stays bounded).
    static constexpr int32_t kMaxPerController = 1024;

    KvMidiAssignmentTable();
    KvMidiAssignmentTable(const KvMidiAssignmentTable&) = delete;
    KvMidiAssignmentTable& operator=(const KvMidiAssignmentTable&) = delete;

    static bool validController(int32_t c) { return c >= 0 && c < kControllers; }

    /// @name Readers (audio thread, or a holder of the writer mutex)
    /// Records in list c (0 for a controller outside 0..127).
    int32_t size(int32_t c) const
    {
        return validController(c) ? lists[c].count.load(std::memory_order_acquire) : 0;
    }
    /// Record i of list c; i below size(c).
    const KvMidiAssignment& at(int32_t c, int32_t i) const { return lists[c].records[i]; }
    /// Total records in all lists.
    int32_t totalSize() const;
    /// The lowest controller whose list holds the same assignment (sameAs), or -1.
    int32_t find(const KvMidiAssignment& record) const;
    /// Calls f(controller, record) for every record, controllers ascending, list order.
    template <typename F> void forEach(F&& f) const
    {
        for (int32_t c = 0; c < kControllers; ++c)
            for (int32_t i = 0, n = size(c); i < n; ++i)
                f(c, lists[c].records[i]);
    }

    /// @name Writers (audio thread held out, writer mutex held)
    /// Empties every list; the reserved room stays.
    void clear();
    /// Appends to list c, growing it when needed. False (nothing changed) when c is
    /// out of range, the record is invalid or the list is full.
    bool append(int32_t c, const KvMidiAssignment& record);
    /// Erases the first record of each list that matches (matchesForRemoval); answers
    /// how many were erased.
    int32_t removeMatching(const KvMidiAssignment& record, bool perZone);
    /// Makes sure every list has kLearnRoom free slots (call before arming learning).
    void reserveLearnRoom();

    /// @name Audio thread
    /// Learns record for controller c: appends it unless the list already holds the
    /// same assignment. Never allocates; false when c is out of range, the record is
    /// invalid or no room is left.
    bool learn(int32_t c, const KvMidiAssignment& record);

private:
    struct List
    {
        std::vector<KvMidiAssignment> records; // sized to the capacity; [0, count) used
        std::atomic<int32_t> count{0};
    };
    bool holds(int32_t c, const KvMidiAssignment& record) const;
    void ensureRoom(List& list, int32_t needed);

    List lists[kControllers];
};
