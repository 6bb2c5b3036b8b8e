#include "effects/PtRing.h"

#include <cstdio>

namespace
{
constexpr const char* kQualities[] = {"Standard", "High Quality"};
constexpr const char* kLfoShapes[] = {"Sine", "Sine Squared", "Square", "Stairway"};

// WaveForm gets its first value from the lane at a zone start.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Ring Freq", .defaultValue = 0.2f, .menu = kQualities, .display = KvDisplay::Custom},
    {.name = "Lfo Speed", .defaultValue = 0.2f, .display = KvDisplay::Custom},
    {.name = "Lfo Amt", .defaultValue = 0.2f, .menu = kLfoShapes, .format = "%3.2f%%"},
    {.name = "Width", .defaultValue = 0.0f, .format = "%3.2f%%"},
    {.name = "Drive", .defaultValue = 0.0f, .format = "%3.2f%%"},
    {.name = "WaveForm",
     .defaultValue = 0.5f,
     .bipolar = true,
     .display = KvDisplay::Centred,
     .initial = false},
};
} // namespace

PtRing::PtRing(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Ring", kParameters, context_, userData_)
{
    applyInitialValues();
}

void PtRing::formatCustom(int32_t index, int32_t, float value, char* out, std::size_t size)
{
    if (index == 0)
    {
        // The plain curve; below 100 Hz the carrier itself is held up.
        std::snprintf(out, size, "%2.0fHz", double(value * value * 7980.0f + 20.0f));
        return;
    }
    const float hz = value * 39.629578f + 0.15915494f;
    std::snprintf(out, size, hz >= 10.0f ? "%2.1f Hz" : "%1.2f Hz", double(hz));
}
