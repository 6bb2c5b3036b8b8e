#include "effects/PtOverdrive.h"

namespace
{
constexpr const char* kBitModes[] = {"Normal", "High", "Low", "Clip", "Progressive"};
constexpr const char* kRateModes[] = {"Normal", "Dynamic", "Absurd", "Smooth"};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Drive", .defaultValue = 0.5f, .format = "%3.2f%%"},
    {.name = "Low", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Mid", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "High", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Bit Depth",
     .defaultValue = 0.0f,
     .menu = kBitModes,
     .format = "%3.2f%%",
     .avoid = 1.0f},
    {.name = "Sample Rate",
     .defaultValue = 0.0f,
     .menu = kRateModes,
     .format = "%3.2f%%",
     .avoid = 1.0f},
};
} // namespace

PtOverdrive::PtOverdrive(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Crush", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}
