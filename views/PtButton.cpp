/*
 * Two clickable controls share one press cycle: a press inside the mouse area sets pressed, and
 * the release clears it, flips the value of a toggle and tells the listener. A secondary press
 * goes to the context menu instead when one is set. Each idle tick copies the bound float or text
 * into the control and marks it dirty, and draw() later picks frames and colours from that state.
 * The mouse area is the view rectangle grown by four margins, so it has to be worked out again
 * with each new size.
 */
#include "views/PtButton.h"

#include "gui/KvCondition.h"
#include "gui/KvDrawing.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"

#include <algorithm>

// The menu must not be null, because the last branch calls it without a test. The two casts pick
// the richest call the menu's type takes; only an option menu receives the anchor, and a plain
// control gets no position at all.
void ptOpenContextMenu(KvControl* menu, const CPoint& where, int32_t tag, const CRect* anchor)
{
    // The calls below take the point by address, so a copy stands in for the const argument.
    CPoint at = where;
    if (auto* m = dynamic_cast<KvOptionMenu*>(menu))
        m->bringToFront(2, &at, tag, anchor, false);
    else if (auto* panel = dynamic_cast<KvViewContainer*>(menu))
        panel->bringToFront(2, &at, tag);
    else
        menu->bringToFront(2);
}

namespace
{
// The margins come in the order left, top, right, bottom: {2, 4, 2, 4} turns (10, 10, 50, 30) into
// (8, 6, 52, 34).
CRect grown(const CRect& r, const int32_t m[4])
{
    return CRect(r.left - m[0], r.top - m[1], r.right + m[2], r.bottom + m[3]);
}

// Follows the bound float, else the bound text; true when something changed.
bool follow(float& value, const KvBinding& bound, std::string& label, const std::string* text)
{
    if (bound)
    {
        // Read once, so the value compared is the value stored. v == v is false only for NaN,
        // which differs from every number and would otherwise be stored and reported as a change
        // on each tick.
        const float v = bound.load();
        if (v != value && v == v)
        {
            value = v;
            return true;
        }
    }
    // Reached only when the float did not change; a text that changed in the same tick is found by
    // a later one.
    if (text && *text != label)
    {
        label = *text;
        return true;
    }
    return false;
}
} // namespace

// ---- PtButton -------------------------------------------------------------------

PtButton::PtButton(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, CBitmap* background,
                   const int32_t m[4], bool isMomentary, KvControl* menu)
    : KvControl(r, l, t, f), momentary(isMomentary ? 1 : 0)
{
    // The margins must be copied before grown() reads them two lines down.
    std::copy(m, m + 4, mouseMargins);
    setBackground(background);
    mouseArea = grown(r, mouseMargins);
    setContextMenu(menu);
    value = 0.0f;
}

// Defaulted here and not in the header, since the unique_ptr needs the complete KvCondition to
// delete it.
PtButton::~PtButton() = default;

void PtButton::setCondition(KvCondition* c)
{
    // Null takes the gate away: allowed() then answers true.
    condition.reset(c);
}

bool PtButton::allowed() const
{
    return !condition || condition->check();
}

int32_t PtButton::frameSourceY() const
{
    CBitmap* b = getBackground();
    if (!b) return -1;
    const int32_t h = size.height();
    // Such a button has a picture only while hovered; -1 makes draw() leave the background out.
    if (hoverOnly) return hovered ? 0 : -1;
    if (!momentary)
    {
        // The comparison is false for NaN, so NaN takes the 0 branch and never reaches the integer
        // conversion below.
        const float v = value >= 0.0f ? std::min(value, 1.0f) : 0.0f; // NaN too
        // A toggle's strip holds off, off hovered, on, on hovered. With h = 20, value 0 gives 0 or
        // 20 and value 1 gives 40 or 60.
        return int32_t(float(h) * 2.0f * v) + (hovered ? h : 0);
    }
    // A momentary strip holds normal, hovered, pressed, and a press wins over the hover.
    return pressed ? 2 * h : hovered ? h : 0;
}

// The three looks exclude each other, in this order: custom drawing, background, text. A button
// with a background therefore never shows its label, even when frameSourceY() answers -1.
void PtButton::draw(CDrawContext* context)
{
    setDirty(false);
    if (!visible) return;
    if (customDraw)
    {
        customDraw(context, size, pressed != 0, hovered != 0, this, customDrawData);
        return;
    }
    if (CBitmap* b = getBackground())
    {
        const int32_t y = frameSourceY();
        if (y >= 0) b->draw(context, size, CPoint(0, y));
        return;
    }
    drawText(context);
}

void PtButton::drawText(CDrawContext* context)
{
    if (label.empty()) return;
    context->setFont(font, fontSize);
    if (pressed)
        context->setFontColor(pressedTextColor);
    else if (hovered)
    {
        context->setFontColor(hoverTextColor);
        if (hoverMark)
        {
            const int32_t w = hoverMark->getWidth(), h = hoverMark->getHeight();
            // The mark sits at the right edge, 8 below the top, and takes a sixth of its image's
            // height: a 12 by 60 image fills 12 by 10.
            hoverMark->draw(context,
                            CRect(size.right - w, size.top + 8, size.right, size.top + 8 + h / 6));
        }
    }
    else
        context->setFontColor(textColor);
    // The shortening works on a copy. A cut label would differ from the bound text, and follow()
    // would report a change on the next tick.
    std::string text = label;
    if (context->getStringWidth(text.c_str()) > double(size.width()))
        text = fitTextToWidth(context, text, size.width());
    context->drawString(text.c_str(), size, textAlignment);
}

int32_t PtButton::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !kvPointInside(mouseArea, where) || !mouseEnabled || !allowed())
        return kMouseNotHandled;
    // The menu press returns before pressed is set, so the release that follows changes nothing
    // and tells no one.
    if ((buttons & (kRButton | kApple)) && contextMenu)
    {
        ptOpenContextMenu(contextMenu, where, tag, &mouseArea);
        return kMouseHandledNoMore;
    }
    // Without a menu a secondary press runs the normal cycle, and rightClick lets the listener
    // tell the two apart.
    rightClick = (buttons & (kRButton | kApple)) ? 1 : 0;
    pressed = 1;
    setDirty(true);
    return kMouseHandled;
}

int32_t PtButton::onMouseMoved(CPoint&, int32_t buttons, int32_t)
{
    return mouseEnabled && (buttons & kAnyButton) ? kMouseHandled : kMouseNotHandled;
}

int32_t PtButton::onMouseUp(CPoint& where, int32_t, int32_t)
{
    if (!pressed || !mouseEnabled) return kMouseHandled;
    pressed = 0;
    // Letting go outside the mouse area abandons the press: value and listener stay untouched.
    if (kvPointInside(mouseArea, where))
    {
        if (!momentary) value = value > 0.0f ? 0.0f : 1.0f;
        // Called while rightClick still holds the kind of press; it is cleared only afterwards. A
        // momentary button reports the click with its value unchanged.
        if (listener) listener->valueChanged(this);
    }
    rightClick = 0;
    setDirty(true);
    return kMouseHandled;
}

void PtButton::onMouseCancel(int32_t)
{
    pressed = 0;
    setDirty(true);
}

int32_t PtButton::onMouseEntered(CPoint& where, int32_t)
{
    if (hovered || !kvPointInside(mouseArea, where)) return kMouseHandled;
    // The condition is asked on entry, so a gated button shows no hover look.
    if (allowed())
    {
        hovered = 1;
        setDirty(true);
    }
    return kMouseHandled;
}

int32_t PtButton::onMouseExited(CPoint&, int32_t)
{
    hovered = 0;
    setDirty(true);
    return kMouseHandled;
}

bool PtButton::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    return wheelTarget ? wheelTarget->onWheel(where, distance, buttons) : false;
}

void PtButton::onIdle(int32_t arg)
{
    if (follow(value, boundValue, label, boundText)) setDirty(true);
    KvControl::onIdle(arg);
}

void PtButton::setViewSizeWithMargins(const CRect& rect)
{
    setViewSize(rect);
    // Grown after setViewSize(), so the margins hold whatever that call does to the mouse area.
    mouseArea = grown(rect, mouseMargins);
}

void PtButton::setPressDraw()
{
    // A custom look bypasses frameSourceY(), so hoverOnly and the value no longer pick the frame.
    // The button passes itself as user data because the static function finds the background
    // through it.
    customDraw = drawPressFrame;
    customDrawData = this;
}

void PtButton::setCheckDraw()
{
    customDraw = drawCheckFrame;
    customDrawData = this;
}

void PtButton::drawPressFrame(CDrawContext* context, const CRect& rect, bool isPressed,
                              bool isHovered, PtButton*, void* userData)
{
    CBitmap* b = static_cast<PtButton*>(userData)->getBackground();
    if (!b) return;
    const int32_t h = rect.height();
    b->draw(context, rect, CPoint(0, isPressed ? 2 * h : isHovered ? h : 0));
}

void PtButton::drawCheckFrame(CDrawContext* context, const CRect& rect, bool, bool isHovered,
                              PtButton* button, void* userData)
{
    CBitmap* b = static_cast<PtButton*>(userData)->getBackground();
    if (!b) return;
    const int32_t h = rect.height();
    // The value picks the pair of frames and the hover the one within it; the press plays no part.
    // With h = 16: unchecked 0 or 16, checked 32 or 48.
    b->draw(context, rect,
            CPoint(0, (button->getValue() > 0.0f ? 2 * h : 0) + (isHovered ? h : 0)));
}

// ---- PtMenuOpener ---------------------------------------------------------------

PtMenuOpener::PtMenuOpener(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                           const int32_t m[4], bool isMomentary, KvControl* menu)
    : KvControl(r, l, t, f), contextMenu(menu), momentary(isMomentary ? 1 : 0)
{
    std::copy(m, m + 4, mouseMargins);
    mouseArea = grown(r, mouseMargins);
    value = 0.0f;
}

CRect PtMenuOpener::iconRect() const
{
    // Centres a 32 by 32 square: left 10 and width 100 give x = 10 + (50 - 16) = 44, so the icon
    // spans 44 to 76.
    const int32_t x = size.left + (size.width() / 2 - 16), y = size.top + (size.height() / 2 - 16);
    return CRect(x, y, x + 32, y + 32);
}

int32_t PtMenuOpener::iconSourceY() const
{
    if (!icon) return -1;
    // The disabled look wins over the hover.
    return disabledLook ? 0 : hovered ? 96 : 64;
}

std::string PtMenuOpener::fittedLabel(CDrawContext* context) const
{
    std::string text = label;
    // The cut goes through utf8Floor() so that it does not split a multi-byte character. The test
    // for empty ends the loop when not even one character fits.
    while (!text.empty() && context->getStringWidth(text.c_str()) > double(size.width()))
        text.resize(utf8Floor(text.c_str(), text.size(), text.size() - 1));
    return text;
}

void PtMenuOpener::draw(CDrawContext* context)
{
    setDirty(false);
    if (!visible) return;
    const int32_t h = size.height();
    // hovered is 0 or 1, so the source offset is either 0 or one frame height.
    drawThreeSliceHeight(context, size, leftCap, rightCap, middle, h, h * hovered);
    if (icon) icon->draw(context, iconRect(), CPoint(0, iconSourceY()));
    if (label.empty()) return;
    // The font must be set before fittedLabel(), which measures the text with this context.
    context->setFont(font, fontSize);
    context->setFontColor(textColor);
    context->drawString(fittedLabel(context).c_str(),
                        CRect(size.left, size.top + 8, size.right, size.bottom), textAlignment);
}

int32_t PtMenuOpener::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    if ((buttons & (kRButton | kApple)) && contextMenu)
    {
        ptOpenContextMenu(contextMenu, where, tag, &mouseArea);
        return kMouseHandledNoMore;
    }
    pressed = 1;
    setDirty(true);
    return kMouseHandled;
}

int32_t PtMenuOpener::onMouseMoved(CPoint&, int32_t buttons, int32_t)
{
    return visible && (buttons & kAnyButton) ? kMouseHandled : kMouseNotHandled;
}

int32_t PtMenuOpener::onMouseUp(CPoint& where, int32_t, int32_t)
{
    // A press that opened the context menu never set pressed, so its release ends here.
    if (!pressed) return kMouseHandled;
    pressed = 0;
    if (kvPointInside(mouseArea, where))
    {
        if (!momentary) value = value > 0.0f ? 0.0f : 1.0f;
        if (listener) listener->valueChanged(this);
    }
    setDirty(true);
    return kMouseHandled;
}

void PtMenuOpener::onMouseCancel(int32_t)
{
    pressed = 0;
    setDirty(true);
}

int32_t PtMenuOpener::onMouseEntered(CPoint& where, int32_t)
{
    if (visible && !hovered && kvPointInside(mouseArea, where))
    {
        hovered = 1;
        setDirty(true);
    }
    return kMouseHandled;
}

int32_t PtMenuOpener::onMouseExited(CPoint&, int32_t)
{
    hovered = 0;
    setDirty(true);
    return kMouseHandled;
}

bool PtMenuOpener::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    // A disabled opener does not pass the wheel on.
    return wheelTarget && mouseEnabled ? wheelTarget->onWheel(where, distance, buttons) : false;
}

void PtMenuOpener::onIdle(int32_t arg)
{
    if (follow(value, boundValue, label, boundText)) setDirty(true);
    KvControl::onIdle(arg);
}

void PtMenuOpener::setViewSizeWithMargins(const CRect& rect)
{
    setViewSize(rect);
    mouseArea = grown(rect, mouseMargins);
}
