// The passive strips: the highlight follows the pointer, the colour stripe shows the
// lane colours in effect order once told, the mover keeps its container inside the
// frame and never left of or above 0.
#include "views/PtStrips.h"

#include "core/edit/PtGuiHelper.h"
#include "gui/KvViewContainer.h"

#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"
#include "support/PtControlTestSupport.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

// Puts a strip into a harness frame, gives it pointer input or engine data, and compares drawn
// pixels or the resulting rectangle with known values. The highlight and the mover are driven
// through the harness's pointer calls. The colour stripe instead takes the engine's lane order and
// the helper's lane colours, and has to be told when the order changes. Drawing goes into a fresh
// black context for each reading, so a strip that paints nothing fails the colour checks.
TEST(PtSimpleHighlight, LightsWhileThePointerIsOverIt)
{
    KvGuiHarness h;
    auto* hl = new PtSimpleHighlight(CRect(10, 10, 110, 40), nullptr, 1, h.frame.get());
    h.frame->addView(hl);
    // The first colour, red, is the unlit look and the second, green, the lit one. The frame
    // height of 30 matches the strip's own, 40 - 10.
    CBitmap* rows = kvFlatFrames(4, 30, {CColor{255, 0, 0, 255}, CColor{0, 255, 0, 255}});
    hl->leftCap = hl->middle = hl->rightCap = rows;
    struct Step
    {
        int32_t x, y;
        uint8_t lit;
        uint32_t colour;
    };
    // The last step sits exactly on the right and bottom edges (110, 40), which still count as
    // inside.
    for (const Step& s : {Step{50, 25, 1, 0xFF00FF00u}, Step{200, 200, 0, 0xFFFF0000u},
                          Step{110, 40, 1, 0xFF00FF00u}})
    {
        h.move(s.x, s.y);
        h.tick();
        EXPECT_EQ(hl->lit, s.lit) << s.x;
        COffscreenContext out(400, 300, kBlackCColor);
        hl->draw(&out);
        EXPECT_EQ(out.pixel(60, 25), s.colour) << s.x;
    }
    hl->tracking = 0;
    h.move(50, 25);
    h.tick();
    EXPECT_EQ(hl->lit, 1) << "kept while not tracking";
    rows->forget();
}

TEST(PtColorStripe, ShowsTheLaneColoursInEffectOrderOnceUpdated)
{
    KvTempHome home;
    KvGuiHarness h;
    PtEngineFixture fixture(nullptr);
    PtGuiHelper context;
    context.engine = fixture.engine.get();
    // Red alone tells the lanes apart: lane 3 gives 30, so its pixel reads 0xFF1E00C8. The
    // largest, 130 for lane 13, still fits a byte.
    for (int lane = 0; lane < 14; ++lane)
        context.setLaneColour(lane, PtColour{uint8_t(10 * lane), 0, 200, 255});
    // 210 px wide for 14 lanes, so a cell is 15 px wide and cell i starts at x = 20 + 15 * i.
    auto* stripe = new PtColorStripe(CRect(20, 20, 230, 24), nullptr, 1, h.frame.get(), &context);
    h.frame->addView(stripe);
    auto cellColour = [&](int i)
    {
        COffscreenContext out(400, 300, kBlackCColor);
        stripe->draw(&out);
        // Every pixel of cell i has the same colour.
        const uint32_t c = out.pixel(20 + 15 * i, 20);
        for (int32_t x = 20 + 15 * i; x < 35 + 15 * i; ++x)
            for (int32_t y = 20; y < 24; ++y)
                EXPECT_EQ(out.pixel(x, y), c) << i;
        return c;
    };
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(cellColour(i), 0xFF0000C8u | uint32_t(10 * i) << 16) << i;
    // Reversed order: the old picture until updateColors.
    for (int i = 0; i < 14; ++i)
        fixture.engine->order[i] = 13 - i;
    // Lane 0 has no red. Had the new order been picked up already, cell 0 would show lane 13 and
    // read 0xFF8200C8.
    EXPECT_EQ(cellColour(0), 0xFF0000C8u);
    stripe->updateColors();
    EXPECT_TRUE(stripe->isDirty());
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(cellColour(i), 0xFF0000C8u | uint32_t(10 * (13 - i)) << 16) << i;
}

TEST(KvContainerMover, DragsItsContainerInsideTheFrame)
{
    KvGuiHarness h(800, 600);
    auto* browser = new KvViewContainer(CRect(100, 100, 400, 300), nullptr, 1, h.frame.get());
    h.frame->addView(browser);
    auto* mover = new KvContainerMover(CRect(0, 0, 200, 100), nullptr, 6, h.frame.get());
    // The mover covers the container's top left 200 x 100 px, so the press at (150, 150) lands on
    // it.
    browser->addChild(mover, 0, 0);
    mover->container = browser;
    struct Case
    {
        // 0 leaves the frame's bottom edge as the limit, as the third case shows by stopping at
        // 600.
        int32_t toX, toY, bottomLimit;
        CRect expected;
    };
    // Grabbed at (150, 150): 50 px into the container each way.
    for (const Case& c :
         {Case{250, 250, 0, CRect(200, 200, 500, 400)},
          Case{900, 150, 0, CRect(500, 100, 800, 300)},
          Case{150, 900, 0, CRect(100, 400, 400, 600)}, Case{-200, -300, 0, CRect(0, 0, 300, 200)},
          Case{150, 500, 450, CRect(100, 250, 400, 450)}})
    {
        // Back to the start position, because the previous case has moved the container and the
        // grab offset must be 50 px again.
        browser->setViewSizeWithMargins(CRect(100, 100, 400, 300));
        mover->bottomLimit = c.bottomLimit;
        ASSERT_EQ(h.press(150, 150), kMouseHandled);
        h.move(c.toX, c.toY, kLButton);
        h.release(c.toX, c.toY);
        // At (900, 150) the left edge would be 850, but 800 - 300 allows only 500. With a bottom
        // limit of 450 the top stops at 450 - 200 = 250.
        EXPECT_EQ(browser->getViewSize(), c.expected) << c.toX << "," << c.toY;
        EXPECT_EQ(mover->dragging, 0);
    }
    // A container wider than the frame stays at 0, its size kept.
    browser->setViewSizeWithMargins(CRect(0, 0, 900, 200));
    ASSERT_EQ(h.press(50, 50), kMouseHandled);
    h.move(400, 60, kLButton);
    h.release(400, 60);
    EXPECT_EQ(browser->getViewSize(), CRect(0, 10, 900, 210));
}
