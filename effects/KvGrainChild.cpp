#include "effects/KvGrainChild.h"

#include <cstdio>

namespace
{
constexpr const char* kEnvelopes[] = {"Sine", "Triangular", "Quadratic", "Sigmoid",
                                      "Slow", "Fast",       "Square"};
constexpr const char* kDirections[] = {"Forward", "Backward", "Ping Pong"};
constexpr const char* kPitchModes[] = {"Stepped", "Free"};

// Width and Jitter get their first values from the lane at a zone start.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Tempo", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Grainsize",
     .defaultValue = 0.4f,
     .menu = kEnvelopes,
     .display = KvDisplay::ScaledInt,
     .format = "%d ms",
     .scale = 190.0f,
     .offset = 10.0f},
    {.name = "Density", .defaultValue = 0.7f, .menu = kDirections, .scale = 1.0f},
    {.name = "Pitch",
     .defaultValue = 0.5f,
     .bipolar = true,
     .menu = kPitchModes,
     .display = KvDisplay::Custom},
    {.name = "Width", .defaultValue = 0.5f, .initial = false},
    {.name = "Jitter", .defaultValue = 0.5f, .initial = false},
};
} // namespace

KvGrainChild::KvGrainChild(int32_t kind_, KvSystemInfo* context_, void* noteValues)
    : KvTableEffect(kind_, "Grain", kParameters, context_, noteValues)
{
    applyInitialValues();
    enterEffectList();
}

void KvGrainChild::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    // Semitones; "Stepped" shows whole semitones, truncated towards zero.
    float semitones = value * 24.0f - 12.0f;
    if (option == 0) semitones = float(kvTruncate(semitones));
    std::snprintf(out, size, "%3.2f", double(semitones));
}
