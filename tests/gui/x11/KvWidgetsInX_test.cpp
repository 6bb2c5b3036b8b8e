// The knob and popups in a real X server through the adapter's view: a knob bound
// to a host parameter dragged with real input, a Ctrl-click reset, and popups that
// close or let presses through by their close mode.
#include "KvTestEditorInX.h"

#include "core/client/KvEditorFactory.h"
#include "gui/KvKnob.h"
#include "gui/KvViewContainer.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace
{
// Value changes go to the host as parameter edits, as the product's panels do.
class ToHost : public CControlListener
{
public:
    explicit ToHost(AudioEffect* e) : effect(e) {}
    void valueChanged(CControl* c) override
    {
        effect->setParameterAutomated(c->getTag(), c->getValue());
    }
    AudioEffect* effect;
};

class WidgetsEditor : public KvTestEditor
{
public:
    explicit WidgetsEditor(AudioEffect* e) : KvTestEditor(e), toHost(e) {}
    void buildFrame(KvFrame* f) override
    {
        KvTestEditor::buildFrame(f);
        knob = new KvKnob(CRect(600, 100, 660, 160), &toHost, 0, f, nullptr, 60, 1, 1.0f);
        knob->setDefaultValue(0.25f);
        knob->setFont(f->getDefaultFont());
        knob->fontSize = 16;
        f->addView(knob);
        for (int i = 0; i < 2; ++i)
        {
            auto* p = new KvViewContainer(CRect(0, 0, 240, 160), nullptr, 10 + i, f);
            p->styleFlags = kStyleFill;
            p->fillColor = i ? CColor{0x1f, 0x8a, 0x70, 255} : CColor{0xc2, 0x4e, 0x2a, 255};
            auto* inner = new KvKnob(CRect(0, 0, 60, 40), nullptr, 20 + i, f, nullptr, 40, 1, 1.0f);
            inner->setFont(f->getDefaultFont());
            p->addChild(inner, 20, 20);
            popup[i] = p;
        }
        panel = new KvViewContainer(CRect(100, 420, 400, 520), nullptr, 30, f);
        panel->styleFlags = kStyleFill;
        panel->fillColor = CColor{0x44, 0x3c, 0x50, 255};
        hoverTarget = new KvKnob(CRect(0, 0, 60, 60), nullptr, 31, f, nullptr, 60, 1, 1.0f);
        panel->addChild(hoverTarget, 200, 20);
        f->addView(panel);
    }
    ToHost toHost;
    KvKnob* knob = nullptr;
    KvViewContainer* popup[2] = {nullptr, nullptr};
    KvViewContainer* panel = nullptr;
    KvKnob* hoverTarget = nullptr;
};

AEffEditor* makeWidgetsEditor(KvUniClient* client)
{
    return new WidgetsEditor(client);
}

class WidgetsInX : public KvTestEditorInX<WidgetsEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(makeWidgetsEditor)); }
};
} // namespace

TEST_F(WidgetsInX, KnobDraggedUpIsOneHostGestureFromZeroToOne)
{
    // Each step delivered on its own: queued moves are merged into the latest.
    input({"mousemove", "630", "150", "mousedown", "1"});
    for (const char* y : {"120", "90", "40"}) // 110 px: past the top, clamped
        input({"mousemove", "630", y});
    input({"mouseup", "1"});
    EXPECT_FLOAT_EQ(editor->knob->getValue(), 1.0f);
    const auto& record = plugin->record();
    EXPECT_EQ(record.beginEdits, 1);
    EXPECT_EQ(record.endEdits, 1);
    ASSERT_EQ(record.edits.size(), 3u);
    for (const auto& e : record.edits)
        EXPECT_EQ(e.first, 0u);
    EXPECT_DOUBLE_EQ(record.edits.back().second, 1.0);
    host->screenshot(kvArtefactPath("knob-after-drag.png"));

    input({"mousemove", "630", "130", "keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    EXPECT_FLOAT_EQ(editor->knob->getValue(), 0.25f);
    EXPECT_EQ(record.beginEdits, 2);
    EXPECT_EQ(record.endEdits, 2);
    EXPECT_DOUBLE_EQ(record.edits.back().second, 0.25);
}

TEST_F(WidgetsInX, PopupsCloseOrPassPressesThroughByMode)
{
    auto& log = editor->pad->log;
    // Mode 2, opened by a real click on the knob's context menu.
    editor->knob->setContextMenu(editor->popup[0]);
    input({"mousemove", "630", "130", "click", "3"});
    ASSERT_EQ(frame()->getFrontView(), editor->popup[0]);
    EXPECT_EQ(editor->popup[0]->getViewSize().left, 630);
    host->screenshot(kvArtefactPath("popup-mode2-open.png"));
    input({"mousemove", "800", "200", "click", "1"}); // inside, empty ground: stays
    EXPECT_EQ(frame()->getFrontView(), editor->popup[0]);
    log.clear();
    input({"mousemove", "200", "200", "click", "1"}); // outside: closes, consumed
    EXPECT_EQ(frame()->getFrontView(), nullptr);
    EXPECT_FALSE(editor->popup[0]->isVisible());
    EXPECT_TRUE(log.empty());
    host->screenshot(kvArtefactPath("popup-mode2-closed.png"));

    // Mode 7 over the pad: a press outside reaches the pad with its drag and release.
    CPoint at(300, 250);
    editor->popup[1]->bringToFront(7, &at, -1);
    host->run(100);
    host->screenshot(kvArtefactPath("popup-mode7-open.png"));
    input({"mousemove", "150", "150", "mousedown", "1", "mousemove", "180", "170", "mouseup", "1"});
    EXPECT_EQ(frame()->getFrontView(), editor->popup[1]);
    size_t downs = 0, moves = 0, ups = 0;
    for (const auto& r : log)
        downs += r.what == "down", moves += r.what == "move", ups += r.what == "up";
    EXPECT_EQ(downs, 1u);
    EXPECT_GE(moves, 1u);
    EXPECT_EQ(ups, 1u);
}

TEST_F(WidgetsInX, HoverFollowsThePointerWhileTheHostKeepsTheKeyboardFocus)
{
    input({"windowfocus", "--sync", std::to_string(host->parentWindow())});
    input({"mousemove", "330", "470"});
    host->run(100);
    EXPECT_FALSE(frame()->windowHasFocus());
    EXPECT_EQ(editor->panel->getHoveredChild(), editor->hoverTarget);
    input({"mousemove", "150", "470"});
    host->run(100);
    EXPECT_EQ(editor->panel->getHoveredChild(), nullptr);
    // A press gives our window the focus.
    input({"click", "1"});
    EXPECT_TRUE(frame()->windowHasFocus());
}
