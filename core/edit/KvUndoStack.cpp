#include "core/edit/KvUndoStack.h"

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

void KvUndoStack::push(KvCommandBase* command)
{
    while (commands.size() > position)
    {
        delete commands.back();
        commands.pop_back();
    }
    if (command == nullptr) return;
    if (commands.size() >= maxCommands)
    {
        delete commands.front();
        commands.erase(commands.begin());
    }
    commands.push_back(command);
    position = static_cast<uint32_t>(commands.size());
}

void KvUndoStack::undo(KvUniClient* plugin)
{
    if (position == 0) return;
    KvCommandBase* command = commands[position - 1];
    command->undo(plugin);
    command->afterApply();
    --position;
}

void KvUndoStack::redo(KvUniClient* plugin)
{
    if (position >= commands.size()) return;
    KvCommandBase* command = commands[position];
    command->redo(plugin);
    command->afterApply();
    ++position;
}

void KvUndoStack::dropUnchangedTop(KvUniClient* plugin)
{
    KvCommandBase* command = top();
    if (command == nullptr || !command->isUnchanged()) return;
    command->undo(plugin);
    command->afterApply();
    --position;
}

KvCommandBase* KvUndoStack::top() const
{
    return position == 0 ? nullptr : commands[position - 1];
}
