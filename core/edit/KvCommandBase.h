#pragma once

#include <cstddef>

class KvEditTarget;

/// One undoable edit. The view that makes the edit captures the before-state in the
/// command's constructor and pushes it; the history later calls undo and redo.
class KvCommandBase
{
public:
    virtual ~KvCommandBase() = default;
    virtual void undo(KvEditTarget* plugin) = 0;
    virtual void redo(KvEditTarget* plugin) = 0;
    /// Called after every undo and redo; the answer is not used.
    virtual bool afterApply() { return false; }
    /// Constant string naming the class; the views' merge rules compare it.
    virtual const char* name() const = 0;
    /// True when the edit that followed the push left the target as it was.
    virtual bool isUnchanged() const { return false; }
    /// Bytes the command holds, itself included; the history's memory bound adds them up.
    virtual std::size_t memorySize() const { return 0; }
    /// True when the last undo or redo could not be applied and changed nothing; the
    /// history then keeps its position.
    virtual bool applyFailed() const { return false; }
};
