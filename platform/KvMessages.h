#pragma once
// The one message service: notices and yes/no questions captioned with the
// product name. Where they appear: the panel of the editor whose views or plug-in
// raised them (a KvMessageScope names it), else the installed sink (tests record),
// else zenity when a display exists, else standard error. Notices are shown only on the UI thread;
// other threads queue them for drainQueuedMessages. Never call from the audio thread. Inside an
// open editor nothing here waits: a notice is shown and the call returns, and a question's answer
// comes later, from the editor's idle (askYesNoThen).

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/// Where notices and questions go.
class KvMessageSink
{
public:
    virtual ~KvMessageSink() = default;
    /// Shows text until the user closes it.
    virtual void notice(const std::string& caption, const std::string& text) = 0;
    /// Asks text; true on Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
    /// Asks text and hands the answer to then. The default asks askYesNo and answers at
    /// once; the editor's panel answers from its idle, or never when it closes first.
    virtual void ask(const std::string& caption, const std::string& text,
                     std::function<void(bool)> then)
    {
        then(askYesNo(caption, text));
    }
    /// Something is on screen that the user has not closed yet (a sink that does not
    /// wait for its notices says so here).
    virtual bool showing() const { return false; }
};

/// Records every notice and question; answers questions with `answer`.
class KvRecordingMessageSink : public KvMessageSink
{
public:
    struct Entry
    {
        std::string caption;
        std::string text;
        bool question = false;
    };

    void notice(const std::string& caption, const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    std::vector<Entry> entries() const;

    bool answer = false;
    /// Runs while a notice is "open", as a timer on the same thread would.
    std::function<void()> whileOpen;

private:
    mutable std::mutex mutex;
    std::vector<Entry> recorded;
};

/// @name Showing
/// Shows text with an OK button; no re-entry guard. Answers 1 when shown or
/// queued, 0 when nothing was shown.
int showMessage(const std::string& text);
/// printf-style into 8192 bytes (longer texts are cut to 8191 characters).
/// While an earlier call's notice is still open (or the editor's panel shows
/// anything), shows nothing and answers 0.
int showMessageFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Asks a yes/no question and waits; true on Yes. Off the UI thread, or when quiet,
/// nothing is asked and the answer is No. The open editor's panel never waits: it
/// answers No at once (the product asks with askYesNoThen); nor does zenity once a
/// UI thread is marked (in a host).
bool askYesNo(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Asks a yes/no question; then gets the answer when it comes (inside an open editor:
/// from its idle, never when the editor closes first). Off the UI thread, or when
/// quiet, nothing is asked and then gets No at once.
void askYesNoThen(std::function<void(bool)> then, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// @name Setup
/// Marks the calling thread as the UI thread (the adapter marks the host's). Until a
/// thread is marked, every thread shows its notices itself and zenity is waited for
/// (tools, tests); once one is, zenity notices are not waited for and questions
/// outside an editor are answered No at once.
void setMessageUiThread();
/// Stands in for every editor's panel (tests); nullptr gives each editor its own again.
/// The caller keeps the sink alive until it is replaced.
void setEditorMessageSink(KvMessageSink* sink);
/// The panel of the editor opened last, or nullptr: where notices raised outside any
/// KvMessageScope go (tools, tests). Questions never go there: their answer could reach
/// a view of another editor after it has gone.
void setLastEditorPanel(KvMessageSink* panel);
/// Forgets the marked UI thread (tests that marked it through the adapter).
void forgetMessageUiThread();

/// While it lives, notices and questions raised on this thread go to sink: the panel
/// of the editor whose view or plug-in raises them, or nullptr when that plug-in has
/// no editor open (then no editor's panel takes them). The editor's input, keys and
/// idle and the adapter's calls into a plug-in set one; scopes nest.
class KvMessageScope
{
public:
    explicit KvMessageScope(KvMessageSink* sink);
    ~KvMessageScope();
    KvMessageScope(const KvMessageScope&) = delete;
    KvMessageScope& operator=(const KvMessageScope&) = delete;

private:
    KvMessageSink* previous;
    bool previousSet;
};
/// Replaces the zenity / standard error choice (tests install a recording
/// sink); nullptr restores it.
void setMessageSink(KvMessageSink* sink);
/// While quiet (process-wide), notices are dropped and questions answer No.
void setMessagesQuiet(bool quiet);
bool messagesQuiet();

/// Keeps the calling thread quiet while it exists (background loads).
class KvQuietMessages
{
public:
    KvQuietMessages();
    ~KvQuietMessages();
    KvQuietMessages(const KvQuietMessages&) = delete;
    KvQuietMessages& operator=(const KvQuietMessages&) = delete;
};

/// Shows the notices other threads queued. UI thread (the editor's timer).
void drainQueuedMessages();

/// Most notices kept for the UI thread; later ones are dropped.
inline constexpr std::size_t kvMaxQueuedMessages = 16;
