// The value magnet and the knob that consults it: an upward move that crosses a point
// stops on it, any other move passes; the knob's drag and wheel snap through it, and a
// press offers an undo record to the frame's recorder when the knob asks for one.
#include "gui/KvFrame.h"
#include "gui/KvKnob.h"
#include "gui/KvValueMagnet.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
class Listener : public CControlListener
{
public:
    void valueChanged(CControl*) override {}
};

class Recorder : public KvUndoRecorder
{
public:
    void offerUndoRecord(KvControl* control, int32_t kind) override
    {
        offers.emplace_back(control, kind);
    }
    std::vector<std::pair<KvControl*, int32_t>> offers;
};
} // namespace

TEST(KvValueMagnet, SnapsOnlyAnUpwardCrossing)
{
    const KvValueMagnet m;
    struct Case
    {
        float from, to, expected;
    };
    for (const Case c : {
             Case{0.45f, 0.55f, 0.5f},  // up across the middle
             Case{0.2f, 0.8f, 0.25f},   // the first point on the way
             Case{0.55f, 0.45f, 0.45f}, // down passes
             Case{0.5f, 0.6f, 0.6f},    // resting on a point leaves it upward
             Case{0.5f, 0.4f, 0.4f},    // and downward
             Case{0.3f, 0.5f, 0.5f},    // landing exactly on a point is no crossing
             Case{0.76f, 0.9f, 0.9f},   // above every point
             Case{0.1f, 0.1f, 0.1f},
         })
        EXPECT_FLOAT_EQ(m.snap(c.from, c.to), c.expected) << c.from << " -> " << c.to;
}

TEST(KvValueMagnet, KnobsSnapTheirDragsAndWheelStepsThroughTheirMagnet)
{
    KvGuiHarness h(400, 300);
    Listener listener;
    auto* plain =
        new KvKnob(CRect(10, 10, 50, 50), &listener, 1, h.frame.get(), nullptr, 40, 15, 1);
    h.frame->addView(plain);
    struct Case
    {
        KvKnob* knob;
        bool withMagnet;
        float from;
        int dy;      // drag, pixels (negative: up)
        float wheel; // wheel distance, 0: none
        float expected;
    };
    // 0.01 per pixel, wheel 0.0175.
    const Case cases[] = {
        {plain, true, 0.45f, -10, 0.0f, 0.5f},           {plain, false, 0.45f, -10, 0.0f, 0.55f},
        {plain, true, 0.55f, 10, 0.0f, 0.45f},           {plain, true, 0.49f, 0, 1.0f, 0.5f},
        {plain, false, 0.49f, 0, 1.0f, 0.49f + 0.0175f}, {plain, true, 0.74f, 0, 1.0f, 0.75f},
        {plain, true, 0.76f, 0, -1.0f, 0.76f - 0.0175f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.knob->getTag() << " " << c.from << " " << c.dy << " " << c.wheel);
        if (c.withMagnet)
            c.knob->magnet = std::make_unique<KvValueMagnet>();
        else
            c.knob->magnet.reset();
        c.knob->setValue(c.from);
        const CRect r = c.knob->getViewSize();
        CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (c.wheel != 0.0f)
            c.knob->onWheel(at, c.wheel, 0);
        else
        {
            ASSERT_EQ(c.knob->onMouseDown(at, kLButton, 0), kMouseHandled);
            CPoint to(at.x, at.y + c.dy);
            c.knob->onMouseMoved(to, kLButton, 0);
            c.knob->onMouseUp(to, kLButton, 0);
        }
        EXPECT_NEAR(c.knob->getValue(), c.expected, 1e-5f);
    }
    // Shift drags finely and passes the magnet.
    plain->magnet = std::make_unique<KvValueMagnet>();
    plain->setValue(0.499f);
    CPoint at(30, 30), to(30, 26);
    plain->onMouseDown(at, kLButton, 0);
    plain->onMouseMoved(to, kLButton | kShift, 0);
    plain->onMouseUp(to, kLButton, 0);
    EXPECT_NEAR(plain->getValue(), 0.499f + 4 * 0.0005f, 1e-6f);
    // The knob owns its magnet: replacing one frees the other (checked under ASan).
    plain->magnet = std::make_unique<KvValueMagnet>();
}

TEST(KvValueMagnet, APressOffersItsUndoRecordOnlyWhenAskedAndARecorderListens)
{
    KvGuiHarness h(400, 300);
    Listener listener;
    auto* knob = new KvKnob(CRect(10, 10, 50, 50), &listener, 1, h.frame.get(), nullptr, 40, 15, 1);
    h.frame->addView(knob);
    Recorder recorder;
    struct Case
    {
        KvKnob* knob;
        int32_t kind;
        bool recorderInstalled;
        int32_t buttons;
        bool offered;
    };
    const Case cases[] = {
        {knob, 0, true, kLButton, false},           // nothing asked
        {knob, 1, false, kLButton, false},          // nobody listens (the product)
        {knob, 1, true, kLButton, true},            // a drag's press
        {knob, 2, true, kLButton | kControl, true}, // a reset's press
        {knob, 1, true, kLButton | kDoubleClick, true},
        {knob, 1, true, kRButton, true}, // no menu: the right button drags
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.knob->getTag() << " " << c.kind << " " << c.buttons);
        recorder.offers.clear();
        h.frame->undoRecorder = c.recorderInstalled ? &recorder : nullptr;
        c.knob->undoRecordKind = c.kind;
        const CRect r = c.knob->getViewSize();
        CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        c.knob->onMouseDown(at, c.buttons, 0);
        c.knob->onMouseUp(at, c.buttons, 0);
        ASSERT_EQ(recorder.offers.size(), c.offered ? 1u : 0u);
        if (c.offered)
        {
            EXPECT_EQ(recorder.offers[0].first, c.knob);
            EXPECT_EQ(recorder.offers[0].second, c.kind);
        }
    }
    // A press outside the knob offers nothing.
    recorder.offers.clear();
    h.frame->undoRecorder = &recorder;
    CPoint away(300, 200);
    knob->onMouseDown(away, kLButton, 0);
    EXPECT_TRUE(recorder.offers.empty());
    h.frame->undoRecorder = nullptr;
}
