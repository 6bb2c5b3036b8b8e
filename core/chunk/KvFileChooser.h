#pragma once
// Open and save dialogs as the presets and views ask for them: a list of file
// types, a remembered start folder kept in the settings store, and the editor's
// text-editing flag raised while a dialog runs. Given the open editor's dialog slot,
// a dialog runs as its own process and its answer comes in the editor's idle;
// without one (no editor) it is waited for.

#include "platform/KvFileDialog.h"

#include <functional>
#include <string>
#include <vector>

class KvFileChooser
{
public:
    /// Adds the type {name, extension} when both are given.
    explicit KvFileChooser(const std::string& name = {}, const std::string& extension = {});
    virtual ~KvFileChooser() = default;

    void addFileType(const std::string& name, const std::string& extension);
    const std::vector<KvFileType>& fileTypes() const { return types; }

    /// Called with the chosen path when a dialog was accepted, else with false and "".
    using Done = std::function<void(bool accepted, const std::string& path)>;

    /// Save dialog. Starts in path when registryKey is "notset", else in the folder stored
    /// under registryKey, which an accepted dialog updates. The chosen name keeps all its
    /// text and gets the first type's extension appended when it lacks it. On cancel
    /// path is unchanged and the answer is false.
    bool saveDialog(std::string& path, const std::string& registryKey, const std::string& title);
    /// The same answered through done: from slot's poll when a slot is given (never when
    /// the slot ends the dialog, or answered false at once while another one is open),
    /// else before this returns. A question to replace a file goes to slot->ask.
    void saveDialog(KvDialogSlot* slot, const std::string& path, const std::string& registryKey,
                    const std::string& title, Done done);

    /// Open dialog titled "Choose a file to load", starting at path, filtering extension.
    bool openDialog(std::string& path, const std::string& extension);
    void openDialog(KvDialogSlot* slot, const std::string& path, const std::string& extension,
                    Done done);

    std::string description = "Preset file";

    /// Raised while a dialog runs, so that keys reach it rather than the editor.
    std::function<void(bool)> setTextEditing;
    /// The remembered-folder store; the settings store unless replaced.
    std::function<bool(const std::string& key, std::string& out)> readSetting;
    std::function<void(const std::string& key, const std::string& value)> writeSetting;

private:
    void run(KvDialogSlot* slot, const KvFileDialogRequest& request,
             std::function<void(const KvFileDialogAnswer&)> answered);

    std::vector<KvFileType> types;
};
