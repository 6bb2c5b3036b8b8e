#include "effects/PtSpectralDelay.h"

#include "core/effect/KvSystemInfo.h"

#include <cstdio>

namespace
{
constexpr const char* kLayouts[] = {"Normal",   "Synced 1", "Synced 2",
                                    "Synced 3", "Narrow 1", "Narrow 2"};
constexpr const char* kResetModes[] = {"No Reset", "Reset"};
constexpr const char* kShapes[] = {"Regular",   "Inverse Mix", "Upward",      "Single Freq",
                                   "Center Up", "Center Down", "Narrow Down", "Narrow Up"};
constexpr const char* kHarmonics[] = {"Off", "2nd", "3rd"};
constexpr const char* kPanPatterns[] = {"Pan", "Pan 2", "Pan 3"};
constexpr float kBandSteps[] = {31.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Delay", .defaultValue = 0.3f, .menu = kLayouts, .display = KvDisplay::Custom},
    {.name = "Diffusion",
     .defaultValue = 0.5f,
     .bipolar = true,
     .display = KvDisplay::Centred,
     .keepsChoice = true},
    {.name = "Input", .defaultValue = 0.5f, .menu = kResetModes},
    {.name = "Frequency", .defaultValue = 0.5f, .menu = kShapes},
    {.name = "Resonance", .defaultValue = 0.5f},
    {.name = "Bands",
     .defaultValue = 0.6f,
     .menu = kHarmonics,
     .steps = kBandSteps,
     .display = KvDisplay::Custom},
    {.name = "Pan", .defaultValue = 0.0f, .menu = kPanPatterns},
};
} // namespace

PtSpectralDelay::PtSpectralDelay(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Spectrum", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}

void PtSpectralDelay::formatCustom(int32_t index, int32_t option, float v, char* out,
                                   std::size_t size)
{
    if (index == 5)
    {
        // The display rounds; the band count itself truncates.
        std::snprintf(out, size, "%lld", static_cast<long long>(kvTruncate(30.0f * v + 0.5f)) + 2);
        return;
    }
    // Table index = MIDI note + 36.
    const KvSystemInfo& host = *context;
    switch (option)
    {
    case 0:
        std::snprintf(out, size, "%3.2f Hz",
                      double(host.noteFrequency(float(kvTruncate(60.0f * v + 25.0f)) + 36.0f)));
        break;
    case 1:
        std::snprintf(out, size, "%d", int(kvTruncate(7.5f * v + 1.0f)));
        break;
    case 2:
        std::snprintf(out, size, "%d", int(kvTruncate(15.5f * v + 1.0f)));
        break;
    case 3:
        std::snprintf(out, size, "%d", int(kvTruncate(31.5f * v + 1.0f)));
        break;
    case 4:
        std::snprintf(out, size, "%3.2f Hz", double(host.noteFrequency(72.0f * v + 24.0f)));
        break;
    case 5:
        std::snprintf(out, size, "%3.2f Hz",
                      double(host.noteFrequency(float(kvTruncate(60.0f * v + 36.0f)) + 36.0f)));
        break;
    default:
        break;
    }
}
