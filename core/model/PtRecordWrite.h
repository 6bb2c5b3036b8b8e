#pragma once
// One value as it lands in zone records: a float field and, for the follower times,
// the coefficient that goes with it. Worked out once, then stored into every zone a
// learned controller reaches.

#include "core/model/PtEffectRow.h"
#include "core/model/PtParameterData.h"

#include <bit>

struct PtRecordWrite
{
    KvRelaxed<float> PtParameterData::*field = nullptr;
    KvRelaxed<double> PtParameterData::*coefficientField = nullptr;
    float x = 0.0f;
    double coefficient = 0.0;

    void to(PtParameterData& record) const
    {
        record.*field = x;
        if (coefficientField != nullptr) record.*coefficientField = coefficient;
    }

    /// Into record of every used zone of row; a row without used zones takes it into
    /// its default set when orDefault.
    void toRow(PtEffectRow& row, int record, bool orDefault) const
    {
        if (field == nullptr) return;
        uint32_t used = row.usedZones();
        if (used == 0 && orDefault) to(row.zones[PtEffectRow::defaultSlot].params[record]);
        for (; used != 0; used &= used - 1)
            to(row.zones[std::countr_zero(used)].params[record]);
    }
};
