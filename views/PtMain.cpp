#include "views/PtMain.h"

#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "gui/base/COffscreenContext.h"
#include "views/KvUniClientEditor.h"
#include "views/PtGridEdits.h"

namespace
{
KvFrame* frameOf(PtGuiHelper* context)
{
    auto* editor = context ? dynamic_cast<KvUniClientEditor*>(context->editor) : nullptr;
    return editor ? editor->getFrame() : nullptr;
}
} // namespace

PtMain::PtMain(const CRect& r, CControlListener* l, int32_t t, PtGuiHelper* context)
    : KvViewContainer(r, l, t, frameOf(context)), editContext(context)
{
    for (int32_t i = 0; i < kRows; ++i)
        rowOrder[i] = i;
    if (editContext && editContext->client)
        gridEdits = std::make_unique<PtGridEdits>(*editContext->client, *editContext);
}

PtMain::~PtMain() = default;

void PtMain::layoutRows() {}
void PtMain::updateRowColors() {}
void PtMain::setHoverRow(const CPoint&) {}
int32_t PtMain::hoverRowAt(const CPoint&) const
{
    return -1;
}
void PtMain::copyZones() {}
void PtMain::pasteZones() {}
void PtMain::selectFirstZone(int32_t) {}
void PtMain::draw(CDrawContext* context)
{
    KvViewContainer::draw(context);
}
void PtMain::drawRect(CDrawContext* context, const CRect& update)
{
    KvViewContainer::drawRect(context, update);
}
int32_t PtMain::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseDown(where, buttons, index);
}
int32_t PtMain::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseMoved(where, buttons, index);
}
void PtMain::onMouseCancel(int32_t index)
{
    KvViewContainer::onMouseCancel(index);
}
int32_t PtMain::onMouseEntered(CPoint& where, int32_t buttons)
{
    return KvViewContainer::onMouseEntered(where, buttons);
}
int32_t PtMain::onMouseExited(CPoint& where, int32_t buttons)
{
    return KvViewContainer::onMouseExited(where, buttons);
}
void PtMain::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}
bool PtMain::notify(CBaseObject*, const char*)
{
    return true;
}
void PtMain::valueChanged(CControl*) {}
void PtMain::refreshRows() {}
void PtMain::buildOnOffLearnMenuLabels(KvOptionMenu*) {}
