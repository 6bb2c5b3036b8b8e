/*
 * Keeps a control's value in range, reports changes and gestures, and decides when a repaint is
 * due. It compares value with drawnValue, so a plain assignment to value makes the control dirty,
 * and setDirty(false) ends that.
 */
#include "gui/base/CControl.h"

#include "gui/base/CFrame.h"
#include "gui/base/KvFrameEditor.h"

#include <cstring>

CControl::CControl(const CRect& r, CControlListener* l, int32_t t, CBitmap* bg)
    : CView(r), listener(l), tag(t)
{
    if (bg) setBackground(bg);
    dirty = false;
}

void CControl::bounceValue()
{
    if (value > vmax) value = vmax;
    // The minimum is applied last, so it wins if vmin exceeds vmax.
    if (value < vmin) value = vmin;
}

void CControl::valueChanged()
{
    if (listener) listener->valueChanged(this);
}

void CControl::beginEdit()
{
    if (listener) listener->controlBeginEdit(this);
    if (frame && frame->getEditor()) frame->getEditor()->beginEdit(tag);
}

void CControl::endEdit()
{
    // Closes in reverse order of beginEdit: editor first, listener last.
    if (frame && frame->getEditor()) frame->getEditor()->endEdit(tag);
    if (listener) listener->controlEndEdit(this);
}

bool CControl::isDirty() const
{
    return dirty || value != drawnValue;
}

void CControl::setDirty(bool state)
{
    CView::setDirty(state);
    if (!state) drawnValue = value;
}

bool CControl::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CControl") == 0) || CView::isTypeOf(type);
}
