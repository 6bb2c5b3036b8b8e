/*
 * Shows one bound value as text and lets the pointer or wheel change it. onIdle compares the bound
 * value, the option byte and showValue with what was last shown and marks the view dirty; draw
 * then takes its string from text() and fits it to the width. Drag and wheel start from the bound
 * value, put a clamped result into value and report it through listener, without storing to the
 * binding here. editListener hears a begin and an end around each such change.
 */
#include "views/PtValueDisplay.h"

#include "core/effect/KvEffect.h"
#include "gui/KvDrawing.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CDrawContext.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The range test comes before the cast because converting an out-of-range float to uint8_t is
// undefined. NaN fails both comparisons and reads as option 0; a fraction is cut off, so 2.9 reads
// as 2.
uint8_t optionOf(const KvBinding& b)
{
    const float v = b.load();
    return v >= 0.0f && v <= 255.0f ? uint8_t(v) : 0;
}

// Written so that NaN, which fails both comparisons, comes out as lo.
float clampTo(float v, float lo, float hi)
{
    return v > hi ? hi : (v >= lo ? v : lo);
}
} // namespace

PtValueDisplay::PtValueDisplay(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                               uint8_t fl)
    : KvControl(r, l, t, f), flags(fl)
{
}

void PtValueDisplay::bindValue(KvBinding value, KvEffect* e, int32_t index, KvBinding option)
{
    boundValue = value;
    effect = e;
    parameterIndex = index;
    optionByte = option;
    lastShownValue = kRedrawSentinel;
}

// The first source present wins: the formatter with user data, the plain formatter, the effect,
// then a percentage, where 0.5 becomes "50.0". The buffer starts zeroed, so a formatter that
// writes nothing yields empty text.
std::string PtValueDisplay::text() const
{
    if (!boundValue) return {};
    if (showsCaption()) return caption;
    const float v = boundValue.load();
    char out[kTextSize] = {};
    if (formatValueWithData)
        formatValueWithData(v, out, sizeof out, userData);
    else if (formatValue)
        formatValue(v, out, sizeof out);
    else if (effect)
        effect->getParameterDisplay(parameterIndex, optionOf(optionByte), v, out, sizeof out);
    else
        std::snprintf(out, sizeof out, "%3.1f", double(v) * 100.0);
    // Ends the string even if a formatter filled all 64 bytes.
    out[kTextSize - 1] = 0;
    return out;
}

void PtValueDisplay::draw(CDrawContext* context)
{
    setDirty(false);
    if (!visible || !boundValue) return;
    // Recorded before text() loads the value again: if it changes in between, the next idle still
    // sees a difference and redraws.
    lastShownValue = boundValue.load();
    lastShownOption = optionOf(optionByte);
    const std::string shown = text();
    // Measured once per text: a value display redraws on every step of its value.
    const double limit = textWidthLimit > 0 ? double(textWidthLimit) : size.width();
    if (shown != measuredText || measuredFont != font || measuredFor != fontSize ||
        measuredLimit != limit)
    {
        context->setFont(font, fontSize);
        KvFittedLine fitted = fitLine(context, shown, limit);
        drawnSize = fitted.fontSize;
        drawnText = std::move(fitted.text);
        measuredText = shown;
        measuredFont = font;
        measuredFor = fontSize;
        measuredLimit = limit;
    }
    context->setFont(font, drawnSize);
    context->setFontColor(textColor);
    if (!showsCaption() && !(valueColor == kUnsetColor)) context->setFontColor(valueColor);
    context->drawString(drawnText.c_str(), size, alignment);
}

int32_t PtValueDisplay::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !kvPointInside(size, where) || !mouseEnabled) return kMouseNotHandled;
    if ((buttons & kLButton) && effect && nameMenu)
    {
        KvStringList names;
        effect->getStepNames(parameterIndex, names);
        // Without step names the press falls through and can start a drag.
        if (!names.empty())
        {
            // The menu under the display takes the press.
            nameMenu->setEntries(names);
            nameMenu->setVisible(true);
            return kMouseNotHandled;
        }
    }
    if ((buttons & (kRButton | kApple)) && contextMenu)
    {
        CRect r = contextMenu->getViewSize();
        contextMenu->setViewSizeWithMargins(
            CRect(where.x, where.y, where.x + r.width(), where.y + r.height()));
        CPoint at = where;
        if (auto* menu = dynamic_cast<KvOptionMenu*>(contextMenu))
            menu->bringToFront(2, &at, tag, nullptr, false);
        else
            contextMenu->bringToFront(2);
        return kMouseHandledNoMore;
    }
    value = boundValue.load();
    dragging = 1;
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    if (editListener) editListener->controlBeginEdit(this);
    // Remembered so that endDrag reports an end only for a press that reported a begin.
    editOpen = true;
    return kMouseHandled;
}

int32_t PtValueDisplay::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !(buttons & (kLButton | kRButton)) || !dragging) return kMouseNotHandled;
    const int32_t d = where.y - lastPoint[1];
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    const float factor = buttons & kShift ? -0.0005f : -0.01f;
    // y grows downwards, so the factor is negative: 10 pixels up adds 0.1, or 0.005 with shift.
    // Each move adds to the current bound value, not to the value at the press.
    value = clampTo(boundValue.load() + float(d) * factor, vmin, vmax);
    if (listener) listener->valueChanged(this);
    setDirty(true);
    return kMouseHandled;
}

void PtValueDisplay::endDrag()
{
    dragging = 0;
    if (!editOpen) return;
    // Cleared before the callback, so a nested call cannot report a second end.
    editOpen = false;
    if (editListener) editListener->controlEndEdit(this);
}

int32_t PtValueDisplay::onMouseUp(CPoint&, int32_t, int32_t)
{
    if (!visible) return kMouseNotHandled;
    endDrag();
    return kMouseHandled;
}

void PtValueDisplay::onMouseCancel(int32_t)
{
    endDrag();
}

// Each wheel event is a complete edit of its own; a distance of 2 adds 0.035 before clamping.
bool PtValueDisplay::onWheel(const CPoint&, float distance, int32_t)
{
    if (!visible || !boundValue) return false;
    value = clampTo(boundValue.load() + distance * 0.0175f, vmin, vmax);
    if (editListener) editListener->controlBeginEdit(this);
    if (listener) listener->valueChanged(this);
    if (editListener) editListener->controlEndEdit(this);
    setDirty(true);
    return true;
}

void PtValueDisplay::onIdle(int32_t arg)
{
    if (visible && boundValue)
    {
        const float v = boundValue.load();
        // A NaN never equals what was shown: redraw it once, then it is what was shown.
        const bool valueMoved =
            !(v == lastShownValue) && !(v != v && lastShownValue != lastShownValue);
        if (valueMoved || optionOf(optionByte) != lastShownOption) setDirty(true);
    }
    if (visible)
    {
        // Reduced to 0 or 1 so that only the switch between caption and value redraws, not a
        // change from one non-zero number to another.
        const uint8_t state = showValue != 0.0f ? 1 : 0;
        if (state != lastShowState) lastShowState = state, setDirty(true);
    }
    KvControl::onIdle(arg);
}
