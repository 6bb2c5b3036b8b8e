// The pattern keyboard: which key a click takes, what reaches the host, which frame
// each key shows, and the content marks after loads and zone edits.

#include "PtGridRowsScene.h"

#include "gui/KvOptionMenu.h"
#include "views/KvPatternControl.h"
#include "views/KvProductArt.h"

#include "support/PtControlTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The keyboard sits away from the frame's origin, so control and frame coordinates differ by 100
// in both directions.
constexpr int32_t left = 100;
constexpr int32_t top = 100;

// Frame k of every key in its own colour, so a pixel tells which frame is drawn.
std::vector<CColor> frameColours(uint8_t base)
{
    std::vector<CColor> colours;
    // With k up to 7 and a base of 10 or 15, red stays at or below 155 and blue at or above 60, so
    // no channel wraps.
    for (uint8_t k = 0; k < 8; ++k)
        colours.push_back(CColor{uint8_t(base + 20 * k), 40, uint8_t(200 - 20 * k), 255});
    return colours;
}

// A keyboard of 12 keys with flat coloured shapes in place of the art. The scene holds the
// bitmaps, and the control gets plain pointers to them, so they have to live as long as the
// control.
struct KeyboardScene : PtGridRowsScene
{
    KeyboardScene()
    {
        keys = new KvPatternControl(CRect(left, top, left + 332, top + 48), &listener, 3,
                                    harness.frame.get(), 12, context);
        CBitmap* shapes[6];
        for (int i = 0; i < 5; ++i)
            shapes[i] = owned.emplace_back(kvFlatFrames(44, 48, frameColours(10))).get();
        // The last slot is the black key, smaller than the five white shapes. Its base of 15
        // instead of 10 lets a pixel tell the two kinds apart.
        shapes[5] = owned.emplace_back(kvFlatFrames(36, 24, frameColours(15))).get();
        keys->setKeyShapes(shapes);
        harness.frame->addView(keys);
        harness.tick();
    }
    // The frame belongs to the base scene and would otherwise be destroyed after owned, leaving
    // the keyboard with pointers to released bitmaps.
    ~KeyboardScene() { harness.frame.reset(); }
    struct Forget
    {
        // Bitmaps are reference counted, so the holder gives up its reference and does not delete
        // the object.
        void operator()(CBitmap* b) const { b->forget(); }
    };
    std::vector<std::unique_ptr<CBitmap, Forget>> owned;
    KvPatternControl* keys = nullptr;
};
} // namespace

// White keys are 44 wide with 4 pixels between them, so x 44 is still key 0 and x 45 already key
// 2. Black keys win down to y 24, edge included: (30, 10) is key 1, but (30, 30) is key 0 beneath
// it. The control's far corner (332, 48) still hits key 11, and one pixel outside gives -1.
TEST(KvPatternControlKeys, BlackKeysWinAndGapsGoToTheRightKey)
{
    KeyboardScene s;
    const struct
    {
        int32_t x, y; // control coordinates
        int32_t key;
    } cases[] = {
        {46, 30, 2},  {30, 10, 1},   {30, 30, 0},   {0, 0, 0},     {44, 47, 0},
        {45, 47, 2},  {64, 24, 1},   {65, 10, 2},   {100, 10, 3},  {120, 40, 4},
        {141, 5, 5},  {180, 10, 6},  {230, 40, 7},  {240, 10, 8},  {250, 40, 9},
        {270, 5, 10}, {300, 40, 11}, {332, 48, 11}, {333, 10, -1}, {-1, 10, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.keys->keyAt(CPoint(left + c.x, top + c.y)), c.key) << c.x << "," << c.y;
}

TEST(KvPatternControlKeys, EveryKeyValueSelectsItsPattern)
{
    KeyboardScene s;
    for (int k = 0; k < 12; ++k)
    {
        // The key's value must equal the host's value for that pattern exactly, since both travel
        // as the same parameter.
        EXPECT_EQ(KvPatternControl::keyValue(k), PtPatternEngine::patternHostValue(k)) << k;
        s.client->setParameter(PtPatternEngine::patternParameter, KvPatternControl::keyValue(k));
        EXPECT_EQ(s.engine->currentPattern, k);
    }
}

TEST(KvPatternControlKeys, ClickOnAKeyIsOneHostGestureAndPlaysThePattern)
{
    KeyboardScene s;
    s.host.logCalls = true;
    const CRect key2 = s.keys->drawnRect(2);
    s.harness.press(key2.left + 10, top + 40);
    s.harness.release(key2.left + 10, top + 40);
    std::vector<int32_t> opcodes;
    for (const auto& call : s.host.calls())
        if (call.index == PtPatternEngine::patternParameter &&
            (call.opcode == hostOpBeginEdit || call.opcode == hostOpEndEdit ||
             call.opcode == hostOpAutomate))
            opcodes.push_back(call.opcode);
    // Press and release each send a value, and the begin and end calls enclose both, so the host
    // sees one edit.
    EXPECT_EQ(opcodes, (std::vector<int32_t>{hostOpBeginEdit, hostOpAutomate, hostOpAutomate,
                                             hostOpEndEdit}));
    for (const auto& call : s.host.callsOf(hostOpAutomate))
        EXPECT_EQ(call.opt, PtPatternEngine::patternHostValue(2));
    EXPECT_EQ(s.engine->currentPattern, 2);
}

// The slide passes keys 0, 2, 2, 4 and 5 and then leaves the keyboard. A move that stays on the
// same key sends its value again, and the release at 160 sends key 5 once more.
TEST(KvPatternControlKeys, SlideSendsEveryMoveInsideOneGesture)
{
    KeyboardScene s;
    s.host.logCalls = true;
    const int32_t y = top + 40;
    s.harness.press(left + 20, y);
    for (int32_t x : {left + 20, left + 60, left + 60, left + 110, left + 160, left + 500})
        s.harness.move(x, y, kLButton);
    s.harness.release(left + 160, y);
    std::vector<float> values;
    for (const auto& call : s.host.callsOf(hostOpAutomate))
        if (call.index == PtPatternEngine::patternParameter) values.push_back(call.opt);
    const float v0 = KvPatternControl::keyValue(0), v2 = KvPatternControl::keyValue(2),
                v4 = KvPatternControl::keyValue(4), v5 = KvPatternControl::keyValue(5);
    // Press, five moves inside (the one outside sends nothing), the release.
    EXPECT_EQ(values, (std::vector<float>{v0, v0, v2, v2, v4, v5, v5}));
    EXPECT_EQ(s.host.count(hostOpBeginEdit), 1);
    EXPECT_EQ(s.host.count(hostOpEndEdit), 1);
    EXPECT_EQ(s.engine->currentPattern, 5);
}

TEST(KvPatternControlKeys, CancelEndsOnlyAGestureAPressBegan)
{
    KeyboardScene s;
    // No press came before, so this cancel must not send an end the host never saw begin.
    s.keys->onMouseCancel(0);
    EXPECT_EQ(s.host.count(hostOpEndEdit), 0);
    s.harness.press(left + 20, top + 40);
    s.keys->onMouseCancel(0);
    // The first cancel closed the gesture, so the second must send nothing.
    s.keys->onMouseCancel(0);
    EXPECT_EQ(s.host.count(hostOpBeginEdit), 1);
    EXPECT_EQ(s.host.count(hostOpEndEdit), 1);
}

// A key's frame is its state, 0 plain, 1 hovered or 2 current, plus 4 when its pattern holds a
// zone. Key 3 is hovered with content, giving 5, and key 4 is current with content, giving 6.
TEST(KvPatternControlLook, FramesShowHoverCurrentAndContent)
{
    KeyboardScene s;
    s.engine->rows[3][5].findOrCreateZone(4);
    s.engine->rows[4][0].findOrCreateZone(0);
    // The zones were put straight into the engine, so the keyboard has to be told before its
    // content marks change.
    s.context->inform(PtGuiHelper::ZoneLayoutChanged);
    s.client->setParameter(PtPatternEngine::patternParameter, KvPatternControl::keyValue(4));
    s.harness.move(left + 100, top + 10); // over key 3 (black)
    s.harness.tick();
    const struct
    {
        int32_t key;
        int32_t frame;
    } cases[] = {{0, 0}, {1, 0}, {3, 1 + 4}, {4, 2 + 4}, {11, 0}};
    auto& image = s.harness.render();
    s.harness.writePng("pattern-keyboard.png");
    for (const auto& c : cases)
    {
        EXPECT_EQ(s.keys->keyFrame(c.key), c.frame) << c.key;
        const CRect r = s.keys->drawnRect(c.key);
        const uint8_t base = r.height() == 48 ? 10 : 15;
        // For key 4, a white key on frame 6, this gives red 10 + 120 = 130 and blue 200 - 120 =
        // 80.
        const CColor want{uint8_t(base + 20 * c.frame), 40, uint8_t(200 - 20 * c.frame), 255};
        // Black keys are probed in the gap between the white keys' rects.
        const int32_t x = r.height() == 48 ? r.left + 20 : r.left + 18;
        EXPECT_EQ(image.pixel(x, r.bottom - 3), kvArgb(want)) << c.key;
    }
    // Hovering the current pattern's key does not add the hover frame.
    s.harness.move(left + 120, top + 40);
    s.harness.tick();
    EXPECT_EQ(s.keys->keyFrame(4), 2 + 4);
    // x 600 is beyond the 332-pixel keyboard, so the hover has to be dropped.
    s.harness.move(left + 600, top + 40);
    s.harness.tick();
    EXPECT_EQ(s.keys->getHoverKey(), -1);
}

TEST(KvPatternControlLook, ContentMarksFollowLoadsAndZoneLayout)
{
    KeyboardScene s;
    // Saved before a zone exists, so that loading it later must clear the mark.
    const auto empty = s.state();
    s.engine->rows[7][2].findOrCreateZone(1);
    // The mark is a stored result: editing the engine alone leaves it unchanged until the layout
    // message arrives.
    EXPECT_FALSE(s.keys->patternHasContent(7));
    s.context->inform(PtGuiHelper::ZoneLayoutChanged);
    EXPECT_TRUE(s.keys->patternHasContent(7));

    // A state load is noticed through the load counter on the next idle pass.
    const auto withZone = s.state();
    ASSERT_TRUE(kvstate::applyWords(*s.client, empty, true));
    s.harness.tick();
    EXPECT_FALSE(s.keys->patternHasContent(7));
    ASSERT_TRUE(kvstate::applyWords(*s.client, withZone, true));
    s.harness.tick();
    EXPECT_TRUE(s.keys->patternHasContent(7));
}

TEST(KvPatternControlKeys, RightClickOpensTheMenuForTheKey)
{
    KeyboardScene s;
    auto* menu = new KvOptionMenu(CRect(0, 0, 1, 1), nullptr, 1008, s.harness.frame.get(), "", 0);
    std::vector<std::string> entries{"Midi Learn", "Clear Midi"};
    menu->addEntries(entries);
    s.harness.frame->addView(menu);
    s.keys->setContextMenu(menu);
    EXPECT_EQ(s.harness.press(left + 250, top + 40, kRButton), kMouseHandledNoMore);
    // The tag is the key under the pointer: x 250 at y 40 is key 9. The right click must not open
    // a host edit.
    EXPECT_EQ(menu->getContextTag(), 9);
    EXPECT_EQ(s.host.count(hostOpBeginEdit), 0);
}

TEST(KvPatternControlLook, ProductArtLightsTheCurrentKey)
{
    PtGridRowsScene s;
    kvRegisterProductArt();
    auto* keys = new KvPatternControl(CRect(left, top, left + 332, top + 48), nullptr, 3,
                                      s.harness.frame.get(), 12, s.context);
    CBitmap* shapes[6];
    // Same slot order as in the scene above: five white shapes, then the black one.
    const int32_t ids[6] = {1115, 1116, 1117, 1118, 1119, 1114};
    for (int i = 0; i < 6; ++i)
        shapes[i] = new CBitmap(ids[i]);
    keys->setKeyShapes(shapes);
    s.harness.frame->addView(keys);
    s.engine->rows[9][1].findOrCreateZone(3);
    s.context->inform(PtGuiHelper::ZoneLayoutChanged);
    s.client->setParameter(PtPatternEngine::patternParameter, KvPatternControl::keyValue(2));
    s.harness.tick();
    auto& image = s.harness.render();
    s.harness.writePng("pattern-keyboard-art.png");
    // Keys 2, 7 and 9 share one shape: lit (current), plain, and marked (content).
    const CRect k2 = keys->drawnRect(2), k7 = keys->drawnRect(7), k9 = keys->drawnRect(9);
    // Key 7 serves as the plain reference. As the three keys share a shape, pixels at the same
    // offset can be compared directly, and a difference comes from the frame drawn.
    int lit = 0, marked = 0;
    for (int32_t dy = 0; dy < 48; ++dy)
        for (int32_t dx = 0; dx < 44; ++dx)
        {
            const uint32_t plain = image.pixel(k7.left + dx, k7.top + dy);
            lit += image.pixel(k2.left + dx, k2.top + dy) != plain;
            marked += image.pixel(k9.left + dx, k9.top + dy) != plain;
        }
    EXPECT_GT(lit, 100);
    EXPECT_GT(marked, 10);
    // The frame goes first because its keyboard still points to the shapes released below.
    s.harness.frame.reset();
    for (CBitmap* b : shapes)
        b->forget();
}
