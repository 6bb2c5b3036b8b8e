#include "views/PtSettingsView.h"

#include "core/client/KvUniClient.h"
#include "views/KvUniClientEditor.h"

PtSettingsView::PtSettingsView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                               KvUniClient* p)
    : KvViewContainer(r, l, t, f), editor(dynamic_cast<KvUniClientEditor*>(l)), plugin(p)
{
}

PtSettingsView::~PtSettingsView() = default;

void PtSettingsView::addCheckRow(int32_t, int32_t, const char*, const char*, int32_t, int32_t& y,
                                 KvRelaxed<int32_t>*)
{
    y += kRowStep;
}

void PtSettingsView::syncFromModel() {}

void PtSettingsView::bringToFront(int32_t m)
{
    KvViewContainer::bringToFront(m);
}

void PtSettingsView::looseFocus()
{
    KvViewContainer::looseFocus();
}

void PtSettingsView::valueChanged(CControl*) {}

int32_t PtSettingsView::zoomRowOfFactor(int32_t) const
{
    return -1;
}

void PtSettingsView::store(const std::string&, int32_t) {}

void PtSettingsView::pushAndClearMidiAssignments() {}
