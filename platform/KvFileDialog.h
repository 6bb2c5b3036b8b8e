#pragma once
// Open and save dialogs. The product asks through this interface; the default
// runs zenity as a child process (no shell), and tests install a fake. Inside an
// open editor a dialog never waits on the UI thread (in a host it is the host's):
// it runs as its own process and its answer comes in the editor's idle through the
// editor's KvDialogSlot.

#include "platform/KvSpawn.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// One entry of a dialog's type filter, e.g. {"Parvatone2 Preset", "kvpt"}.
struct KvFileType
{
    std::string name;
    std::string extension; ///< without the dot
};

struct KvFileDialogRequest
{
    bool save = false;
    std::string title;
    std::string startFolder; ///< folder (ending in '/') or file path to start from
    std::vector<KvFileType> types;
};

struct KvFileDialogAnswer
{
    enum class Kind
    {
        accepted,
        cancelled,
        failed ///< the dialog program could not be started
    };
    Kind kind = Kind::cancelled;
    std::string path; ///< the chosen file when accepted
};

/// One dialog that runs while the caller goes on. Destroying it ends a dialog still
/// open (its process killed and reaped).
class KvFileDialogSession
{
public:
    virtual ~KvFileDialogSession() = default;
    /// Never blocks; true with answer set once the dialog has ended.
    virtual bool poll(KvFileDialogAnswer& answer) = 0;
};

class KvFileDialog
{
public:
    virtual ~KvFileDialog() = default;

    /// Runs the dialog and waits for it on the calling thread (tools, tests, no editor).
    /// True with chosen set when the user accepted; false on cancel or when no dialog can
    /// be shown.
    virtual bool run(const KvFileDialogRequest& request, std::string& chosen) = 0;

    /// Starts the dialog and returns at once. The default asks run (a fake answers
    /// there) and hands its answer to the first poll.
    virtual std::unique_ptr<KvFileDialogSession> start(const KvFileDialogRequest& request);

    /// The dialog the product uses: the one installed, else the zenity dialog.
    static KvFileDialog& active();
    /// Installs a dialog (tests install a fake); nullptr restores the default.
    static void install(KvFileDialog* dialog);
};

/// zenity --file-selection, started with posix_spawnp. Without a display it answers
/// "cancelled" at once rather than hang.
class KvZenityFileDialog : public KvFileDialog
{
public:
    explicit KvZenityFileDialog(std::string program = "zenity") : program_(std::move(program)) {}

    bool run(const KvFileDialogRequest& request, std::string& chosen) override;
    /// The dialog as a child process polled from the editor's idle.
    std::unique_ptr<KvFileDialogSession> start(const KvFileDialogRequest& request) override;

    /// The argument vector handed to the program (argv[0] included).
    std::vector<std::string> arguments(const KvFileDialogRequest& request) const;

private:
    std::string program_;
};

/// The open editor's file dialog: at most one at a time, its answer delivered by poll
/// (the editor's idle), ended without an answer when the editor closes. UI thread.
class KvDialogSlot
{
public:
    using FileDone = std::function<void(const KvFileDialogAnswer&)>;
    using Question = std::function<void(const std::string& text, std::function<void(bool)> then)>;

    KvDialogSlot() = default;
    ~KvDialogSlot() { end(); }
    KvDialogSlot(const KvDialogSlot&) = delete;
    KvDialogSlot& operator=(const KvDialogSlot&) = delete;

    /// Starts the active dialog; done gets its answer from poll. A dialog that answers
    /// at once (a fake) is delivered here. False, and done is never called, while one is
    /// already open.
    bool startFile(const KvFileDialogRequest& request, FileDone done);
    bool busy() const { return session != nullptr; }
    /// Delivers the answer of a dialog that has ended. Never blocks.
    void poll();
    /// Ends an open dialog; nothing is delivered.
    void end();

    /// Yes/no questions that belong to a dialog's flow (replacing an existing file): the
    /// editor's own message panel. Unset: the message service asks.
    Question ask;

private:
    std::unique_ptr<KvFileDialogSession> session;
    FileDone pending;
};
