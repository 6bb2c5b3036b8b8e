#include "effects/PtVinyl.h"

#include "core/effect/KvNoteValue.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr const char* kModes[] = {"Tape Stop", "Tape Start", "Tape Stop MSec", "Tape Start MSec"};
constexpr const char* kGateSmoothing[] = {"Abrupt", "Smooth", "Very Smooth"};
constexpr float kTimeSteps[] = {13.0f, 13.0f, 0.0f, 0.0f};
constexpr float kSpeedSteps[] = {20.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Time",
     .defaultValue = 0.6f,
     .menu = kModes,
     .steps = kTimeSteps,
     .display = KvDisplay::Custom},
    {.name = "Slope", .defaultValue = 0.0f},
    {.name = "Scratch", .defaultValue = 0.0f},
    {.name = "Speed", .defaultValue = 0.5f, .steps = kSpeedSteps, .display = KvDisplay::Custom},
    {.name = "Curve", .defaultValue = 0.5f},
    {.name = "Pattern", .defaultValue = 0.0f, .menu = kGateSmoothing, .display = KvDisplay::Custom},
};

constexpr const char* kPatternNames[] = {"Off",         "Back Cut 1",  "Back Cut 2",  "Back Cut 3",
                                         "Back Cut 4",  "Front Cut 1", "Front Cut 2", "Front Cut 3",
                                         "Front Cut 4", "Mid Cut 1",   "Mid Cut 2",   "Dbl Cut 1",
                                         "Dbl Cut 2"};

// Row 0 ("OFF") is never used as a length; rows 1..4 are multiples of a whole note.
constexpr auto kTimeRows = []
{
    std::array<KvNoteValueRow, 13> rows{};
    rows[0] = kvNoteRow(1.0, "OFF");
    rows[1] = kvNoteRow(64.0, "16/1");
    rows[2] = kvNoteRow(32.0, "8/1");
    rows[3] = kvNoteRow(16.0, "4/1");
    rows[4] = kvNoteRow(8.0, "2/1");
    const auto straight = kvNoteRows<8>({1, 2, 3, 4, 5, 6, 7, 8});
    for (std::size_t i = 0; i < straight.size(); ++i)
        rows[5 + i] = straight[i];
    return rows;
}();
constexpr auto kSpeedRows =
    kvNoteRows<20>({1, 18, 9, 2, 19, 10, 3, 20, 11, 4, 21, 12, 5, 22, 13, 6, 23, 14, 7, 24});
constexpr KvNoteValueList vinylTimeRows = kvNoteList(kTimeRows);
constexpr KvNoteValueList vinylSpeedRows = kvNoteList(kSpeedRows);
} // namespace

PtVinyl::PtVinyl(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Vinyl", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}

const char* PtVinyl::patternName(int32_t pattern)
{
    return kPatternNames[std::clamp(pattern, 0, int32_t(std::size(kPatternNames)) - 1)];
}

void PtVinyl::formatCustom(int32_t index, int32_t option, float value, char* out, std::size_t size)
{
    if (index == 3)
        kvCopyText(vinylSpeedRows.rowAt(value).name, out, size);
    else if (index == 5)
        kvCopyText(patternName(kvTruncate(12.0f * value + 0.5f)), out, size);
    else if (option == 0 || option == 1)
        kvCopyText(vinylTimeRows.rowAt(value).name, out, size);
    else if (value == 0.0f)
        kvCopyText("Off", out, size);
    else
    {
        const float r = 1.0f - value;
        const float ms = r * r * 5000.0f + 10.0f;
        if (ms < 1000.0f)
            std::snprintf(out, size, "%3.0f ms", double(ms));
        else
            std::snprintf(out, size, "%2.2f s", double(ms * 0.001f));
    }
}
