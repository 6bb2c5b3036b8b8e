#pragma once
// Effect presets loaded into playing zones from the test's thread while KvAudioThread plays
// them: two presets per lane, saved from the same zone with different values and options,
// then loaded in turn many times. A hand-over test sets the options its units care about
// and checks that the last preset reached the units.
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "support/KvAudioThread.h"
#include "support/KvContentFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class PtPresetHandOver
{
public:
    /// Sets a zone's options for preset `variant` (0 or 1).
    using SetOptions = std::function<void(PtZone& zone, int variant)>;

    PtPresetHandOver()
    {
        folder.host.logCalls = false;
        folder.host.timeInfo.flags = timeInfoPlaying;
        folder.host.timeInfo.tempo = 120.0;
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        client->setSampleRate(48000.0f);
        client->setBlockSize(128);
        client->resume();
    }

    PtPatternEngine& engine() { return *client->patternEngine; }

    /// Call under ASSERT_NO_FATAL_FAILURE. Values 0..valueCount-1 differ between the presets.
    void savePresets(std::vector<int> presetLanes, int valueCount, const SetOptions& setOptions)
    {
        lanes = std::move(presetLanes);
        for (const int lane : lanes)
        {
            engine().laneOn[lane] = 1.0f;
            PtZone* zone = engine().rows[0][lane].findOrCreateZone(0);
            ASSERT_NE(zone, nullptr);
            zone->end = 31;
            zones.push_back(zone);
            select(lane, zone);
            const std::string dir = client->presets->effectPresetFolder(lane);
            std::filesystem::create_directories(dir);
            presets.emplace_back();
            for (int variant = 0; variant < 2; ++variant)
            {
                for (int j = 0; j < valueCount; ++j)
                    zone->params[j].value =
                        variant == 0 ? 0.2f + 0.1f * float(j) : 0.9f - 0.1f * float(j);
                setOptions(*zone, variant);
                const std::string path = dir + "v" + std::to_string(variant) + ".kves";
                ASSERT_EQ(client->presets->saveEffectPreset(lane, path),
                          "v" + std::to_string(variant));
                presets.back().push_back(path);
            }
        }
    }

    /// Call under ASSERT_NO_FATAL_FAILURE. Ends with the second preset loaded everywhere.
    void loadWhilePlaying()
    {
        KvAudioThread audio([this](int n) { playBlock(n); });
        while (audio.blockCount() < 20)
            std::this_thread::yield();
        for (int round = 0; round < 200; ++round)
            for (std::size_t k = 0; k < lanes.size(); ++k)
            {
                select(lanes[k], zones[k]);
                const std::string& path = presets[k][std::size_t(round % 2)];
                ASSERT_EQ(client->presets->loadEffectPreset(lanes[k], path),
                          "v" + std::to_string(round % 2));
            }
        const int blocks = audio.blockCount();
        while (audio.blockCount() < blocks + 20)
            std::this_thread::yield();
        audio.stop();
    }

    bool outputStayedFinite() const { return finite.load(); }

private:
    void select(int lane, PtZone* zone)
    {
        client->editContext->selectedLane = lane;
        client->editContext->selectedZone = zone;
    }

    void playBlock(int n)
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
    }

    KvContentFolder folder;
    std::unique_ptr<KvUniClient> client;
    std::vector<int> lanes;
    std::vector<PtZone*> zones;
    std::vector<std::vector<std::string>> presets;
    std::atomic<bool> finite{true};
};
