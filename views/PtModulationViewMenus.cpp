// The modulation panel's learn menu, value hint and display formats.
#include "views/PtModulationView.h"

#include "core/client/KvUniClient.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/model/PtZone.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvLabel.h"
#include "gui/KvViewContainer.h"
#include "views/PtLooks.h"

#include <cstdio>
#include <cstring>

// ---- value hint ------------------------------------------------------------------------

void PtModulationView::showValueHint(const CRect& rect, const std::string& text)
{
    // The popup belongs to looks, so a panel built without looks shows no hint and the call ends
    // here.
    KvViewContainer* popup = looks ? looks->valuePopupBox() : nullptr;
    if (!popup) return;
    if (KvLabel* label = looks->valuePopupText()) label->setText(text.c_str());
    // Only the resize is skipped for an unchanged rect. Showing and marking dirty still happen,
    // because the text may have changed in the same place.
    if (popup->getViewSize() != rect) popup->setViewSizeWithMargins(rect);
    popup->setVisible(true);
    popup->setDirty(true);
}

void PtModulationView::hideValueHint()
{
    KvViewContainer* popup = looks ? looks->valuePopupBox() : nullptr;
    // Hiding an already hidden popup stops here and so requests no redraw.
    if (!popup || !popup->isVisible()) return;
    popup->setVisible(false);
    if (PtEditorServices* editor = editContext ? editContext->editor : nullptr)
        editor->requestRedraw();
}

// ---- learn menu ------------------------------------------------------------------------

KvMidiAssignment PtModulationView::learnRecord(int32_t knobTag) const
{
    KvMidiAssignment record;
    if (!editContext) return record;
    KvUniClient* c = client();
    const int32_t lane = editContext->selectedLane;
    const PtZone* zone = editContext->currentZoneOrDefault();
    // The record carries the current pattern only while Midiperzone is nonzero and an engine
    // exists. Otherwise it carries -1.
    record.pattern = c && c->Midiperzone.load() != 0 && editContext->engine
                         ? editContext->engine->currentPattern.load()
                         : -1;
    record.lane = lane;
    record.zoneId = zone ? int32_t(zone->liveId()) : 0;
    // Stored one-based: selected sub-parameter 0 gives param 1. An invalid lane is never used as
    // an index and also gives 1.
    record.param = (ptValidLaneKind(lane) ? editContext->laneSubParameter[lane].load() : 0) + 1;
    // Knob tags start at 1 and kinds at 0, so kTagAttack gives 0 and kTagAmount gives 2.
    record.kind = knobTag - 1;
    return record;
}

std::string PtModulationView::learnMenuRow(int32_t row, int32_t knobTag) const
{
    if (row == 0) return "Midi Learn";
    KvUniClient* c = client();
    // Looks up the same record that learnMenuChosen arms or removes, so the CC number shown is the
    // one row 1 clears.
    const int32_t controller = c ? c->findMidiAssignment(learnRecord(knobTag)) : -1;
    return controller >= 0 ? "Clear Midi (CC:" + std::to_string(controller) + ")" : "Clear Midi";
}

void PtModulationView::learnMenuChosen(int32_t row, int32_t knobTag)
{
    KvUniClient* c = client();
    if (!c) return;
    if (row == 0)
        c->armMidiLearn(learnRecord(knobTag), 1);
    else if (row == 1)
        c->removeMidiAssignment(learnRecord(knobTag));
}

// ---- display formats -------------------------------------------------------------------

void PtModulationView::formatRepeatCount(float value, char* out, std::size_t outSize)
{
    if (outSize == 0) return;
    // Rounds to one of four counts: 0 gives 1, 0.5 gives int(2.0) + 1 = 3, and 1 gives 4.
    std::snprintf(out, outSize, "%d", int(value * 3.0f + 0.5f) + 1);
}

void PtModulationView::formatSpeedValue(float value, char* out, std::size_t outSize)
{
    if (outSize == 0) return;
    // Maps 0..1 to 1..64. The trimming below expects both decimals to be present, so the buffer
    // needs six bytes for 64.00 and its terminator.
    std::snprintf(out, outSize, "%3.2f", value * 63.0f + 1.0f);
    // 1.50 reads 1.5 and 2.00 reads 2.
    std::size_t n = std::strlen(out);
    // At most the two decimals and the point are removed, so 10.00 becomes 10 and keeps its own
    // zero, while 32.50 becomes 32.5.
    if (n > 0 && out[n - 1] == '0')
    {
        out[--n] = 0;
        if (n > 1 && out[n - 1] == '0')
        {
            out[--n] = 0;
            if (n > 0 && out[n - 1] == '.') out[--n] = 0;
        }
    }
}
