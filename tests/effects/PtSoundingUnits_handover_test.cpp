// Effect presets loaded into playing Spectrum, Tonalizer, Reverb and Level zones from another
// thread while the audio thread plays them: the units' setters only store, the audio
// side works out what follows from the values. Runs under ThreadSanitizer in CI.
#include "core/client/KvUniClient.h"
#include "core/effect/KvEffect.h"
#include "core/sequencer/PtPatternEngine.h"

#include "core/edit/PtGuiHelper.h"
#include "core/presets/KvPresets.h"
#include "support/KvAudioThread.h"
#include "support/KvContentFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <vector>

TEST(SoundingUnitsHandOver, EffectPresetsLoadIntoPlayingZones)
{
    KvContentFolder folder;
    folder.host.logCalls = false;
    folder.host.timeInfo.flags = timeInfoPlaying;
    folder.host.timeInfo.tempo = 120.0;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    client->setSampleRate(48000.0f);
    client->setBlockSize(128);
    client->resume();
    PtPatternEngine& engine = *client->patternEngine;

    // Two presets per lane, from the same zone with different values and menus.
    constexpr int kLanes = 4;
    std::vector<std::string> presets[kLanes];
    PtZone* zones[kLanes] = {};
    const int lanes[kLanes] = {5, 6, 12, 13};
    for (int k = 0; k < kLanes; ++k)
    {
        const int lane = lanes[k];
        engine.laneOn[lane] = 1.0f;
        PtZone* zone = engine.rows[0][lane].findOrCreateZone(0);
        ASSERT_NE(zone, nullptr);
        zone->end = 31;
        zones[k] = zone;
        client->editContext->selectedLane = lane;
        client->editContext->selectedZone = zone;
        const std::string dir = client->presets->effectPresetFolder(lane);
        std::filesystem::create_directories(dir);
        for (int variant = 0; variant < 2; ++variant)
        {
            for (int j = 0; j < 8; ++j)
                zone->params[j].value =
                    variant == 0 ? 0.2f + 0.1f * float(j) : 0.9f - 0.1f * float(j);
            for (int j = 0; j < 7; ++j)
                zone->options[j] = uint8_t(variant);
            const std::string path = dir + "v" + std::to_string(variant) + ".kves";
            ASSERT_EQ(client->presets->saveEffectPreset(lane, path), "v" + std::to_string(variant));
            presets[k].push_back(path);
        }
    }

    std::atomic<bool> finite{true};
    KvAudioThread audio(
        [&](int n)
        {
            std::vector<float> inL(128), inR(128), outL(128), outR(128);
            for (std::size_t i = 0; i < 128; ++i)
                inL[i] = inR[i] = 0.5f * std::sin(0.03f * float(i + std::size_t(n) * 128));
            folder.host.timeInfo.ppqPos = double(n) * 128.0 / 24000.0;
            float* inputs[2] = {inL.data(), inR.data()};
            float* outputs[2] = {outL.data(), outR.data()};
            client->processReplacing(inputs, outputs, 128);
            for (std::size_t i = 0; i < 128; ++i)
                if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) finite = false;
        });
    while (audio.blockCount() < 20)
        std::this_thread::yield();
    for (int round = 0; round < 200; ++round)
        for (int k = 0; k < kLanes; ++k)
        {
            client->editContext->selectedLane = lanes[k];
            client->editContext->selectedZone = zones[k];
            const std::string& path = presets[k][std::size_t(round % 2)];
            ASSERT_EQ(client->presets->loadEffectPreset(lanes[k], path),
                      "v" + std::to_string(round % 2));
        }
    const int blocks = audio.blockCount();
    while (audio.blockCount() < blocks + 20)
        std::this_thread::yield();
    audio.stop();
    EXPECT_TRUE(finite.load());
    // The last preset reached the units.
    EXPECT_FLOAT_EQ(engine.laneEffects[6]->value(0), 0.9f);
    EXPECT_FLOAT_EQ(engine.laneEffects[12]->value(2), 0.7f);
    EXPECT_EQ(engine.laneEffects[6]->getOption(1), 1);
    EXPECT_EQ(engine.laneEffects[13]->getOption(3), 1);
    EXPECT_EQ(engine.laneEffects[5]->getOption(3), 1);
}
