// A model value written by another thread while the UI thread's idle pass reads it
// through bindings: no data race, and the knob and the condition follow the value.
#include "gui/KvCondition.h"
#include "gui/KvKnob.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(KvBindingHandOver, KnobAndConditionFollowAValueWrittenElsewhere)
{
    KvGuiHarness h;
    auto* knob = new KvKnob(CRect(10, 10, 50, 50), nullptr, 1, h.frame.get(), nullptr, 40, 15, 1);
    h.frame->addView(knob);
    KvRelaxed<float> peak{0.0f};
    knob->valueBinding = &peak;
    KvFloatChangedCondition changed(&peak, 0.0f);

    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
                peak = float(i % 100) / 100.0f;
        });
    int seen = 0;
    for (int t = 0; t < 200; ++t)
    {
        h.tick();
        seen += changed.check() ? 1 : 0;
        const float v = knob->getValue();
        EXPECT_TRUE(v >= 0.0f && v <= 0.99f) << v;
    }
    stop = true;
    writer.join();

    peak = 0.625f;
    h.tick();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.625f);
    EXPECT_TRUE(changed.check());
    EXPECT_GT(seen, 0);
}
