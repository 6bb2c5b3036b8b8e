// The option menu's rows, value, wheel, idle work, closed look and helper.
#include "gui/KvOptionMenu.h"

#include "core/chunk/KvFiles.h"
#include "gui/KvFrame.h"
#include "gui/KvScrollbar.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// One stamp for every menu of the module: a closed menu steps at most once per
// 330 ms, whichever menu stepped last.
int64_t lastWheelStep = 0;
// Tells "no step yet" apart from a stamp of 0, so the first step is never held back by the time
// limit.
bool wheelStepped = false;

// Rows that are "-" or begin with "-T" are left out of the non-raw indices used by getCurrentText
// and selectEntry.
bool countable(const std::string& text)
{
    return text != "-" && text.compare(0, 2, "-T") != 0;
}

bool isSet(const CColor& c)
{
    return !(c == KvOptionMenu::kUnsetColor);
}

// Copies text into out (capacity bytes, terminated), cut on a character boundary.
void copyCut(const std::string& text, char* out, size_t capacity)
{
    if (!out || capacity == 0) return;
    // One byte is kept for the terminator, so a capacity of 1 yields an empty string.
    const size_t n = utf8Floor(text.c_str(), text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
} // namespace

// ---- helper ---------------------------------------------------------------------

KvMenuHelper::KvMenuHelper(CControlListener* l, KvFrame* f, KvOptionMenu* m)
    : KvControl(CRect(), l, -1, f), menu(m)
{
    kind = kKindMenuHelper;
}

void KvMenuHelper::draw(CDrawContext* context)
{
    // The helper keeps no popup state of its own; drawing and input all go to the menu. The menu
    // deletes the helper in its destructor, so this pointer stays valid for the helper's whole
    // life.
    menu->drawPopup(context);
    setDirty(false);
}

int32_t KvMenuHelper::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    return menu->onMouseDown(where, buttons, index);
}

int32_t KvMenuHelper::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    return menu->onMouseUp(where, buttons, index);
}

int32_t KvMenuHelper::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    return menu->onMouseMoved(where, buttons, index);
}

void KvMenuHelper::onMouseCancel(int32_t index)
{
    menu->onMouseCancel(index);
}

bool KvMenuHelper::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    return menu->onWheel(where, distance, buttons);
}

void KvMenuHelper::looseFocus()
{
    menu->looseFocus();
}

void KvMenuHelper::onIdle(int32_t arg)
{
    // A menu opened by code often sits in no view; its popup's hover still needs
    // the idle pass.
    if (!menu->isAttached()) menu->onIdle(arg);
}

// ---- construction ---------------------------------------------------------------

KvOptionMenu::KvOptionMenu(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                           const char* titleText, uint64_t styleWord)
    : KvControl(r, l, t, f), style(styleWord)
{
    kind = kKindOptionMenu;
    textColor = highlightColor;
    if (titleText) title = titleText;
    // The scrollbar and the helper belong to the menu, not to the frame's list.
    scrollbar =
        new KvScrollbarY(CRect(r.right - 13, r.top + 19, r.right - 2, r.bottom - 18), this, 0, f);
    // The scrollbar works on the menu's own floats through these pointers, so it must not outlive
    // the menu.
    scrollbar->zoom = &scrollHiddenFraction;
    scrollbar->position = &scrollPosition;
    scrollbar->fillColor = kBlackCColor;
    scrollbar->thumbColor = kWhiteCColor;
    scrollbar->setVisible(false);
    helper = new KvMenuHelper(this, f, this);
    if (f)
    {
        f->unregisterControl(scrollbar);
        f->unregisterControl(helper);
    }
}

KvOptionMenu::~KvOptionMenu()
{
    // The popup is closed first, while the rows, the helper and the scrollbar it relies on still
    // exist.
    if (popupOpen || (helper && helper->isAttached())) closePopup();
    removeAllEntries();
    // Their destructors tell every control of the frame, this menu among them.
    delete std::exchange(helper, nullptr);
    // The exchange clears the member before the delete begins, so a forgetControl call arriving
    // from inside that destructor finds null and not a half-destroyed object.
    delete std::exchange(scrollbar, nullptr);
}

// ---- rows -----------------------------------------------------------------------

void KvOptionMenu::addEntries(std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        addEntry(text, -1);
    // The caller's vector is left empty and its storage freed. Rows refused because the menu was
    // full are lost with it.
    std::vector<std::string>().swap(texts);
}

bool KvOptionMenu::addEntry(const std::string& text, int32_t index, uint8_t notSelectable,
                            int32_t* outIndex, uint8_t userFlag)
{
    if (entryCount >= kMaxEntries) return false;
    // entryCapacity is more than a reserve size: getCurrentText reads 0 as a menu that has had no
    // rows since it was created or cleared.
    if (entryCount >= entryCapacity)
    {
        entryCapacity += kCapacityStep;
        entries.reserve(size_t(entryCapacity));
    }
    const int32_t oldCount = entryCount;
    // An index that is negative or not below the row count appends.
    int32_t at = oldCount;
    if (index >= 0 && index < oldCount)
    {
        at = index;
        // The selection stays on the same row: with row 1 selected, an insertion at 0 makes it row
        // 2.
        if (currentIndex >= index) ++currentIndex;
    }
    KvOptionMenuEntryInfo row;
    row.text = text;
    row.notSelectable = notSelectable;
    row.userFlag = userFlag;
    entries.insert(entries.begin() + at, std::move(row));
    if (outIndex) *outIndex = at;
    ++entryCount;
    // The first row added to an empty menu becomes the current one, as -1 turns into 0. An index
    // left beyond the old end also falls back to row 0.
    if (currentIndex < 0 || currentIndex > oldCount) currentIndex = 0;
    return true;
}

bool KvOptionMenu::addEntryWithValue(const std::string& text, int32_t index, int32_t v)
{
    int32_t at = -1;
    if (!addEntry(text, index, 0, &at, 0)) return false;
    // The row owns this value, so it is destroyed together with the row.
    if (at >= 0) entries[size_t(at)].userEntry = std::make_unique<KvOptionMenuUserEntryLong>(v);
    return true;
}

int32_t KvOptionMenu::getCurrentText(char* out, size_t capacity, bool raw)
{
    // A menu emptied through removeEntry keeps its capacity and does not come here; it fails the
    // index test below and leaves out untouched.
    if (entryCapacity == 0)
    {
        copyCut("Empty", out, capacity);
        currentIndex = -1;
        return -1;
    }
    // A value set from outside may name no row: nothing to copy then.
    if (!validIndex(currentIndex)) return -1;
    copyCut(entries[size_t(currentIndex)].text, out, capacity);
    if (raw) return currentIndex;
    // The non-raw result skips separators: with rows "A", "-", "B" and "B" current, it is 1 where
    // the raw index is 2.
    int32_t visible = 0;
    for (int32_t i = 0; i < currentIndex; ++i)
        visible += countable(entries[size_t(i)].text);
    return visible;
}

bool KvOptionMenu::selectByText(const std::string& text)
{
    // Among equal texts the first row wins. The listener is not told.
    for (int32_t i = 0; i < entryCount; ++i)
        if (entries[size_t(i)].text == text)
        {
            currentIndex = i;
            setValue(float(i));
            return true;
        }
    return false;
}

bool KvOptionMenu::selectEntry(int32_t index, bool raw)
{
    if (index < 0 || entryCount == 0) return false;
    if (raw)
    {
        // Only "-" is refused here; a row starting with "-T" can still be selected by its raw
        // index.
        if (!validIndex(index) || entries[size_t(index)].text == "-") return false;
        currentIndex = index;
    }
    else
    {
        // This reverses the count in getCurrentText. For "A", "-", "B", "C" and index 1 the count
        // runs 1, 1, 2 and stops at row 2. An index past the countable rows keeps the preset last
        // row.
        int32_t row = entryCount - 1, counted = 0;
        for (int32_t i = 0; i < entryCount; ++i)
        {
            counted += countable(entries[size_t(i)].text);
            if (counted > index)
            {
                row = i;
                break;
            }
        }
        currentIndex = row;
    }
    // Only currentIndex has moved; unlike selectByText, this leaves value as it was.
    setDirty(true);
    return true;
}

bool KvOptionMenu::getEntryText(int32_t index, std::string& out) const
{
    if (!validIndex(index)) return false;
    out = entries[size_t(index)].text;
    return true;
}

bool KvOptionMenu::copyEntryText(int32_t index, char* out, size_t capacity) const
{
    if (!validIndex(index)) return false;
    // A null buffer makes the call a plain test of the index.
    if (!out) return true;
    const std::string& text = entries[size_t(index)].text;
    // Text that does not fit is refused and out stays untouched, whereas getCurrentText cuts it.
    // The capacity test also reserves the terminator.
    if (text.size() > 1023 || text.size() >= capacity) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

KvOptionMenuEntryInfo* KvOptionMenu::getEntry(int32_t index)
{
    // The pointer reaches into the vector, so adding or removing rows can invalidate it.
    return validIndex(index) ? &entries[size_t(index)] : nullptr;
}

bool KvOptionMenu::setEntryText(int32_t index, const char* text)
{
    if (!validIndex(index)) return false;
    // A null text keeps the old one and still reports success.
    if (text) entries[size_t(index)].text = text;
    return true;
}

bool KvOptionMenu::removeEntry(int32_t index)
{
    if (!validIndex(index)) return false;
    entries.erase(entries.begin() + index);
    --entryCount;
    // Removing the selected row or one above it moves the index back by one. If row 0 is removed
    // while selected, the result is -1, no selection.
    if (entryCount == 0)
        currentIndex = -1;
    else if (currentIndex >= index)
        --currentIndex;
    return true;
}

bool KvOptionMenu::removeAllEntries()
{
    // Swapping with an empty vector also frees the storage, which matches the capacity of 0 set
    // next.
    std::vector<KvOptionMenuEntryInfo>().swap(entries);
    entryCount = entryCapacity = 0;
    currentIndex = -1;
    return true;
}

int32_t KvOptionMenu::findEntry(const char* text) const
{
    if (!text) return -1;
    for (int32_t i = 0; i < entryCount; ++i)
        if (entries[size_t(i)].text == text) return i;
    return -1;
}

int32_t KvOptionMenu::findEntryByName(const char* name) const
{
    if (!name) return -1;
    // Only the row's text is stripped, so name has to be passed without an extension.
    for (int32_t i = 0; i < entryCount; ++i)
        if (fileNameWithoutExtension(entries[size_t(i)].text) == name) return i;
    return -1;
}

bool KvOptionMenu::setChecked(int32_t index, uint8_t state)
{
    if (!validIndex(index)) return false;
    entries[size_t(index)].checked = state;
    return true;
}

bool KvOptionMenu::setEnabled(int32_t index, uint8_t state)
{
    if (!validIndex(index)) return false;
    entries[size_t(index)].enabled = state;
    return true;
}

bool KvOptionMenu::checkExclusive(int32_t index)
{
    // The index is tested before any mark is cleared, so a bad one leaves the marks as they were.
    if (!validIndex(index)) return false;
    for (KvOptionMenuEntryInfo& e : entries)
        e.checked = 0;
    entries[size_t(index)].checked = 1;
    return true;
}

bool KvOptionMenu::isChecked(int32_t index) const
{
    return validIndex(index) && entries[size_t(index)].checked;
}

void KvOptionMenu::getStyleInfo(std::string& fontName, int32_t& sizeOut, CColor& colour1,
                                CColor& colour2) const
{
    fontName = font ? font->getName() : "ArialMT";
    sizeOut = fontSize;
    colour1 = listColor;
    colour2 = textColor;
}

void KvOptionMenu::setEntries(const std::vector<std::string>& texts)
{
    // After the clearing, each i equals the current row count, so the rows are appended in order
    // and the first becomes current.
    removeAllEntries();
    for (size_t i = 0; i < texts.size(); ++i)
        addEntry(texts[i], int32_t(i));
}

// ---- value, listener, wheel, idle -----------------------------------------------

void KvOptionMenu::setValue(float v)
{
    // The value is kept as given, even when it names no row. A value of -1 or below, or a NaN,
    // leaves currentIndex alone, while -0.5 is cut to row 0. The upper cut-off keeps the int32_t
    // conversion in range.
    value = v;
    // Only a finite value names a row; a huge one names none.
    if (std::isfinite(v) && v > -1.0f) currentIndex = v < 2147483520.0f ? int32_t(v) : kMaxEntries;
    setDirty(true);
}

int32_t KvOptionMenu::valueRow() const
{
    // The range is tested on the float, before the conversion, which is undefined for values that
    // do not fit. A value of 2.7 gives row 2 if that row exists.
    if (!std::isfinite(value) || value < 0.0f || value >= float(kMaxEntries)) return -1;
    const int32_t row = int32_t(value);
    return validIndex(row) ? row : -1;
}

// Reports come from the menu itself and from its scrollbar. The scrollbar's do not go on to the
// listener; they only mark the helper dirty, because the helper draws the popup.
void KvOptionMenu::valueChanged(CControl* sender)
{
    if (kvFrame) hideDeadline = kvFrame->getTick() + kvFrame->exitDelay;
    // While the listener runs, notifying makes onIdle return at once, so a nested idle pass
    // changes no hover state.
    if (sender == this)
    {
        // The wait cursor shows while the view applies the choice.
        notifying = 1;
        if (kvFrame) kvFrame->setCursor(KvCursor::Wait);
        if (listener) listener->valueChanged(this);
        if (kvFrame) kvFrame->setCursor(KvCursor::Default);
        notifying = 0;
        setDirty(true);
    }
    else if (sender == scrollbar)
        helper->setDirty(true);
}

void KvOptionMenu::resetWheelLimit()
{
    // Both are shared, so this frees the next wheel step for every menu, not just one.
    wheelStepped = false;
    lastWheelStep = 0;
}

bool KvOptionMenu::onWheel(const CPoint& where, float distance, int32_t)
{
    if (popupOpen) return popupWheel(where, distance);
    if (style & kMenuFixedCaption) return false;
    // No row to step to, or a wheel movement below one notch: nothing happens.
    if (entryCount == 0 || !(distance > 0.0f || distance < 0.0f)) return false;
    const int64_t now = currentTimeMs();
    // After a step at 1000 ms the next is taken from 1331 ms on. Refused movements do not renew
    // the stamp, so a wheel kept turning still steps at a steady pace.
    if (wheelStepped && now <= lastWheelStep + kWheelStepMs) return false;
    wheelStepped = true;
    lastWheelStep = now;
    // The clamp keeps the conversion and the step of one within int32_t; a value that is not
    // finite counts as row 0.
    const float from = std::isfinite(value) ? std::clamp(value, -1.0f, float(kMaxEntries)) : 0.0f;
    int32_t v = int32_t(from) + (distance > 0.0f ? 1 : -1);
    // The ends wrap around: with 5 rows, a step up from 4 gives 0 and a step down from 0 gives 4.
    if (v >= entryCount) v = 0;
    if (v < 0) v = entryCount - 1;
    setValue(float(v));
    // The listener is called directly and not through valueChanged, so a wheel step shows no wait
    // cursor and leaves hideDeadline alone.
    if (listener) listener->valueChanged(this);
    setDirty(true);
    return true;
}

void KvOptionMenu::onIdle(int32_t arg)
{
    if (!visible || busy || notifying) return;
    KvControl::onIdle(arg);
    CPoint pointer;
    const bool known = kvFrame && kvFrame->getCurrentMouseLocation(pointer);
    // Popup hover is suspended while the scrollbar is dragged. If the hovered row changes, this
    // pass ends there and the caption's hover state waits for a later one.
    if (known && popupOpen && !scrollbarDragging && kvPointInside(popupRect, pointer))
    {
        const int32_t before = hoverRow;
        trackHover(pointer);
        if (hoverRow != before) return;
    }
    // Without a hoverCaptionColor this stays 0, so moving over the menu causes no redraw.
    const uint8_t now =
        isSet(hoverCaptionColor) && known && kvPointInside(mouseArea, pointer) && !popupOpen;
    if (now != hovered)
    {
        hovered = now;
        setDirty(true);
    }
}

int32_t KvOptionMenu::getContentHeight()
{
    return popupRect.height() - topPadding - bottomPadding;
}

bool KvOptionMenu::checkUpdate(const CRect& update) const
{
    // The comparisons include the edges, so rectangles that merely touch count as overlapping.
    return update.left <= size.right && size.left <= update.right && update.top <= size.bottom &&
           size.top <= update.bottom;
}

void KvOptionMenu::forgetControl(KvControl* control)
{
    KvControl::forgetControl(control);
    if (contextMenu == control) contextMenu = nullptr;
    // The helper and the scrollbar are not in the frame's list: they hear it here.
    if (helper) helper->forgetControl(control);
    // Both pointers are tested because this can run while the destructor is deleting them.
    if (scrollbar) scrollbar->forgetControl(control);
}

// ---- closed look ----------------------------------------------------------------

void KvOptionMenu::draw(CDrawContext* context)
{
    setDirty(false);
    if (!visible) return;
    context->setFillColor(listColor);
    context->setFontColor(activeTextColor);
    if (size.right <= size.left) return;
    const int32_t align = (style & kMenuLeftCaption) ? 0 : 1;
    const int32_t captionSize = fontSize - fontSizeReduction;
    // The hover colour comes before captionColor, and activeTextColor serves when neither applies.
    const CColor captionColour = isSet(hoverCaptionColor) && hovered ? hoverCaptionColor
                                 : isSet(captionColor)               ? captionColor
                                                                     : activeTextColor;
    // The first matching look wins. With nothing selected this one is passed over for the fixed
    // caption or the title; an index that names no row, such as kMaxEntries from setValue, draws
    // an empty text instead.
    if ((style & kMenuCurrentCaption) && currentIndex >= 0)
    {
        context->setFont(captionFont ? captionFont : font, captionSize);
        context->setFontColor(captionColour);
        const char* text =
            validIndex(currentIndex) ? entries[size_t(currentIndex)].text.c_str() : "";
        drawFittedText(context, size, text, align);
    }
    else if ((style & kMenuFixedCaption) && captionText)
    {
        if (background) background->draw(context, size);
        context->setFont(captionFont ? captionFont : font, captionSize);
        context->setFontColor(captionColour);
        drawFittedText(context, size, captionText, align);
    }
    else if (!(style & kMenuNoCaption))
    {
        // The title is drawn in textColor with the menu's own font, so captionFont and the caption
        // colours have no effect on it.
        context->setFontColor(textColor);
        context->setFont(font, captionSize);
        drawFittedText(context, size, title.empty() ? "MENU" : title.c_str(), align);
    }
}
