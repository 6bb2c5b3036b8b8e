#include "views/PtAboutView.h"

#include "views/KvUniClientEditor.h"

const char* const PtAboutView::themeNames[kThemeCount] = {"Parvatone 2", "Parvatone 1", "Zoo",
                                                          "Earth", "Custom"};
int32_t PtAboutView::themes[kThemeCount][PtGuiHelper::kLanes] = {
    {32, 35, 3, 4, 6, 7, 8, 15, 17, 18, 24, 25, 26, 27},
    {38, 39, 41, 42, 9, 10, 11, 13, 16, 22, 28, 30, 33, 0},
    {18, 22, 23, 29, 34, 33, 4, 2, 5, 40, 7, 42, 8, 11},
    {8, 15, 17, 18, 24, 25, 28, 37, 38, 39, 40, 5, 6, 7},
    {32, 35, 3, 4, 6, 7, 8, 15, 17, 18, 24, 25, 26, 27}};

PtColStripe::PtColStripe(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
}

void PtColStripe::draw(CDrawContext*) {}
int32_t PtColStripe::onMouseDown(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}
void PtColStripe::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
}
CRect PtColStripe::hoverArea() const
{
    return size;
}

PtColBox::PtColBox(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
}

void PtColBox::draw(CDrawContext*) {}
int32_t PtColBox::onMouseDown(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}
void PtColBox::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
}
int32_t PtColBox::markFrame() const
{
    return -1;
}

PtAboutView::PtAboutView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                         PtGuiHelper* context)
    : KvViewContainer(r, l, t, f), editContext(context), editor(dynamic_cast<KvUniClientEditor*>(l))
{
}

PtAboutView::~PtAboutView() = default;

void PtAboutView::bringToFront(int32_t m)
{
    KvViewContainer::bringToFront(m);
}
void PtAboutView::looseFocus()
{
    KvViewContainer::looseFocus();
}
int32_t PtAboutView::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseDown(where, buttons, index);
}
void PtAboutView::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}
void PtAboutView::valueChanged(CControl*) {}
void PtAboutView::updateMode() {}
void PtAboutView::detectTheme() {}
void PtAboutView::applyTheme(int32_t) {}
bool PtAboutView::saveColors()
{
    return true;
}
void PtAboutView::startUpdateCheck() {}
void PtAboutView::showUpdateResult(const UpdateCheckResult&) {}
