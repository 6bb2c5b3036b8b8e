#pragma once
// The product's editor open headless on a core, with helpers to lay zones into the
// selected row, select a zone and sub-parameter, and drive the modulation panel and the
// type chooser through the frame as the pointer would.

#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/PtGuiHelper.h"
#include "core/model/PtEffectRow.h"
#include "core/model/PtZone.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvMouse.h"
#include "views/KvUniClientEditor.h"
#include "views/PtKnob.h"
#include "views/PtModulationView.h"
#include "views/PtOptionMenuSpecial.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class PtModulationScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        client->setSampleRate(48000.0f);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        ASSERT_NE(editor, nullptr);
        auto w = std::make_unique<KvHeadlessWindow>();
        window = w.get();
        ASSERT_TRUE(editor->openOn(std::move(w)));
        frame = editor->getFrame();
        panel = editor->modulationView;
        chooser = editor->modulationChooser;
        context = client->editContext.get();
        engine = client->getPatternEngine();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(chooser, nullptr);
    }
    void TearDown() override
    {
        if (editor) editor->close();
        client.reset();
        setEditorFactory(previous);
    }

    PtEffectRow& row(int lane) { return engine->rows[engine->currentPattern][lane]; }
    /// A used zone over steps first..last whose record p has type.
    PtZone* addZone(int lane, int first, int last, ModulationType type, int p = 0)
    {
        PtZone* zone = row(lane).findOrCreateZone(first);
        if (!zone) return nullptr;
        zone->end = uint64_t(last);
        zone->params[p].type = uint8_t(type);
        return zone;
    }
    /// Selects lane, zone (null: the default set) and sub-parameter p as the grid does.
    void select(int lane, PtZone* zone, int p)
    {
        PtSelectionSnapshot s;
        s.pattern = engine->currentPattern;
        s.lane = lane;
        s.zone = zone ? PtGuiHelper::refOf(row(lane), zone) : PtZoneRef{};
        s.subParameter = p;
        context->applySelection(s);
        context->inform(PtGuiHelper::SelectionChanged);
    }
    /// One editor tick at the fake clock's next 25 ms.
    void tick(int64_t ms = 25)
    {
        KvFakeClock::now += ms;
        editor->idle();
    }
    /// The centre of a panel child in frame coordinates.
    static CPoint centreOf(const CView* view)
    {
        const CRect r = view->getViewSize();
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    int32_t press(CPoint p, int32_t buttons = kLButton)
    {
        pointAt(p);
        window->buttons = buttons & (kAnyButton | kModifierButtons);
        return frame->onMouseDown(p, buttons, 0);
    }
    int32_t moveTo(CPoint p, int32_t buttons = kLButton)
    {
        pointAt(p);
        return frame->onMouseMoved(p, buttons, 0);
    }
    int32_t release(CPoint p, int32_t buttons = kLButton)
    {
        pointAt(p);
        window->buttons = buttons & kModifierButtons;
        return frame->onMouseUp(p, buttons, 0);
    }
    void click(CPoint p)
    {
        press(p);
        release(p);
    }
    bool wheel(CPoint p, float notches, int32_t buttons = 0)
    {
        pointAt(p);
        return frame->onWheel(p, notches, buttons);
    }
    void pointAt(CPoint p)
    {
        window->mouse = p;
        window->mouseKnown = true;
    }
    /// Ctrl as the window tracks it; the panel reads it on its idle pass.
    void holdCtrl(bool held)
    {
        window->buttons = held ? (window->buttons | kControl) : (window->buttons & ~kControl);
        tick();
    }
    std::vector<uint32_t> state() { return kvstate::writeWords(*client, true, false); }
    uint32_t undoDepth() const { return client->undoStack.getPosition(); }

    KvTempHome home;
    KvFakeHost host;
    KvFakeClock clock;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    KvHeadlessWindow* window = nullptr;
    KvFrame* frame = nullptr;
    PtModulationView* panel = nullptr;
    PtOptionMenuSpecial* chooser = nullptr;
    PtGuiHelper* context = nullptr;
    PtPatternEngine* engine = nullptr;
};
