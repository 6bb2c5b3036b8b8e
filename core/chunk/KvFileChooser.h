#pragma once
// Open and save dialogs as the presets and views ask for them: a list of file
// types, a remembered start folder kept in the settings store, and the editor's
// text-editing flag raised while a dialog runs.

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

    /// Save dialog. Starts in path when registryKey is "notset", else in the folder stored
    /// under registryKey, which an accepted dialog updates. The chosen name keeps all its
    /// text and gets the first type's extension appended when it lacks it. On cancel
    /// path is unchanged and the answer is false.
    bool saveDialog(std::string& path, const std::string& registryKey, const std::string& title);

    /// Open dialog titled "Choose a file to load", starting at path, filtering extension.
    bool openDialog(std::string& path, const std::string& extension);

    std::string description = "Preset file";

    /// Raised while a dialog runs, so that keys reach it rather than the editor.
    std::function<void(bool)> setTextEditing;
    /// The remembered-folder store; the settings store unless replaced.
    std::function<bool(const std::string& key, std::string& out)> readSetting;
    std::function<void(const std::string& key, const std::string& value)> writeSetting;

private:
    bool run(const KvFileDialogRequest& request, std::string& chosen);

    std::vector<KvFileType> types;
};
