/*
 * Keeps the commands in one list split by position: entries below it are applied, entries from it
 * on can be redone. Undo and redo run the command next to that split and move position only when
 * the command did not report failure. The applying flag is up for the whole run of a command, and
 * push, undo and redo all turn back while it is set. Each removal deletes the command as well,
 * since the list owns it.
 */
#include "core/edit/KvUndoStack.h"

#include <cstdio>

namespace
{
/// Marks the history busy while a command runs, so that a push from inside it (a view
/// told of a change) cannot reallocate the list under the running command.
class Applying
{
public:
    explicit Applying(bool& flag) : flag(flag) { flag = true; }
    ~Applying() { flag = false; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

private:
    bool& flag;
};
} // namespace

KvUndoStack::KvUndoStack()
{
    commands.reserve(100);
}

KvUndoStack::~KvUndoStack()
{
    // Newest first: a later command may refer to what an earlier one created.
    while (!commands.empty())
    {
        delete commands.back();
        commands.pop_back();
    }
}

bool KvUndoStack::push(KvCommandBase* command)
{
    if (applying)
    {
        std::fprintf(stderr, "undo history: push during undo or redo refused\n");
        delete command;
        return false;
    }
    // With five commands and position 3, the two newest are deleted. This comes before the null
    // test, so pushing null still clears the redo entries.
    while (commands.size() > position)
    {
        delete commands.back();
        commands.pop_back();
    }
    if (command == nullptr) return false;
    // The redo tail is gone by now, so the oldest entry is an applied one and eraseAt lowers
    // position with it.
    if (commands.size() >= maxCommands) eraseAt(0);
    commands.push_back(command);
    position = static_cast<uint32_t>(commands.size());
    // Position must already count the new command: trim then drops from the old end and the new
    // command is the last to remain.
    trim();
    return true;
}

void KvUndoStack::undo(KvEditTarget* plugin)
{
    if (position == 0 || applying) return;
    KvCommandBase* command = commands[position - 1];
    {
        Applying busy(applying);
        command->undo(plugin);
        command->afterApply();
    }
    if (command->applyFailed()) return;
    --position;
    trim(); // the first undo of some commands captures their after-state
}

void KvUndoStack::redo(KvEditTarget* plugin)
{
    if (position >= commands.size() || applying) return;
    KvCommandBase* command = commands[position];
    {
        Applying busy(applying);
        command->redo(plugin);
        command->afterApply();
    }
    if (command->applyFailed()) return;
    ++position;
}

void KvUndoStack::dropUnchangedTop(KvEditTarget* plugin, const KvCommandBase* own)
{
    KvCommandBase* command = top();
    // The own pointer is only compared here, never followed.
    if (command == nullptr || command != own || applying || !command->isUnchanged()) return;
    {
        Applying busy(applying);
        command->undo(plugin);
        command->afterApply();
    }
    if (!command->applyFailed()) --position;
}

KvCommandBase* KvUndoStack::top() const
{
    return position == 0 ? nullptr : commands[position - 1];
}

std::size_t KvUndoStack::memoryInUse() const
{
    std::size_t total = 0;
    for (const KvCommandBase* command : commands)
        total += command->memorySize();
    return total;
}

void KvUndoStack::setMemoryLimit(std::size_t bytes)
{
    limit = bytes;
    trim();
}

void KvUndoStack::eraseAt(std::size_t index)
{
    delete commands[index];
    commands.erase(commands.begin() + std::ptrdiff_t(index));
    // Removing an applied entry shifts the split down by one; removing a redo entry leaves it
    // where it is.
    if (index < position) --position;
}

void KvUndoStack::trim()
{
    std::size_t total = memoryInUse();
    while (total > limit && commands.size() > 1)
    {
        // Chosen anew each round, because eraseAt may have lowered position to 0. Three applied
        // commands of 30 MiB under a 64 MiB limit lose the oldest, and the loop ends at 60.
        const std::size_t victim = position > 0 ? 0 : commands.size() - 1;
        total -= commands[victim]->memorySize();
        eraseAt(victim);
    }
}
