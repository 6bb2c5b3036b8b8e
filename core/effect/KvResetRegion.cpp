#include "core/effect/KvResetRegion.h"

#include "core/effect/KvSystemInfo.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

namespace
{
// Zeroes a large region without making it resident: rings sized for the slowest tempo
// are mostly untouched, and a plain memset on every suspend or state load would bring
// all of them into memory. Pages that hold memory are cleared in place; the others are
// given back, so they read as zeros (private anonymous memory) and stay out of memory.
void zeroKeepingResidency(void* region, uint64_t bytes)
{
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(region);
    const uintptr_t end = begin + bytes;
    const uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
    if (first >= last)
    {
        std::memset(region, 0, bytes);
        return;
    }
    std::memset(region, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
    constexpr uintptr_t kChunk = 1024; // pages per residency query
    unsigned char in[kChunk];
    for (uintptr_t at = first; at < last; at += kChunk * page)
    {
        const uintptr_t span = std::min(kChunk * page, last - at);
        if (mincore(reinterpret_cast<void*>(at), span, in) != 0)
        {
            std::memset(reinterpret_cast<void*>(at), 0, span);
            continue;
        }
        for (uintptr_t i = 0; i < span / page; ++i)
        {
            auto* p = reinterpret_cast<void*>(at + i * page);
            if ((in[i] & 1) || madvise(p, page, MADV_DONTNEED) != 0) std::memset(p, 0, page);
        }
    }
}

constexpr uint64_t kLargeRegion = 256 * 1024;
} // namespace

void applyResetRegions(const KvResetRegionList& list)
{
    for (const KvResetRegion& r : list)
    {
        if (!r.region) continue;
        if (r.fill == 0.0f)
        {
            if (r.bytes >= kLargeRegion)
                zeroKeepingResidency(r.region, r.bytes);
            else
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
