#pragma once
// The product's editor opened headless on a core whose content folder holds preset
// banks written by a real core (each preset marked by its swing), with a fake clock,
// clicks and wheel steps at frame points, a recording message sink in place of the
// editor's panel, and renders saved as test artefacts.

#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "platform/KvMessages.h"
#include "views/KvUniClientEditor.h"
#include "views/PtBrowserView.h"
#include "views/PtHead.h"

#include "support/KvContentFolder.h"
#include "support/KvGuiHarness.h"
#include "support/KvPluginStateTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class PtEditorScene
{
public:
    /// banks: folder -> preset names, written before the core scans its library.
    explicit PtEditorScene(
        const std::vector<std::pair<std::string, std::vector<std::string>>>& banks = {})
    {
        kvUseBundleFonts();
        float swing = 0.05f;
        for (const auto& [folder, names] : banks)
            for (const std::string& name : names)
            {
                content.writePreset("Presets/" + folder + "/" + name + ".kvpt", swing);
                swings[folder + "/" + name] = swing;
                swing += 0.05f;
            }
        previousFactory = setEditorFactory(kvMakeUniClientEditor);
        content.host.logCalls = true;
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        editor->openOn(std::make_unique<KvHeadlessWindow>());
        setEditorMessageSink(&messages);
        frame = editor->getFrame();
        head = editor->head;
        browser = editor->browserView;
        engine = client->getPatternEngine();
        tick();
    }
    ~PtEditorScene()
    {
        setEditorMessageSink(nullptr);
        client.reset();
        setEditorFactory(previousFactory);
    }
    PtEditorScene(const PtEditorScene&) = delete;
    PtEditorScene& operator=(const PtEditorScene&) = delete;

    /// One editor tick as the host's timer gives it (UI work first).
    void tick(int64_t ms = 25)
    {
        KvFakeClock::now += ms;
        client->runUiThreadWork();
        editor->idle();
    }
    void move(int32_t x, int32_t y, int32_t buttons = 0)
    {
        auto* window = static_cast<KvHeadlessWindow*>(frame->getPlatformWindow());
        window->mouse = CPoint(x, y);
        window->mouseKnown = true;
        CPoint p(x, y);
        frame->onMouseMoved(p, buttons, 0);
    }
    void press(int32_t x, int32_t y, int32_t buttons = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseDown(p, buttons, 0);
    }
    void release(int32_t x, int32_t y, int32_t buttons = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseUp(p, buttons, 0);
    }
    /// Pointer over the point for a tick (hover), press, release, tick.
    void click(int32_t x, int32_t y, int32_t buttons = kLButton)
    {
        move(x, y);
        tick();
        press(x, y, buttons);
        release(x, y, buttons);
        tick();
    }
    void clickCentre(const CRect& r, int32_t buttons = kLButton)
    {
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2, buttons);
    }
    void wheel(int32_t x, int32_t y, float distance) { frame->onWheel(CPoint(x, y), distance, 0); }
    /// The whole window drawn afresh.
    COffscreenContext& render()
    {
        frame->invalid();
        editor->idle();
        static_cast<KvHeadlessWindow*>(frame->getPlatformWindow())->update();
        return *frame->getBackBuffer();
    }
    bool writePng(const std::string& name) { return render().writePng(kvArtefactPath(name)); }

    std::vector<uint32_t> state() { return kvstate::writeWords(*client, false, false); }
    float swingOf(const std::string& preset) const { return swings.at(preset); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& e : messages.entries())
            out.push_back(e.text);
        return out;
    }

    KvContentFolder content;
    KvRecordingMessageSink messages;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    KvFrame* frame = nullptr;
    PtHead* head = nullptr;
    PtBrowserView* browser = nullptr;
    PtPatternEngine* engine = nullptr;
    std::map<std::string, float> swings;

private:
    KvFakeClock clock;
    KvEditorFactory previousFactory = nullptr;
};
