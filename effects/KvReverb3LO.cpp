#include "effects/KvReverb3LO.h"

namespace
{
// "Wet" gets its first value from the lane.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Size", .defaultValue = 0.5f},
    {.name = "Damp", .defaultValue = 0.75f},
    {.name = "Width", .defaultValue = 1.0f},
    {.name = "Pre-Delay",
     .defaultValue = 0.0f,
     .format = "%3.1f ms",
     .scale = 250.0f,
     .avoid = 1.0f},
    {.name = "Pan", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Balance},
    {.name = "Low Cut", .defaultValue = 0.2f, .avoid = 1.0f},
    {.name = "High Cut", .defaultValue = 0.8f, .avoid = 0.0f},
    {.name = "Wet", .defaultValue = 0.5f, .initial = false},
};
} // namespace

KvReverb3LO::KvReverb3LO(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Reverb", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}
