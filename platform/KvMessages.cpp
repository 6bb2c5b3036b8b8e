#include "platform/KvMessages.h"

#include "platform/KvProductName.h"
#include "platform/KvSpawn.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

namespace
{
constexpr std::size_t formatBytes = 8192;

std::atomic<KvMessageSink*> editorStandIn{nullptr};
std::atomic<KvMessageSink*> lastPanel{nullptr};
std::atomic<KvMessageSink*> installedSink{nullptr};
std::atomic<bool> quietAll{false};
std::atomic<std::thread::id> uiThread{std::thread::id()};
std::atomic<bool> formattedGuard{false};
thread_local int quietDepth = 0;
// The innermost KvMessageScope of this thread.
thread_local bool scopeSet = false;
thread_local KvMessageSink* scopeSink = nullptr;

std::mutex queueMutex;
std::deque<std::string>& queued()
{
    static std::deque<std::string> texts;
    return texts;
}
// Built while the module loads, so it is destroyed after everything made later (the
// worker among them) and freed when the module is unloaded.
[[maybe_unused]] const bool queuedReady = (queued(), true);

bool uiThreadMarked()
{
    return uiThread.load(std::memory_order_acquire) != std::thread::id();
}

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

// zenity reads backslash escapes in --text; doubling keeps ours literal.
std::string zenityText(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        out.push_back(c);
        if (c == '\\') out.push_back('\\');
    }
    return out;
}

class StderrSink : public KvMessageSink
{
public:
    void notice(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    bool askYesNo(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "%s: %s (answered No: no display)\n", caption.c_str(), text.c_str());
        return false;
    }
};

class ZenitySink : public KvMessageSink
{
public:
    void notice(const std::string& caption, const std::string& text) override
    {
        // In a host (a UI thread is marked) the host's thread must not wait for it.
        if (uiThreadMarked())
        {
            if (!kvSpawnDetached({"zenity", "--error", "--no-markup", "--title=" + caption,
                                  "--text=" + zenityText(text)}))
                fallback.notice(caption, text);
            return;
        }
        int code = 0;
        if (!kvRunAndWait({"zenity", "--error", "--no-markup", "--title=" + caption,
                           "--text=" + zenityText(text)},
                          code) ||
            code > 1)
            fallback.notice(caption, text); // no zenity, or it could not open the display
    }
    bool askYesNo(const std::string& caption, const std::string& text) override
    {
        // In a host nothing may wait on its UI thread: the quiet answer, at once.
        if (uiThreadMarked())
        {
            std::fprintf(stderr, "%s: %s (answered No: the host's thread does not wait)\n",
                         caption.c_str(), text.c_str());
            return false;
        }
        int code = 1;
        if (!kvRunAndWait({"zenity", "--question", "--no-markup", "--title=" + caption,
                           "--text=" + zenityText(text)},
                          code))
            return fallback.askYesNo(caption, text);
        return code == 0;
    }

private:
    StderrSink fallback;
};

// A question's answer may call into the view that asked: it goes only to the panel
// its scope names, never to the panel of whichever editor opened last.
KvMessageSink& currentSink(bool question = false)
{
    static StderrSink stderrSink;
    static ZenitySink zenitySink;
    KvMessageSink* panel =
        scopeSet ? scopeSink : (question ? nullptr : lastPanel.load(std::memory_order_acquire));
    if (panel != nullptr)
    {
        if (KvMessageSink* s = editorStandIn.load(std::memory_order_acquire)) return *s;
        return *panel;
    }
    if (!scopeSet)
        if (KvMessageSink* s = editorStandIn.load(std::memory_order_acquire)) return *s;
    if (KvMessageSink* s = installedSink.load(std::memory_order_acquire)) return *s;
    if (hasDisplay()) return zenitySink;
    return stderrSink;
}

bool quietHere()
{
    return quietDepth > 0 || quietAll.load(std::memory_order_relaxed);
}

bool onUiThread()
{
    std::thread::id ui = uiThread.load(std::memory_order_acquire);
    return ui == std::thread::id() || ui == std::this_thread::get_id();
}

void enqueue(const std::string& text)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queued().size() < kvMaxQueuedMessages) queued().push_back(text);
}

// Shows now on the UI thread, queues elsewhere. 1 when shown or queued.
int deliver(const std::string& text)
{
    if (quietHere()) return 0;
    if (!onUiThread())
    {
        enqueue(text);
        return 1;
    }
    currentSink().notice(kvProductName(), text);
    return 1;
}

std::string formatText(const char* format, va_list args)
{
    char buffer[formatBytes];
    int n = std::vsnprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
    return n < 0 ? std::string() : std::string(buffer); // vsnprintf cuts and terminates
}
} // namespace

void KvRecordingMessageSink::notice(const std::string& caption, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back({caption, text, false});
    }
    if (whileOpen) whileOpen();
}

bool KvRecordingMessageSink::askYesNo(const std::string& caption, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back({caption, text, true});
    return answer;
}

std::vector<KvRecordingMessageSink::Entry> KvRecordingMessageSink::entries() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

int showMessage(const std::string& text)
{
    return deliver(text);
}

int showMessageFormatted(const char* format, ...)
{
    // Set before formatting, cleared once the notice is closed. The editor's panel does
    // not wait: while it shows, the guard holds as a waiting box's would.
    if (formattedGuard.exchange(true, std::memory_order_acq_rel)) return 0;
    if (onUiThread() && !quietHere() && currentSink().showing())
    {
        formattedGuard.store(false, std::memory_order_release);
        return 0;
    }
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    int result = deliver(text);
    formattedGuard.store(false, std::memory_order_release);
    return result;
}

bool askYesNo(const char* format, ...)
{
    if (quietHere() || !onUiThread()) return false;
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    return currentSink(true).askYesNo(kvProductName(), text);
}

void askYesNoThen(std::function<void(bool)> then, const char* format, ...)
{
    if (quietHere() || !onUiThread())
    {
        then(false);
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    currentSink(true).ask(kvProductName(), text, std::move(then));
}

void setMessageUiThread()
{
    uiThread.store(std::this_thread::get_id(), std::memory_order_release);
}

void forgetMessageUiThread()
{
    uiThread.store(std::thread::id(), std::memory_order_release);
}

void setEditorMessageSink(KvMessageSink* sink)
{
    editorStandIn.store(sink, std::memory_order_release);
}

void setLastEditorPanel(KvMessageSink* panel)
{
    lastPanel.store(panel, std::memory_order_release);
}

KvMessageScope::KvMessageScope(KvMessageSink* sink) : previous(scopeSink), previousSet(scopeSet)
{
    scopeSet = true;
    scopeSink = sink;
}

KvMessageScope::~KvMessageScope()
{
    scopeSet = previousSet;
    scopeSink = previous;
}

void setMessageSink(KvMessageSink* sink)
{
    installedSink.store(sink, std::memory_order_release);
}

void setMessagesQuiet(bool quiet)
{
    quietAll.store(quiet, std::memory_order_relaxed);
}

bool messagesQuiet()
{
    return quietHere();
}

KvQuietMessages::KvQuietMessages()
{
    ++quietDepth;
}

KvQuietMessages::~KvQuietMessages()
{
    --quietDepth;
}

void drainQueuedMessages()
{
    // Not while a notice is open: a timer inside its loop would stack a second one.
    static std::atomic<bool> draining{false};
    kvReapChildren(); // notices shown by zenity that have been closed
    if (!onUiThread() || formattedGuard.load(std::memory_order_acquire) ||
        draining.exchange(true, std::memory_order_acq_rel))
        return;
    for (;;)
    {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (queued().empty()) break;
            text = std::move(queued().front());
            queued().pop_front();
        }
        if (!quietHere()) currentSink().notice(kvProductName(), text);
    }
    draining.store(false, std::memory_order_release);
}
