#pragma once
// Notices and yes/no questions inside the open editor, drawn in the product's look.
// The message service is synchronous, so the panel runs a modal loop on the
// editor's own window: only our window's input and redraws are served meanwhile,
// and the editor's tick is held. The process has one editor sink: the panel of the
// editor opened last; when it closes, the one opened before it takes over.

#include "gui/base/CGeometry.h"
#include "platform/KvMessages.h"

#include <cstdint>
#include <functional>
#include <string>

class KvUniClientEditor;
class KvMessageView;
struct VstKeyCode;

class KvMessagePanel : public KvMessageSink
{
public:
    explicit KvMessagePanel(KvUniClientEditor* editor);
    ~KvMessagePanel() override;
    KvMessagePanel(const KvMessagePanel&) = delete;
    KvMessagePanel& operator=(const KvMessagePanel&) = delete;

    /// @name KvMessageSink (UI thread)
    void notice(const std::string& caption, const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;

    /// @name Editor life
    /// Becomes the process's editor sink.
    void editorOpened();
    /// Ends a running panel (a question answers No) and hands the sink back.
    void editorClosing();

    bool isShowing() const { return view != nullptr; }
    /// Return or Enter answers Yes (OK), Escape answers No; true when used.
    bool onKey(const VstKeyCode& key);
    /// The shown panel's buttons, in frame coordinates (tests and clicks).
    CRect buttonRect(int32_t index) const;

    /// Called once per turn of the modal loop instead of waiting for the window
    /// (headless tests click here).
    std::function<void()> whileOpen;
    /// Called when a panel has been drawn for the first time.
    std::function<void()> onShown;

    /// Called by the buttons.
    void answer(bool yes);

private:
    bool run(const std::string& caption, const std::string& text, bool question);

    KvUniClientEditor* editor;
    KvMessageView* view = nullptr;
    bool done = false;
    bool result = false;
    bool installed = false;
};
