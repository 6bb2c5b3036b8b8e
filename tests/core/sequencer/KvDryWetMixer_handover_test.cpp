#include "core/sequencer/KvDryWetMixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// A UI thread turning the mix and law while the audio thread mixes: no torn gains
// (TSan), the output stays within what the laws allow, and the last request wins.
TEST(DryWetMixerThreads, SettersMeetTheAudioThread)
{
    KvDryWetMixer mixer;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> blocks{0};

    std::thread audio(
        [&]
        {
            std::vector<float> dl(64), dr(64), wl(64), wr(64);
            while (!stop.load())
            {
                std::fill(dl.begin(), dl.end(), 1.0f);
                std::fill(dr.begin(), dr.end(), 1.0f);
                std::fill(wl.begin(), wl.end(), 1.0f);
                std::fill(wr.begin(), wr.end(), 1.0f);
                mixer.process(dl.data(), dr.data(), wl.data(), wr.data(), 64);
                for (float v : dl)
                {
                    if (!(v >= 0.0f && v <= 2.0f)) bad.fetch_add(1);
                }
                blocks.fetch_add(1);
            }
        });

    for (int k = 0; k < 5000; ++k)
    {
        mixer.setMix(static_cast<float>(k % 11) / 10.0f);
        if (k % 13 == 0) mixer.setMode(k % 7);
        if (k % 97 == 0) mixer.setHoldDry(k % 2 == 0);
    }
    mixer.setHoldDry(false);
    mixer.setMode(0);
    mixer.setMix(0.5f);
    // Enough blocks for any pending request and its ramp to be applied.
    int before = blocks.load();
    while (blocks.load() < before + 4)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(mixer.mix, 0.5f);
    EXPECT_EQ(mixer.law, 0);
    EXPECT_EQ(mixer.currentGains[0], 0.5f);
    EXPECT_EQ(mixer.currentGains[3], 0.5f);
}
