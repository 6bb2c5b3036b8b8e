#pragma once
// Open and save dialogs. The product asks through this interface; the default
// runs zenity as a child process (no shell), and tests install a fake.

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

class KvFileDialog
{
public:
    virtual ~KvFileDialog() = default;

    /// Runs the dialog on the calling (UI) thread. True with chosen set when the user
    /// accepted; false on cancel or when no dialog can be shown.
    virtual bool run(const KvFileDialogRequest& request, std::string& chosen) = 0;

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

    /// The argument vector handed to the program (argv[0] included).
    std::vector<std::string> arguments(const KvFileDialogRequest& request) const;

private:
    std::string program_;
};
