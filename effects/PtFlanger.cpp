#include "effects/PtFlanger.h"

#include "core/effect/KvNoteValue.h"
#include "effects/PtLfoRate.h"

namespace
{
constexpr const char* kRateModes[] = {"Sync", "Free"};
constexpr const char* kLfoShapes[] = {"Sine",    "Triangular", "Quadratic",
                                      "Parabol", "Sine Down",  "Sine Up"};
constexpr const char* kRanges[] = {"Flanger", "Chorus"};
constexpr const char* kPolarities[] = {"Normal", "Inverse"};
constexpr float kRateSteps[] = {20.0f, 0.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Rate",
     .defaultValue = 0.2f,
     .menu = kRateModes,
     .steps = kRateSteps,
     .display = KvDisplay::Custom},
    {.name = "Depth", .defaultValue = 0.72f, .menu = kLfoShapes},
    {.name = "Offset", .defaultValue = 0.58f, .menu = kRanges},
    {.name = "Feedback", .defaultValue = 0.7f, .menu = kPolarities},
    {.name = "Width", .defaultValue = 0.5f},
    {.name = "Cutoff", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Resonance", .defaultValue = 0.0f},
};

// Row 0 stops the LFO; then dotted, triplet one size larger, straight, per size.
constexpr auto kSyncRows = []
{
    auto rows =
        kvNoteRows<20>({0, 18, 9, 2, 19, 10, 3, 20, 11, 4, 21, 12, 5, 22, 13, 6, 23, 14, 7, 24});
    rows[0] = kvNoteRow(0.0, "Off");
    return rows;
}();
constexpr KvNoteValueList modulationSyncRows = kvNoteList(kSyncRows);
} // namespace

PtFlanger::PtFlanger(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Modulation", kParameters, context_, userData_)
{
    applyInitialValues();
    enterEffectList();
}

void PtFlanger::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    ptFormatLfoRate(modulationSyncRows, option, value, *context, out, size);
}
