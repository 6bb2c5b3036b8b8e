/*
 * Puts a message box over an open editor's frame and hands the user's answer to a callback. show
 * builds the covering view with its buttons and keeps the request in current. A click or key only
 * records result and done through answer; the next poll takes the panel down, runs the callback
 * and then shows a queued notice. view doubles as the flag that a panel is up: show refuses while
 * it is set, and takeDown clears it.
 */
#include "views/KvMessagePanel.h"

#include "core/edit/PtGuiHelper.h"
#include "core/plugin/KvKeyCodes.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvGuiEditor.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvPlatformWindow.h"
#include "views/PtLooks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Panels of the editors that are open, in the order they opened; the last one is
// the process's editor sink.
std::vector<KvMessagePanel*> openPanels;

constexpr int32_t kBoxWidth = 820;
constexpr int32_t kLineHeight = 34;
constexpr int32_t kButtonWidth = 160;
constexpr int32_t kButtonHeight = 52;
constexpr int32_t kTextSize = 24;
// wrap starts no further paragraph once it has this many lines.
constexpr int32_t kMaxLines = 20;

CColor colourOf(const PtColour* c)
{
    // The pointer is read unchecked, so c must not be null.
    return CColor{c->r, c->g, c->b, 255};
}

// Breaks text at its newlines and between words so each line fits width.
std::vector<std::string> wrap(CFontDesc* font, const std::string& text, int32_t width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The test is <= so that empty text, or text ending in a newline, still yields an empty line.
    while (start <= text.size() && int32_t(lines.size()) < kMaxLines)
    {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? end : end - start);
        std::string line;
        size_t p = 0;
        while (p <= paragraph.size())
        {
            size_t space = paragraph.find(' ', p);
            std::string word = paragraph.substr(p, space == std::string::npos ? space : space - p);
            std::string candidate = line.empty() ? word : line + " " + word;
            // An empty line takes its word unmeasured, so a word wider than width stands uncut on
            // a line of its own.
            if (!line.empty() && font->textWidth(candidate.c_str(), kTextSize) > width)
            {
                lines.push_back(line);
                line = word;
            }
            else
                line = candidate;
            if (space == std::string::npos) break;
            p = space + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
} // namespace

// A button of the panel: answers on a release over it.
class KvMessageButton : public KvControl
{
public:
    KvMessageButton(const CRect& r, KvFrame* f, KvMessagePanel* panel, const char* text, bool yes,
                    CFontDesc* font)
        : KvControl(r, nullptr, 0, f), panel(panel), text(text), yes(yes)
    {
        setFont(font);
    }
    void draw(CDrawContext* c) override
    {
        c->setFillColor(pressed ? CColor{0x55, 0x4C, 0x5C, 255} : CColor{0x3A, 0x34, 0x3E, 255});
        c->drawRect(size, KvDrawStyle::Filled);
        c->setFrameColor(colourOf(PtGuiHelper::dimTextColour()));
        c->drawRect(size, KvDrawStyle::Stroked);
        c->setFont(getFont(), kTextSize);
        c->setFontColor(colourOf(PtGuiHelper::brightTextColour()));
        c->drawString(text, size, kCenterText);
        setDirty(false);
    }
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t) override
    {
        if (!kvPointInside(size, where)) return kMouseNotHandled;
        if (!(buttons & kLButton)) return kMouseHandled;
        pressed = true;
        setDirty(true);
        return kMouseHandled;
    }
    int32_t onMouseUp(CPoint& where, int32_t, int32_t) override
    {
        // pressed is read before it is cleared: a release counts only after a press on this same
        // button, and sliding off before letting go cancels it.
        const bool over = pressed && kvPointInside(size, where);
        pressed = false;
        setDirty(true);
        if (over) panel->answer(yes);
        return kMouseHandled;
    }

private:
    KvMessagePanel* panel;
    // Only the pointer is kept, so the text must outlive the button; show passes string literals.
    const char* text;
    bool yes;
    bool pressed = false;
};

// The whole frame, dimmed, with the message box in its middle: a modal popup that
// takes every press.
class KvMessageView : public KvViewContainer
{
public:
    KvMessageView(KvFrame* f, PtLooks& looks, const std::string& caption, const std::string& text)
        : KvViewContainer(f->getViewSize(), nullptr, 0, f), looks(looks), caption(caption)
    {
        hitChildrenOnly = false;
        lines = wrap(looks.font(PtFont::Regular), text, kBoxWidth - 80);
        // Two lines of text give 100 + 68 + 40 + 52 + 36 = 296, which leaves 40 between the text
        // and the buttons.
        const int32_t height = 100 + int32_t(lines.size()) * kLineHeight + 40 + kButtonHeight + 36;
        const CRect& all = f->getViewSize();
        box = CRect(0, 0, kBoxWidth, height);
        box.offset((all.width() - kBoxWidth) / 2, (all.height() - height) / 2);
    }
    void draw(CDrawContext* c) override
    {
        c->setFillColor(CColor{0, 0, 0, 150});
        c->drawRect(size, KvDrawStyle::Filled);
        const KvFrameStyle* style = looks.panelFrame();
        if (style) drawNineSlice(*style, box, c);
        // With no style, or one not marked valid, a plain fill gives the box its background.
        if (!style || !style->valid)
        {
            c->setFillColor(CColor{0x25, 0x21, 0x29, 255});
            c->drawRect(box, KvDrawStyle::Filled);
        }
        c->setFont(looks.font(PtFont::Bold), 28);
        c->setFontColor(colourOf(PtGuiHelper::brightTextColour()));
        c->drawString(caption.c_str(),
                      CRect(box.left + 40, box.top + 28, box.right - 40, box.top + 70), kLeftText);
        c->setFont(looks.font(PtFont::Regular), kTextSize);
        int32_t y = box.top + 100;
        for (const std::string& line : lines)
        {
            c->drawString(line.c_str(), CRect(box.left + 40, y, box.right - 40, y + kLineHeight),
                          kLeftText);
            y += kLineHeight;
        }
        for (KvChildSlot* slot : children)
            if (slot->child->isVisible()) slot->child->draw(c);
        setDirty(false);
    }
    void drawRect(CDrawContext* c, const CRect& update) override
    {
        if (!visible || !update.rectOverlap(size)) return;
        const CRect outer = c->getClipRect();
        // draw paints the whole view, so the clip is narrowed to the update area within the
        // caller's clip and put back afterwards.
        CRect clip = update;
        clip.bound(outer);
        c->setClipRect(clip);
        draw(c);
        c->setClipRect(outer);
    }
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override
    {
        // The children get the press first so that the buttons work; their result is dropped.
        KvViewContainer::onMouseDown(where, buttons, index);
        return kMouseHandled; // nothing below the panel gets a press while it shows
    }
    CRect buttonArea(int32_t index, int32_t count) const
    {
        const int32_t gap = 24;
        // Counted from the right edge. In a box from 0 to 820 with two buttons, index 1 spans 620
        // to 780 and index 0 spans 436 to 596.
        const int32_t right = box.right - 40 - (count - 1 - index) * (kButtonWidth + gap);
        return CRect(right - kButtonWidth, box.bottom - 36 - kButtonHeight, right, box.bottom - 36);
    }

private:
    PtLooks& looks;
    std::string caption;
    std::vector<std::string> lines;
    CRect box;
};

KvMessagePanel::KvMessagePanel(KvGuiEditor* window, PtLooks& looksToUse)
    : editor(window), looks(looksToUse)
{
}

KvMessagePanel::~KvMessagePanel()
{
    // If a panel is still up, takeDown asks the editor for its frame, so the editor must still
    // exist here.
    editorClosing();
}

void KvMessagePanel::editorOpened()
{
    // Removing the entry first keeps one per panel, and opening again moves it to the end.
    std::erase(openPanels, this);
    openPanels.push_back(this);
    installed = true;
    setLastEditorPanel(this);
}

void KvMessagePanel::editorClosing()
{
    queue.clear();
    // Drops the callback uncalled.
    current = Request{};
    takeDown();
    // A repeated call, such as the destructor after a close, stops here and leaves the sink alone.
    if (!installed) return;
    installed = false;
    std::erase(openPanels, this);
    // If A opened before B, closing A leaves B as the sink, while closing B hands it to A.
    setLastEditorPanel(openPanels.empty() ? nullptr : openPanels.back());
}

void KvMessagePanel::notice(const std::string& caption, const std::string& text)
{
    Request r{caption, text, false, nullptr};
    // r is moved from only when no panel is up, so the queueing branch still has it whole. After a
    // failed show it is spent, which is why the fallback prints the arguments.
    if (!view && show(std::move(r))) return;
    if (view && queue.size() < kvMaxQueuedMessages)
        queue.push_back(std::move(r));
    else if (!view || queue.size() >= kvMaxQueuedMessages)
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str()); // not lost
}

bool KvMessagePanel::askYesNo(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s (answered No: the editor does not wait)\n", caption.c_str(),
                 text.c_str());
    return false;
}

void KvMessagePanel::ask(const std::string& caption, const std::string& text,
                         std::function<void(bool)> then)
{
    // then is copied into the request, so it can still be called when show fails. On a refusal it
    // runs before ask returns, and callers must be ready for that.
    if (view || messagesQuiet() || !show(Request{caption, text, true, then}))
    {
        if (view)
            std::fprintf(stderr, "%s: %s (answered No: a panel is open)\n", caption.c_str(),
                         text.c_str());
        if (then) then(false);
    }
}

void KvMessagePanel::answer(bool yes)
{
    if (!view) return;
    // Only recorded, because the caller may be a button of this view, which must not be taken down
    // inside its own handler. A second answer before the next poll replaces the first.
    result = yes;
    done = true;
}

bool KvMessagePanel::onKey(const VstKeyCode& key)
{
    if (!view) return false;
    if (key.virt == KvKeyCodes::KEY_RETURN || key.virt == KvKeyCodes::KEY_ENTER)
        answer(true);
    else if (key.virt == KvKeyCodes::KEY_ESCAPE)
        answer(false);
    // Keys that answer nothing are reported as used too while a panel shows.
    return true;
}

CRect KvMessagePanel::buttonRect(int32_t index) const
{
    if (!view) return CRect();
    const auto& children = view->getChildren();
    if (index < 0 || index >= int32_t(children.size())) return CRect();
    return children[size_t(index)]->child->getViewSize();
}

bool KvMessagePanel::show(Request request)
{
    KvFrame* frame = editor->getFrame();
    if (!frame || view) return false;
    view = new KvMessageView(frame, looks, request.caption, request.text);
    const int32_t count = request.question ? 2 : 1;
    const char* labels[2] = {request.question ? "Yes" : "OK", "No"};
    for (int32_t i = 0; i < count; ++i)
    {
        CRect r = view->buttonArea(i, count);
        // The first button records true, for OK as well as Yes.
        auto* button =
            new KvMessageButton(r, frame, this, labels[i], i == 0, looks.font(PtFont::DemiBold));
        view->addChild(button, r.left, r.top);
    }
    view->bringToFront(1);
    view->setDirty(true);
    // Moved only now, after the view has read the caption and text and the loop has used the
    // button count.
    current = std::move(request);
    done = false;
    result = false;
    // Left set by the previous panel, this would keep onShown from being called for the new one.
    reported = false;
    drawnTicks = 0;
    return true;
}

void KvMessagePanel::takeDown()
{
    KvMessageView* shown = view;
    // Cleared before the calls below, so anything they trigger already finds no panel showing.
    view = nullptr;
    done = false;
    if (!shown) return;
    shown->looseFocus();
    shown->forget();
    if (KvFrame* frame = editor->getFrame()) frame->setDirty(true);
}

void KvMessagePanel::poll()
{
    if (view && done)
    {
        const bool yes = current.question && result;
        // The callback is moved out and the panel taken down before it runs, so it can call ask
        // and find the place free; any earlier, its question would be answered No.
        auto then = std::move(current.then);
        current = Request{};
        takeDown();
        if (then) then(yes); // may show the next panel itself
        // Skipped if the callback showed a panel. Otherwise a successful show sets view and ends
        // the loop, leaving later notices queued.
        while (!view && !queue.empty())
        {
            Request next = std::move(queue.front());
            queue.pop_front();
            show(std::move(next));
        }
        return;
    }
    // The frame draws after this poll: the panel has been seen once a tick has passed.
    if (view && !reported && ++drawnTicks > 1)
    {
        // The first poll after show counts to 1, the second to 2 and gets here. A panel answered
        // before that second poll gets no onShown.
        reported = true;
        if (onShown) onShown();
    }
}
