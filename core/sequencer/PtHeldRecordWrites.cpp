/*
 * Packs held writes in order of first arrival, with a slot table that finds a repeat's entry
 * without a search.
 */
#include "core/sequencer/PtHeldRecordWrites.h"

void PtHeldRecordWrites::hold(int lane, int record, int field, const PtRecordWrite& w)
{
    if (lane < 0 || lane >= lanes || record < 0 || record >= records || field < 0 ||
        field >= fields)
        return;
    int16_t& slot = slots[lane][record][field];
    if (slot == 0)
    {
        // This cannot overrun: entries has a place for each lane, record and field, and none takes
        // two.
        entries[count] = {int16_t(lane), int16_t(record), int16_t(field), w};
        slot = int16_t(++count);
        return;
    }
    entries[slot - 1].write = w;
}

void PtHeldRecordWrites::flush(PtEffectRow (&rows)[patterns][lanes], int skip)
{
    // Each held write names its own fields, so their order does not matter.
    for (int i = 0; i < count; ++i)
    {
        const Entry& e = entries[i];
        for (int p = 0; p < patterns; ++p)
            if (p != skip) e.write.toRow(rows[p][e.lane], e.record, true);
        // Clearing the used slots here spares a sweep of the whole table.
        slots[e.lane][e.record][e.field] = 0;
    }
    count = 0;
    writtenPattern = -1;
}
