#include "views/PtModulationView.h"

#include "core/edit/PtGuiHelper.h"
#include "core/midi/KvMidiAssignment.h"

#include <cstdio>

PtModulationView::PtModulationView(const CRect& size, CControlListener* listener, int32_t tag,
                                   KvFrame* frame, PtGuiHelper* context,
                                   KvUniClientEditor* editorObject)
    : KvViewContainer(size, listener, tag, frame), editContext(context), editor(editorObject)
{
    kind = kKindContainer;
    if (editContext)
    {
        editContext->addListener(this);
        editContext->views.modulation.attach(this);
    }
}

PtModulationView::~PtModulationView()
{
    if (editContext)
    {
        editContext->views.modulation.detach(this);
        editContext->removeListener(this);
    }
}

void PtModulationView::valueChanged(CControl*) {}
void PtModulationView::controlBeginEdit(CControl*) {}
void PtModulationView::onInform(int, void*) {}
void PtModulationView::setupForType() {}
void PtModulationView::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}
void PtModulationView::setNames(int32_t) {}
void PtModulationView::setSubParameterName(int32_t) {}
void PtModulationView::pollApplyToAllZones() {}
void PtModulationView::showValueHint(const CRect&, const std::string&) {}
void PtModulationView::hideValueHint() {}
PtParameterData* PtModulationView::selectedRecord() const
{
    return nullptr;
}
std::string PtModulationView::learnMenuRow(int32_t, int32_t) const
{
    return {};
}
void PtModulationView::learnMenuChosen(int32_t, int32_t) {}
KvMidiAssignment PtModulationView::learnRecord(int32_t) const
{
    return {};
}
void PtModulationView::formatRepeatCount(float value, char* out, std::size_t outSize)
{
    std::snprintf(out, outSize, "%d", int(value * 3.0f + 0.5f) + 1);
}
void PtModulationView::formatSpeedValue(float value, char* out, std::size_t outSize)
{
    std::snprintf(out, outSize, "%3.2f", value * 63.0f + 1.0f);
}
