/*
 * Clamps indexes into the note-value table and turns knob values into rows: looperRowSamples takes
 * the row from pick and steps to lower indexes when that row is too short.
 */
#include "core/effect/KvNoteValue.h"

#include <algorithm>
#include <cmath>

namespace
{
std::size_t clampIndex(int index)
{
    return std::size_t(std::clamp(index, 0, int(kNoteValues.size()) - 1));
}
} // namespace

double noteValueLength(int index)
{
    return kNoteValues[clampIndex(index)].wholeNotes;
}

const char* noteValueName(int index)
{
    return kNoteValues[clampIndex(index)].name;
}

uint32_t KvNoteValueList::pick(float x) const
{
    const float position = (countF - 1.0f) * x + 0.5f;
    // Stored knob values can lie outside 0..1 or be NaN; the row stays in the list.
    if (!(position > 0.0f)) return 0;
    // Tested before the cast, because converting a float beyond the uint32_t range is undefined.
    if (position >= float(count - 1)) return count - 1;
    return uint32_t(position);
}

double looperRowSamples(const KvNoteValueList& list, float x, double samplesPerBeat)
{
    const uint32_t index = list.pick(x);
    const double direct = list.rows[index].beats * samplesPerBeat;
    if (direct >= 128.0 || index < 2) return direct;
    // At 1000 samples per beat a 0.125-beat row gives 125, so a 0.25-beat row just before it
    // returns 250.
    for (uint32_t i = index - 1; i >= 1; --i)
    {
        const double walked = std::trunc(list.rows[i].beats * samplesPerBeat);
        if (walked > 127.0) return walked;
    }
    return std::trunc(list.rows[1].beats * samplesPerBeat);
}
