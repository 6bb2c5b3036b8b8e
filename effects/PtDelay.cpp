#include "effects/PtDelay.h"

#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSyncRows.h"
#include "core/effect/KvSystemInfo.h"

namespace
{
constexpr const char* kTimeModes[] = {"Sync Plain", "Sync All", "Sync 16", "Milliseconds"};
constexpr const char* kRoutings[] = {"Input", "Feedback", "Cross", "Ping Pong"};
constexpr const char* kFilters[] = {"Lowpass", "Highpass", "Comb"};
constexpr int32_t kFilterTypes[] = {2, 0, 3};
constexpr float kTimeSteps[] = {8.0f, 18.0f, 16.0f, 0.0f};

// "Wet" keeps its value at 0 until the lane sends one.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Delay Left",
     .defaultValue = 0.75f,
     .menu = kTimeModes,
     .steps = kTimeSteps,
     .display = KvDisplay::Custom},
    {.name = "Delay Right",
     .defaultValue = 0.75f,
     .menu = kTimeModes,
     .steps = kTimeSteps,
     .display = KvDisplay::Custom},
    {.name = "Feedback", .defaultValue = 0.5f},
    {.name = "Pitch", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Pan", .defaultValue = 0.5f, .bipolar = true, .menu = kRoutings},
    {.name = "Cutoff", .defaultValue = 0.75f, .menu = kFilters},
    {.name = "Resonance", .defaultValue = 0.15f},
    {.name = "Wet", .defaultValue = 0.5f, .display = KvDisplay::None, .initial = false},
};

// Sixteenths from short to long; the names are made here, not taken from the note values.
constexpr auto kSync16Rows = []
{
    constexpr const char* names[] = {"1/16",  "2/16",  "3/16",  "4/16",  "5/16",  "6/16",
                                     "7/16",  "8/16",  "9/16",  "10/16", "11/16", "12/16",
                                     "13/16", "14/16", "15/16", "16/16"};
    std::array<KvNoteValueRow, 16> rows{};
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = kvNoteRow(double(k + 1) * 4.0 * kNoteValues[5].wholeNotes, names[k]);
    return rows;
}();
constexpr const KvNoteValueList& delaySyncPlainRows = kvSyncStraightList;
constexpr const KvNoteValueList& delaySyncAllRows = kvSyncAllList;
constexpr KvNoteValueList delaySync16Rows = kvNoteList(kSync16Rows);

const KvNoteValueList* syncList(int32_t mode)
{
    switch (mode)
    {
    case 0:
        return &delaySyncPlainRows;
    case 1:
        return &delaySyncAllRows;
    case 2:
        return &delaySync16Rows;
    default:
        return nullptr;
    }
}
} // namespace

PtDelay::PtDelay(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Delay", kParameters, context_, userData_)
{
    applyInitialValues();
    enterEffectList();
}

void PtDelay::setParameter(uint32_t index, float value)
{
    KvTableEffect::setParameter(index, index == 2 || index == 5 ? value * 0.98f : value);
}

int32_t PtDelay::getOption(int32_t index)
{
    const int32_t c = KvTableEffect::getOption(index);
    return index == 5 ? kFilterTypes[c] : c;
}

int32_t PtDelay::window() const
{
    return kvTruncate(1024.0f * context->rateFactor);
}

int32_t PtDelay::delayTimeSamples(int32_t mode, float v, int32_t* rowUsed) const
{
    const int32_t w = window();
    if (const KvNoteValueList* list = syncList(mode))
    {
        const double samplesPerBeat = context->samplesPerBeat;
        int32_t i = int32_t(list->pick(v));
        int32_t length = kvTruncate(list->row(uint32_t(i)).beats * samplesPerBeat);
        // Too short for the head window: step towards row 1, never past it.
        while (length < w + 4 && i > 1)
        {
            --i;
            length = kvTruncate(list->row(uint32_t(i)).beats * samplesPerBeat);
        }
        if (rowUsed != nullptr) *rowUsed = i;
        return length;
    }
    if (rowUsed != nullptr) *rowUsed = -1;
    if (mode == 3)
        return kvTruncate((1.0f - v) * (context->samplesPerBeatF + 4.0f - float(w)) +
                          2.0f * float(w));
    return 0;
}

void PtDelay::formatCustom(int32_t, int32_t option, float v, char* out, std::size_t size)
{
    if (const KvNoteValueList* list = syncList(option))
    {
        int32_t row = 0;
        delayTimeSamples(option, v, &row);
        kvCopyText(list->row(uint32_t(row)).name, out, size);
    }
    else if (option == 3)
    {
        const float w = float(window());
        const int32_t samples =
            kvTruncate((1.0f - v) * (4.0f - w + context->samplesPerBeatF) + (w + 4.0f));
        const int32_t ms = kvTruncate(float(samples) * 1000.0f / context->sampleRate);
        kvFormatMilliseconds(double(ms < 0 ? 0 : ms), out, size);
    }
    else
        kvCopyText(".", out, size);
}
