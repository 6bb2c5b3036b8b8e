#include "effects/PtLooperX.h"

#include "core/KvNoteValue.h"

#include <cstdio>

namespace
{
constexpr const char* kSizeModes[] = {"Sync Plain", "Sync All", "Milliseconds"};
constexpr const char* kPlayModes[] = {"Regular",         "Reverse",      "Double Reverse",
                                      "Tripple Reverse", "Long Reverse", "Get Slow",
                                      "Get Fast",        "Wonky",        "Wonky 2"};
constexpr const char* kPitchModes[] = {"Up/Down", "Static", "Wonky"};
constexpr const char* kLoopModes[] = {"Normal", "Endless"};
constexpr float kSizeSteps[] = {9.0f, 18.0f, 0.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Size",
     .defaultValue = 0.28f,
     .menu = kSizeModes,
     .steps = kSizeSteps,
     .display = KvDisplay::Custom},
    {.name = "Size +/-",
     .defaultValue = 0.5f,
     .bipolar = true,
     .menu = kPlayModes,
     .format = "%8.2f",
     .scale = 200.0f,
     .offset = -100.0f},
    {.name = "Pitch +/-",
     .defaultValue = 0.5f,
     .bipolar = true,
     .menu = kPitchModes,
     .format = "%8.2f",
     .scale = 200.0f,
     .offset = -100.0f},
    {.name = "Pan", .defaultValue = 0.0f},
    {.name = "Decay", .defaultValue = 1.0f},
    {.name = "Swing", .defaultValue = 0.0f},
    {.name = "Volume", .defaultValue = 1.0f, .menu = kLoopModes},
};

// The ninth plain row is twice the whole-note length of 1/128, not four times.
constexpr auto kSyncPlainRows = []
{
    std::array<KvNoteValueRow, 9> rows{};
    const auto straight = kvNoteRows<8>({1, 2, 3, 4, 5, 6, 7, 8});
    for (std::size_t i = 0; i < straight.size(); ++i)
        rows[i] = straight[i];
    rows[8] = kvNoteRow(0.015625, "1/256");
    return rows;
}();
constexpr auto kSyncAllRows =
    kvNoteRows<18>({18, 2, 10, 19, 3, 11, 20, 4, 12, 21, 5, 13, 22, 6, 14, 23, 7, 15});
constexpr KvNoteValueList looperASyncPlainRows = kvNoteList(kSyncPlainRows);
constexpr KvNoteValueList looperASyncAllRows = kvNoteList(kSyncAllRows);

/// Size milliseconds: the length the repeats really take, (1 - x)^2 x 98 + 2.
float looperAMilliseconds(float x)
{
    const float r = 1.0f - x;
    return r * r * 98.0f + 2.0f;
}
} // namespace

PtLooperX::PtLooperX(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Looper A", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}

void PtLooperX::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    if (option == 0 || option == 1)
    {
        const KvNoteValueList& list = option == 0 ? looperASyncPlainRows : looperASyncAllRows;
        kvCopyText(list.rowAt(value).name, out, size);
    }
    else if (option == 2)
    {
        const float ms = looperAMilliseconds(value);
        std::snprintf(out, size, ms >= 100.0f ? "%2.0f ms" : "%2.2f ms", double(ms));
    }
    else
        kvCopyText(".", out, size);
}
