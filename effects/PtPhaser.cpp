#include "effects/PtPhaser.h"

#include "core/effect/KvNoteValue.h"
#include "effects/PtLfoRate.h"

namespace
{
constexpr const char* kPolarities[] = {"Normal", "Inverse"};
constexpr const char* kLfoShapes[] = {"Sine",   "Triangular", "Saw Up", "Saw Down",
                                      "Square", "4 Step",     "BodeUp", "Bode Down"};
constexpr const char* kRateModes[] = {"Sync", "Free"};
constexpr float kSpeedSteps[] = {20.0f, 0.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Frequency",
     .defaultValue = 0.5f,
     .format = "%4.1fHz",
     .scale = 4500.0f,
     .offset = 210.0f},
    {.name = "Feedback", .defaultValue = 0.7f, .menu = kPolarities},
    {.name = "Poles", .defaultValue = 0.5f, .format = "%3.0f", .scale = 12.0f, .offset = 3.0f},
    {.name = "LFO Amt", .defaultValue = 0.5f, .menu = kLfoShapes, .format = "%3.2f%%"},
    {.name = "LFO Speed",
     .defaultValue = 0.2f,
     .menu = kRateModes,
     .steps = kSpeedSteps,
     .display = KvDisplay::Custom},
    {.name = "Stereo", .defaultValue = 0.7f},
};

// The modulation list with "1/1" in place of "Off".
constexpr auto kSyncRows =
    kvNoteRows<20>({1, 18, 9, 2, 19, 10, 3, 20, 11, 4, 21, 12, 5, 22, 13, 6, 23, 14, 7, 24});
constexpr KvNoteValueList phaserSyncRows = kvNoteList(kSyncRows);
} // namespace

PtPhaser::PtPhaser(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Phaser", kParameters, context_)
{
    applyInitialValues();
    enterEffectList();
}

void PtPhaser::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    ptFormatLfoRate(phaserSyncRows, option, value, *context, out, size);
}
