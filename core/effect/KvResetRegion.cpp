#include "core/effect/KvResetRegion.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cstring>

void addResetRegion(KvResetRegionList& list, void* region, uint64_t bytes, float fill)
{
    list.push_back(KvResetRegion{region, bytes, fill});
}

void removeResetRegion(KvResetRegionList& list, const void* region)
{
    auto it = std::find_if(list.begin(), list.end(),
                           [region](const KvResetRegion& r) { return r.region == region; });
    if (it != list.end()) list.erase(it);
}

void applyResetRegions(const KvResetRegionList& list)
{
    for (const KvResetRegion& r : list)
    {
        if (!r.region) continue;
        if (r.fill == 0.0f)
        {
            std::memset(r.region, 0, r.bytes);
            continue;
        }
        float* f = static_cast<float*>(r.region);
        std::fill(f, f + r.bytes / sizeof(float), r.fill);
    }
}

KvResetValues::~KvResetValues()
{
    if (!resetRegions) return;
    for (double& s : states)
        removeResetRegion(*resetRegions, &s);
}

void registerResetValues(KvResetValues& record, int selectSecond, float x,
                         const KvSystemInfo& context)
{
    if (record.resetRegions)
    {
        for (double& s : record.states)
            removeResetRegion(*record.resetRegions, &s);
    }
    record.coefficient = 1.0f - x;
    for (double& s : record.states)
        s = 0.0;
    record.output = selectSecond ? &record.states[1] : &record.states[0];
    record.resetRegions = context.resetRegions;
    if (!record.resetRegions) return;
    for (double& s : record.states)
        addResetRegion(*record.resetRegions, &s, sizeof(double), 0.0f);
}
