#include "effects/PtLooper.h"

#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSyncRows.h"
#include "core/effect/KvSystemInfo.h"

namespace
{
constexpr const char* kSizeModes[] = {"Sync Plain", "Sync All", "Milliseconds"};
constexpr const char* kLoopModes[] = {"Loop", "Continues", "Endless"};
constexpr const char* kDirections[] = {"Forward", "Ping Pong"};

// Speeds map as 4 v - 3 and show as percent of normal speed.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Size", .defaultValue = 0.2f, .menu = kSizeModes, .display = KvDisplay::Custom},
    {.name = "Speed Start",
     .defaultValue = 1.0f,
     .menu = kLoopModes,
     .format = "%3.2f%%",
     .scale = 400.0f,
     .offset = -300.0f},
    {.name = "Speed End",
     .defaultValue = 0.75f,
     .menu = kDirections,
     .format = "%3.2f%%",
     .scale = 400.0f,
     .offset = -300.0f},
    {.name = "Slope", .defaultValue = 0.0f},
    {.name = "Decay", .defaultValue = 1.0f},
    {.name = "Swing", .defaultValue = 0.0f},
    {.name = "Volume", .defaultValue = 1.0f, .avoid = 1.0f},
};

constexpr const KvNoteValueList& looperBSyncPlainRows = kvSyncLooperList;
constexpr const KvNoteValueList& looperBSyncAllRows = kvSyncAllList;
/// The "Milliseconds" size follows the tempo: (1 - 0.95 v) beats, shown in whole ms.
double loopMilliseconds(float v, const KvSystemInfo& host)
{
    const int32_t samples = kvTruncate((1.0f - 0.95f * v) * host.samplesPerBeatF);
    return double(kvTruncate(float(samples) * 1000.0f / host.sampleRate));
}
} // namespace

PtLooper::PtLooper(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Looper B", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}

void PtLooper::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    if (option == 0 || option == 1)
    {
        const KvNoteValueList& list = option == 0 ? looperBSyncPlainRows : looperBSyncAllRows;
        kvCopyText(list.rowAt(value).name, out, size);
    }
    else if (option == 2)
        kvFormatMilliseconds(loopMilliseconds(value, *context), out, size);
    else
        kvCopyText(".", out, size);
}
