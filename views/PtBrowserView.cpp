#include "views/PtBrowserView.h"

PtBrowserView::PtBrowserView(const CRect& r, KvUniClientEditor* e, int32_t t, KvFrame* f,
                             KvUniClient* p)
    : KvViewContainer(r, nullptr, t, f), editor(e), plugin(p), engine(nullptr)
{
}

PtBrowserView::~PtBrowserView() = default;

void PtBrowserView::fillFolders() {}
void PtBrowserView::fillPresets(int32_t) {}
bool PtBrowserView::presetPath(std::string&, int32_t) const
{
    return false;
}
void PtBrowserView::refresh() {}
bool PtBrowserView::loadSelected()
{
    return false;
}
std::string PtBrowserView::selectedBankName() const
{
    return {};
}
void PtBrowserView::valueChanged(CControl*) {}
int32_t PtBrowserView::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseUp(where, buttons, index);
}
void PtBrowserView::onMouseCancel(int32_t index)
{
    KvViewContainer::onMouseCancel(index);
}
void PtBrowserView::looseFocus()
{
    KvViewContainer::looseFocus();
}
void PtBrowserView::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}
void PtBrowserView::getPopupArea(CRect& out) const
{
    out = size;
    out.left += 15, out.top += 15, out.right -= 15, out.bottom -= 15;
}
bool PtBrowserView::stringAtEquals(const std::vector<std::string>& rows, const std::string& name,
                                   int32_t index)
{
    return index >= 0 && std::size_t(index) < rows.size() && rows[std::size_t(index)] == name;
}
void PtBrowserView::drawFolderRow(CDrawContext*, const CRect&, const char*, int32_t, uint32_t*,
                                  void*)
{
}
void PtBrowserView::drawPresetRow(CDrawContext*, const CRect&, const char*, int32_t, uint32_t*,
                                  void*)
{
}
