/*
 * Holds the learned assignments in one list per controller, where the vector's size is the
 * capacity and the atomic count says how many records are in use. Writers grow a list through
 * ensureRoom, while learn fills a slot that already exists. Both write the record first and
 * release the new count afterwards, so a reader that acquires the count through size() finds the
 * record complete.
 */
#include "core/midi/KvMidiAssignment.h"

#include <algorithm>

KvMidiAssignmentTable::KvMidiAssignmentTable()
{
    for (List& list : lists)
        list.records.resize(kLearnRoom);
}

int32_t KvMidiAssignmentTable::totalSize() const
{
    int32_t total = 0;
    for (int32_t c = 0; c < kControllers; ++c)
        total += size(c);
    return total;
}

bool KvMidiAssignmentTable::holds(int32_t c, const KvMidiAssignment& record) const
{
    for (int32_t i = 0, n = size(c); i < n; ++i)
        if (record.sameAs(lists[c].records[i])) return true;
    return false;
}

int32_t KvMidiAssignmentTable::find(const KvMidiAssignment& record) const
{
    for (int32_t c = 0; c < kControllers; ++c)
        if (holds(c, record)) return c;
    return -1;
}

void KvMidiAssignmentTable::clear()
{
    for (List& list : lists)
        list.count.store(0, std::memory_order_release);
}

void KvMidiAssignmentTable::ensureRoom(List& list, int32_t needed)
{
    // Near the cap fewer than kLearnRoom slots stay free: appending at n = 1020 asks for 1029,
    // gets 1024 and leaves 3.
    const auto wanted = static_cast<std::size_t>(std::min(needed, kMaxPerController));
    if (list.records.size() < wanted)
        list.records.resize(std::max(wanted, list.records.size() * 2));
}

bool KvMidiAssignmentTable::append(int32_t c, const KvMidiAssignment& record)
{
    if (!validController(c) || !record.isValid()) return false;
    List& list = lists[c];
    const int32_t n = list.count.load(std::memory_order_relaxed);
    if (n >= kMaxPerController) return false;
    ensureRoom(list, n + 1 + kLearnRoom);
    list.records[static_cast<std::size_t>(n)] = record;
    list.count.store(n + 1, std::memory_order_release);
    return true;
}

int32_t KvMidiAssignmentTable::removeMatching(const KvMidiAssignment& record, bool perZone)
{
    int32_t erased = 0;
    for (List& list : lists)
    {
        const int32_t n = list.count.load(std::memory_order_relaxed);
        const auto begin = list.records.begin();
        const auto end = begin + n;
        const auto hit = std::find_if(begin, end,
                                      [&](const KvMidiAssignment& r)
                                      { return r.matchesForRemoval(record, perZone); });
        if (hit == end) continue;
        // Later records shift down one and keep their order. The vector keeps its size, so the
        // last slot becomes learn room.
        std::move(hit + 1, end, hit);
        list.count.store(n - 1, std::memory_order_release);
        ++erased;
    }
    return erased;
}

void KvMidiAssignmentTable::reserveLearnRoom()
{
    for (List& list : lists)
        ensureRoom(list, list.count.load(std::memory_order_relaxed) + kLearnRoom);
}

bool KvMidiAssignmentTable::learn(int32_t c, const KvMidiAssignment& record)
{
    if (!validController(c) || !record.isValid()) return false;
    // A duplicate counts as success and uses no slot.
    if (holds(c, record)) return true;
    List& list = lists[c];
    const int32_t n = list.count.load(std::memory_order_relaxed);
    // A full vector refuses the record here, because growing it would allocate.
    if (n >= kMaxPerController || static_cast<std::size_t>(n) >= list.records.size()) return false;
    list.records[static_cast<std::size_t>(n)] = record;
    list.count.store(n + 1, std::memory_order_release);
    return true;
}
