#pragma once
// Learned values for the patterns that are not playing, held on the audio thread until
// the end of the block (or a pattern change): the engine reads only the current
// pattern's rows, and a controller stream often writes the same record many times in
// one block, so only the last value of each record and field needs to reach them.

#include "core/model/PtLaneKinds.h"
#include "core/model/PtRecordWrite.h"

#include <cstdint>

class PtHeldRecordWrites
{
public:
    static constexpr int patterns = 12;
    static constexpr int lanes = ptLaneKindCount;
    static constexpr int records = 8;
    /// Fields a write may name: the base value and the eleven modulation settings.
    static constexpr int fields = 12;

    /// Holds w for record of lane; field tells the fields apart (a later write of the
    /// same record and field replaces a held one).
    void hold(int lane, int record, int field, const PtRecordWrite& w);
    bool empty() const { return count == 0; }
    /// Stores every held write into its lane's rows of every pattern but skip, then
    /// forgets them.
    void flush(PtEffectRow (&rows)[patterns][lanes], int skip);

    /// The pattern the held values were written into at once.
    int writtenPattern = -1;

private:
    struct Entry
    {
        int16_t lane = 0;
        int16_t record = 0;
        int16_t field = 0;
        PtRecordWrite write;
    };
    Entry entries[lanes * records * fields];
    /// Index + 1 of a record and field's entry; 0 while none is held.
    int16_t slots[lanes][records][fields] = {};
    int count = 0;
};
