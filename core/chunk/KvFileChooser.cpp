/*
 * Runs the save and open dialogs and reports the outcome through a callback. Both kinds build a
 * request and pass it to run, which blocks when there is no slot and otherwise leaves the dialog
 * to the slot. The blocking overloads wrap the callback ones with a null slot. A save adds two
 * steps after the user's choice: it completes the extension, asking again if that leads to an
 * existing file, and then remembers the folder.
 */
#include "core/chunk/KvFileChooser.h"

#include "core/chunk/KvFiles.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"

#include <memory>
#include <sys/stat.h>

KvFileChooser::KvFileChooser(const std::string& name, const std::string& extension)
{
    if (!name.empty() && !extension.empty()) addFileType(name, extension);
    readSetting = [](const std::string& key, std::string& out)
    { return readRegistryString(key, out); };
    writeSetting = [](const std::string& key, const std::string& value)
    { writeRegistryString(key, value); };
}

void KvFileChooser::addFileType(const std::string& name, const std::string& extension)
{
    types.push_back(KvFileType{name, extension});
}

namespace
{
void tellDialogFailed()
{
    // Never refused: it waits behind whatever the editor's panel shows.
    showMessage("The file dialog could not be opened (it needs zenity); nothing was loaded or "
                "saved.");
}
} // namespace

void KvFileChooser::run(KvDialogSlot* slot, const KvFileDialogRequest& request,
                        std::function<void(const KvFileDialogAnswer&)> answered)
{
    // This path answers before run returns and never calls setTextEditing, so the dialog already
    // open keeps its editing state.
    if (slot != nullptr && slot->busy())
    {
        answered(KvFileDialogAnswer{}); // one dialog at a time: this one is not started
        return;
    }
    // The hook is copied because finish may run after this chooser is gone; it captures values,
    // not this.
    auto editing = setTextEditing;
    if (editing) editing(true);
    auto finish = [editing, answered](const KvFileDialogAnswer& answer)
    {
        // Editing is switched off before the callback runs, and on failure and cancel too, to
        // balance the call above.
        if (editing) editing(false);
        if (answer.kind == KvFileDialogAnswer::Kind::failed) tellDialogFailed();
        answered(answer);
    };
    if (slot == nullptr)
    {
        KvFileDialogAnswer answer;
        if (KvFileDialog::active().run(request, answer.path))
            answer.kind = KvFileDialogAnswer::Kind::accepted;
        finish(answer);
        return;
    }
    slot->startFile(request, finish);
}

bool KvFileChooser::saveDialog(std::string& path, const std::string& registryKey,
                               const std::string& title)
{
    bool accepted = false;
    // With a null slot the callback has run by the time this returns, so capturing the locals by
    // reference works. On cancel path keeps its value.
    saveDialog(nullptr, path, registryKey, title,
               [&](bool ok, const std::string& chosen)
               {
                   accepted = ok;
                   if (ok) path = chosen;
               });
    return accepted;
}

void KvFileChooser::saveDialog(KvDialogSlot* slot, const std::string& path,
                               const std::string& registryKey, const std::string& title, Done done)
{
    // With "notset" the dialog starts in path and no folder is stored. With another key path is
    // ignored, and a failed read leaves the start folder empty.
    bool remember = registryKey != "notset";
    std::string start;
    if (!remember)
        start = path;
    else if (!readSetting || !readSetting(registryKey, start))
        start.clear();
    appendBackslash(start);

    KvFileDialogRequest request;
    request.save = true;
    request.title = title;
    request.startFolder = start;
    request.types = types;
    // The answer may come after the caller's chooser is destroyed, so the callbacks share this
    // copy. File types added later do not reach it.
    auto self = std::make_shared<KvFileChooser>(*this);
    run(slot, request,
        [self, slot, remember, registryKey, done](const KvFileDialogAnswer& answer)
        {
            if (answer.kind != KvFileDialogAnswer::Kind::accepted)
            {
                done(false, {});
                return;
            }
            std::string chosen = answer.path;
            // "EMPTY" is the selector's answer for "no file"; callers test for it as it is.
            const bool appended = !self->types.empty() && chosen != "EMPTY" &&
                                  ensureExtension(chosen, self->types.front().extension);
            auto accept = [self, remember, registryKey, done, chosen](bool yes)
            {
                if (!yes)
                {
                    done(false, {});
                    return;
                }
                // Reached after consent to any replacement, so refusing leaves the remembered
                // folder as it was.
                if (remember && self->writeSetting)
                    self->writeSetting(registryKey, folderOfPath(chosen));
                done(true, chosen);
            };
            struct stat st
            {
            };
            // A failing stat counts as no existing file, and the name is accepted without a
            // question.
            if (!appended || ::stat(chosen.c_str(), &st) != 0)
            {
                accept(true);
                return;
            }
            // The dialog confirmed the name as typed, not the one with the extension.
            auto ask = [&](const std::string& text, std::function<void(bool)> then)
            {
                // The slot may answer later, hence the callback owns copies of accept and chosen.
                if (slot != nullptr && slot->ask)
                    slot->ask(text, std::move(then));
                else
                    then(askYesNo("%s", text.c_str()));
            };
            ask(fileNameOfPath(chosen) + " already exists.\nDo you want to replace it?",
                [accept, chosen](bool yes) { accept(yes); });
        });
}

bool KvFileChooser::openDialog(std::string& path, const std::string& extension)
{
    bool accepted = false;
    openDialog(nullptr, path, extension,
               [&](bool ok, const std::string& chosen)
               {
                   accepted = ok;
                   if (ok) path = chosen;
               });
    return accepted;
}

void KvFileChooser::openDialog(KvDialogSlot* slot, const std::string& path,
                               const std::string& extension, Done done)
{
    KvFileDialogRequest request;
    request.title = "Choose a file to load";
    request.startFolder = path;
    // Offers this one type; those from addFileType serve saving.
    request.types.push_back(KvFileType{description, extension});
    run(slot, request,
        [done](const KvFileDialogAnswer& answer)
        {
            if (answer.kind == KvFileDialogAnswer::Kind::accepted)
                done(true, answer.path);
            else
                done(false, {});
        });
}
