#pragma once

#include "core/edit/KvCommandBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// Linear undo history owned by the core. All operations run on the UI thread.
class KvUndoStack
{
public:
    /// The history keeps at most this many commands; the oldest is dropped beyond it.
    static constexpr std::size_t maxCommands = 1000;

    KvUndoStack();
    ~KvUndoStack();
    KvUndoStack(const KvUndoStack&) = delete;
    KvUndoStack& operator=(const KvUndoStack&) = delete;

    /// Takes ownership; deletes the redo tail first.
    void push(KvCommandBase* command);
    void undo(KvUniClient* plugin);
    void redo(KvUniClient* plugin);
    /// At a gesture's end: undoes the top command when it changed nothing (it stays as a
    /// redo entry until the next push).
    void dropUnchangedTop(KvUniClient* plugin);
    /// The top applied command, nullptr when none.
    KvCommandBase* top() const;

    uint32_t getPosition() const { return position; }
    std::size_t count() const { return commands.size(); }
    std::size_t capacity() const { return commands.capacity(); }
    bool canUndo() const { return position != 0; }
    bool canRedo() const { return commands.size() > position; }

private:
    uint32_t position = 0;
    std::vector<KvCommandBase*> commands;
};
