#include "views/PtGenericFXView.h"

#include "core/midi/KvMidiAssignment.h"

PtGenericFXView::PtGenericFXView(const CRect& r, CControlListener* l, int32_t t,
                                 PtGuiHelper* context)
    : KvViewContainer(r, l, t, nullptr), editContext(context)
{
}

PtGenericFXView::~PtGenericFXView() = default;

void PtGenericFXView::drawRect(CDrawContext* context, const CRect& update)
{
    KvViewContainer::drawRect(context, update);
}

void PtGenericFXView::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}

void PtGenericFXView::valueChanged(CControl*) {}
void PtGenericFXView::controlBeginEdit(CControl*) {}
void PtGenericFXView::controlEndEdit(CControl*) {}
void PtGenericFXView::onInform(int, void*) {}
void PtGenericFXView::setEffect(KvEffect*, PtZone*) {}
void PtGenericFXView::loadEffectPresetItem(int32_t) {}
bool PtGenericFXView::fillEffectPresetMenu(KvOptionMenu*, void*)
{
    return true;
}
bool PtGenericFXView::buildKnobLearnMenuLabel(KvOptionMenu*, void*)
{
    return true;
}
KvMidiAssignment PtGenericFXView::learnRecord(int32_t) const
{
    return {};
}
bool PtGenericFXView::applyToAllShown() const
{
    return false;
}
PtButton* PtGenericFXView::button(int32_t) const
{
    return nullptr;
}
bool PtGenericFXView::hasDividerAfter(int32_t, int32_t)
{
    return false;
}
int32_t PtGenericFXView::optionOffset(int32_t, int32_t)
{
    return 0;
}
bool PtGenericFXView::hasMixKnob(int32_t)
{
    return true;
}
