#pragma once

#include "core/edit/KvCommandBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

/// Linear undo history owned by the core. All operations run on the UI thread.
class KvUndoStack
{
public:
    /// The history keeps at most this many commands; the oldest is dropped beyond it.
    static constexpr std::size_t maxCommands = 1000;
    /// The commands' footprints add up to at most this much (one oversized command is
    /// still kept alone). A whole-state command of a full state holds about 370 KiB per
    /// state (two once undone): this keeps the last 85 or more preset steps of the
    /// largest states, and the whole count of any other edits.
    static constexpr std::size_t defaultMemoryLimit = std::size_t(64) << 20;

    KvUndoStack();
    ~KvUndoStack();
    KvUndoStack(const KvUndoStack&) = delete;
    KvUndoStack& operator=(const KvUndoStack&) = delete;

    /// Takes ownership; deletes the redo tail first. A push while an undo or redo runs
    /// is a programming error: the command is deleted, the history stays as it was and
    /// the answer is false.
    bool push(KvCommandBase* command);
    void undo(KvEditTarget* plugin);
    void redo(KvEditTarget* plugin);
    /// At the end of the gesture that pushed command: undoes it when it changed nothing
    /// (it stays as a redo entry until the next push). Nothing happens when another
    /// command is on top.
    void dropUnchangedTop(KvEditTarget* plugin, const KvCommandBase* command);
    /// The top applied command, nullptr when none.
    KvCommandBase* top() const;
    /// The top applied command as T when it carries name (the merge rules' test of a
    /// continued edit), else nullptr.
    template <class T> T* topAs(const char* name) const
    {
        KvCommandBase* command = top();
        if (command == nullptr || std::strcmp(command->name(), name) != 0) return nullptr;
        return dynamic_cast<T*>(command);
    }
    /// The top applied command when it is a T (the merge rules' test of a continued edit).
    template <class T> T* topOf() const { return dynamic_cast<T*>(top()); }

    uint32_t getPosition() const { return position; }
    std::size_t count() const { return commands.size(); }
    std::size_t capacity() const { return commands.capacity(); }
    bool canUndo() const { return position != 0; }
    bool canRedo() const { return commands.size() > position; }
    bool isApplying() const { return applying; }

    /// Sum of the commands' memorySize.
    std::size_t memoryInUse() const;
    std::size_t memoryLimit() const { return limit; }
    void setMemoryLimit(std::size_t bytes);

private:
    /// Drops commands while the footprint is over the limit: applied ones from the
    /// oldest, then redo entries from the newest; the last command always stays.
    void trim();
    void eraseAt(std::size_t index);

    uint32_t position = 0;
    bool applying = false;
    std::size_t limit = defaultMemoryLimit;
    std::vector<KvCommandBase*> commands;
};
