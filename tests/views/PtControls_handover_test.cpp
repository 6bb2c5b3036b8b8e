// The audio thread writes the peaks and a unit's value while the UI thread's idle
// pass reads them through the product controls' bindings: no data race, and the
// meter and the knob show what was written last.
#include "views/PtFader.h"
#include "views/PtKnob.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PtControlsHandOver, MeterAndKnobFollowValuesWrittenByTheAudioThread)
{
    KvGuiHarness h;
    KvRelaxed<float> peak{0.0f};
    std::atomic<float> unitValue{0.0f};
    auto* meter = new PtLevelMeter(CRect(10, 10, 110, 14), nullptr, 1, h.frame.get());
    meter->source = &peak;
    h.frame->addView(meter);
    auto* knob = new PtKnob(CRect(10, 20, 98, 126), nullptr, 2, h.frame.get(), nullptr, 88, 127, 1);
    knob->valueBinding = &unitValue;
    knob->steps = 4;
    h.frame->addView(knob);

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                peak = float(i % 50) / 50.0f;
                unitValue.store(float(i % 10) / 10.0f, std::memory_order_relaxed);
            }
        });
    for (int t = 0; t < 200; ++t)
    {
        h.tick();
        EXPECT_LE(meter->level, 1.0f);
        EXPECT_LE(knob->getValue(), 0.9f);
    }
    stop = true;
    audio.join();

    peak = 0.5f;
    unitValue = 0.3f;
    meter->level = 0.0f;
    h.tick();
    EXPECT_EQ(meter->level, 0.5f);
    EXPECT_EQ(meter->drawnWidth, 50);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.3f);
}
