#pragma once
// A core with its edit context and a headless frame for the grid's row controls: the
// frame's editor forwards edit gestures to the core (as the editor does), the fake host
// records what reaches it, and a listener selects the zone a row touched (as the grid
// does).

#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/base/KvFrameEditor.h"
#include "platform/KvMessages.h"
#include "views/PtZoneView.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTempHome.h"

#include <algorithm>
#include <memory>
#include <vector>

class PtGestureBridge : public KvFrameEditor
{
public:
    void beginEdit(int32_t tag) override
    {
        if (client) client->beginEdit(tag);
    }
    void endEdit(int32_t tag) override
    {
        if (client) client->endEdit(tag);
    }
    bool onKeyDown(VstKeyCode&) override { return false; }
    bool onKeyUp(VstKeyCode&) override { return false; }
    KvUniClient* client = nullptr;
};

/// Selects the touched zone of a zone row, and records every value it hears.
class PtRowListener : public CControlListener
{
public:
    void valueChanged(CControl* control) override
    {
        values.push_back(control->getValue());
        auto* row = dynamic_cast<PtZoneView*>(control);
        if (!row || !context || !row->getTouchedZone()) return;
        PtZone* zone = row->getTouchedZone();
        const int lane = row->getLane();
        context->selectedLane = lane;
        context->selectedZone = zone;
        context->laneZone[lane] = zone;
        context->selectedRecord = &zone->params[context->laneSubParameter[lane]];
        context->inform(PtGuiHelper::SelectionChanged);
    }
    PtGuiHelper* context = nullptr;
    std::vector<float> values;
};

class PtGridRowsScene
{
public:
    PtGridRowsScene() : harness(2048, 600, &bridge)
    {
        setMessageSink(&messages);
        host.logCalls = false;
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        engine = client->patternEngine;
        context = client->editContext.get();
        bridge.client = client.get();
        listener.context = context;
        for (int p = 0; p < PtPatternEngine::patternCount; ++p)
            for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
                engine->rows[p][lane].clearRowZones(true);
        engine->loopStart[0] = 0;
        engine->loopEnd[0] = 32;
    }
    ~PtGridRowsScene()
    {
        harness.frame.reset();
        setMessageSink(nullptr);
    }

    /// A zone row of lane at (x, y) showing the lane's row of the current pattern.
    PtZoneView* addRow(int lane, int32_t x = 100, int32_t y = 100)
    {
        auto* row = new PtZoneView(CRect(x, y, x + 1664, y + 56), &listener, 1009 + lane,
                                   harness.frame.get(), context);
        row->setLane(lane);
        row->setRow(engine->row(engine->currentPattern, lane));
        row->updateColors(context->laneColour(lane));
        harness.frame->addView(row);
        return row;
    }
    PtEffectRow& row(int lane) { return *engine->row(engine->currentPattern, lane); }
    /// A zone placed directly in the model (slot order = call order).
    PtZone* zone(int lane, int first, int last)
    {
        PtZone* z = row(lane).findOrCreateZone(first);
        if (z) z->end = uint64_t(last);
        return z;
    }
    std::vector<uint32_t> state() { return kvstate::writeWords(*client, true, false); }
    /// The state with a fixed selection in its place: the commands give back the
    /// selected zone, not every lane's remembered zone, which views move freely.
    std::vector<uint32_t> modelState() { return kvstate::writeModelWords(*client, false); }
    /// Where two states differ first (-1: equal), for messages.
    static long firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
            if (a[k] != b[k]) return long(k);
        return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
    }
    size_t entries() const { return client->undoStack.getPosition(); }

    KvTempHome home;
    KvFakeHost host;
    KvRecordingMessageSink messages;
    std::unique_ptr<KvUniClient> client;
    PtPatternEngine* engine = nullptr;
    PtGuiHelper* context = nullptr;
    PtGestureBridge bridge;
    PtRowListener listener;
    KvGuiHarness harness;
};
