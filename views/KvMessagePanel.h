#pragma once
// Notices and yes/no questions inside the open editor, drawn in the product's look.
// Nothing waits for the panel: it is shown and the caller goes on, the editor keeps
// ticking and drawing beneath it (inside a host the UI thread is the host's), and a
// question's answer is handed on from the editor's idle after a click or key. One
// panel shows at a time: later notices wait their turn, a second question is answered
// No at once. Closing the editor drops what is shown and waiting and answers nothing.
// Each editor's views and plug-in reach its own panel through a KvMessageScope, so a
// question's answer never outlives the editor that shows it. Notices raised outside
// any scope (tools, tests) go to the panel of the editor opened last; when it closes,
// the one opened before it takes over.

#include "gui/base/CGeometry.h"
#include "platform/KvMessages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class KvGuiEditor;
class PtLooks;
class KvMessageView;
struct VstKeyCode;

class KvMessagePanel : public KvMessageSink
{
public:
    /// editor: whose frame the panel is shown in; looks: its fonts and frame.
    KvMessagePanel(KvGuiEditor* editor, PtLooks& looks);
    ~KvMessagePanel() override;
    KvMessagePanel(const KvMessagePanel&) = delete;
    KvMessagePanel& operator=(const KvMessagePanel&) = delete;

    /// @name KvMessageSink (UI thread)
    /// Shows text now, or after the panels before it (at most kvMaxQueuedMessages wait).
    void notice(const std::string& caption, const std::string& text) override;
    /// Never waits: answers No (with the text on standard error). Use ask.
    bool askYesNo(const std::string& caption, const std::string& text) override;
    /// Shows the question; then gets the answer from poll. While a panel shows, or
    /// without a window, then gets No at once.
    void ask(const std::string& caption, const std::string& text,
             std::function<void(bool)> then) override;

    /// @name Editor life
    /// Becomes the panel for notices raised outside any scope.
    void editorOpened();
    /// Takes the panel away, forgets what waits, answers nothing; hands the sink back.
    void editorClosing();

    /// The editor's idle: an answered panel goes, its answer is handed on, the next
    /// notice shows.
    void poll();

    bool isShowing() const { return view != nullptr; }
    bool showing() const override { return isShowing(); }
    /// Notices waiting behind the one shown.
    size_t waiting() const { return queue.size(); }
    /// Return or Enter answers Yes (OK), Escape answers No; true when used.
    bool onKey(const VstKeyCode& key);
    /// The shown panel's buttons, in frame coordinates (tests and clicks).
    CRect buttonRect(int32_t index) const;

    /// Called from the idle once a panel has been drawn.
    std::function<void()> onShown;

    /// Called by the buttons and keys; the panel goes at the next poll.
    void answer(bool yes);

private:
    struct Request
    {
        std::string caption, text;
        bool question = false;
        std::function<void(bool)> then;
    };
    bool show(Request request);
    void takeDown();

    KvGuiEditor* editor;
    PtLooks& looks;
    KvMessageView* view = nullptr;
    Request current;
    std::deque<Request> queue;
    bool done = false;
    bool result = false;
    bool reported = false;
    int drawnTicks = 0;
    bool installed = false;
};
