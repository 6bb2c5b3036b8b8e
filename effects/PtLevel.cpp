#include "effects/PtLevel.h"

namespace
{
constexpr const char* kLimiterSpeeds[] = {"Fast", "Normal", "Slow"};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Volume", .defaultValue = 1.0f, .avoid = 0.0f},
    {.name = "Pan", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Balance},
    {.name = "Gain", .defaultValue = 0.0f, .format = "%3.1f db", .scale = 12.0f},
    {.name = "Limiter",
     .defaultValue = 0.0f,
     .menu = kLimiterSpeeds,
     .format = "%3.1f db",
     .scale = -12.0f},
    {.name = "Stereo", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
};
} // namespace

PtLevel::PtLevel(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Level", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}
