#pragma once

// Memory that suspend and every state load refill: effect delay lines, filter states.
// The list is changed only off the audio thread (effect construction and buffer
// sizing) and walked only while the audio thread is held out.

#include <cstdint>
#include <vector>

class KvSystemInfo;

struct KvResetRegion
{
    void* region = nullptr;
    uint64_t bytes = 0;
    float fill = 0.0f; // 0.0: zero bytes; otherwise written into every f32
};

using KvResetRegionList = std::vector<KvResetRegion>;

void addResetRegion(KvResetRegionList& list, void* region, uint64_t bytes, float fill);
/// Removes the first entry for region, keeping the order of the others.
void removeResetRegion(KvResetRegionList& list, const void* region);
/// The suspend / state-load walk.
void applyResetRegions(const KvResetRegionList& list);

/// Three-state smoother whose f64 states are cleared with the reset regions. It
/// unregisters itself when destroyed, so it cannot be copied.
struct KvResetValues
{
    double states[3] = {0.0, 0.0, 0.0};
    double userValue = 0.0; // free for the owner
    float coefficient = 1.0f;
    double* output = &states[0];
    KvResetRegionList* resetRegions = nullptr;

    KvResetValues() = default;
    ~KvResetValues();
    KvResetValues(const KvResetValues&) = delete;
    KvResetValues& operator=(const KvResetValues&) = delete;
};

/// coefficient = 1 - x, states 0, output -> second state when selectSecond, else first;
/// the three states enter the context's reset list (nothing when it has none).
void registerResetValues(KvResetValues& record, int selectSecond, float x,
                         const KvSystemInfo& context);
