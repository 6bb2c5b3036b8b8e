/*
 * Drives the undo stack with small commands that log their undo, redo and deletion, then compares
 * the log with the exact sequence expected. The stack owns what is pushed, so a "delete" entry
 * shows when it lets a command go. Position counts the applied commands and count also includes
 * those waiting for redo, so the two differ after an undo. The edit target is passed as null
 * because these commands ignore it. In each test the journal must be declared before the stack,
 * since the stack's destruction still writes to it.
 */
#include "core/edit/KvUndoStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Journal
{
    std::vector<std::string> entries;
};

class LoggingCommand : public KvCommandBase
{
public:
    // In the initialiser list the name in parentheses is the parameter, so the move empties the
    // argument and not the member.
    LoggingCommand(std::string id, Journal& journal, bool unchanged = false)
        : id(std::move(id)), journal(journal), unchanged(unchanged)
    {
    }
    ~LoggingCommand() override { journal.entries.push_back("delete " + id); }
    void undo(KvEditTarget*) override
    {
        journal.entries.push_back("undo " + id);
        // Runs after the log entry, so anything the hook causes, such as a nested deletion,
        // appears behind the "undo" line.
        if (onApply) onApply();
    }
    void redo(KvEditTarget*) override
    {
        journal.entries.push_back("redo " + id);
        if (onApply) onApply();
    }
    bool afterApply() override
    {
        // Off by default, which keeps the expected lists of the other tests down to undo, redo and
        // delete.
        if (logAfterApply) journal.entries.push_back("afterApply " + id);
        return false;
    }
    // Returns the current field, so a test can make a command grow after it was pushed.
    std::size_t memorySize() const override { return bytes; }
    bool applyFailed() const override { return fails; }

    std::function<void()> onApply;
    std::size_t bytes = 0;
    bool fails = false;
    bool logAfterApply = false;
    // The same for every instance and unrelated to id; the topAs test depends on this.
    const char* name() const override { return "LoggingCommand"; }
    bool isUnchanged() const override { return unchanged; }

private:
    std::string id;
    Journal& journal;
    bool unchanged;
};
} // namespace

TEST(KvUndoStackTest, FreshStackIsEmptyWithRoomForAHundred)
{
    KvUndoStack stack;
    EXPECT_EQ(stack.getPosition(), 0u);
    EXPECT_GE(stack.capacity(), 100u);
    EXPECT_EQ(stack.top(), nullptr);
}

TEST(KvUndoStackTest, DestructionDeletesNewestFirst)
{
    Journal journal;
    {
        KvUndoStack stack;
        stack.push(new LoggingCommand("A", journal));
        stack.push(new LoggingCommand("B", journal));
        stack.push(new LoggingCommand("C", journal));
        stack.undo(nullptr); // a redo entry is deleted too
        // Removes "undo C", leaving only the deletions made when the scope ends.
        journal.entries.clear();
    }
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"delete C", "delete B", "delete A"}));
}

TEST(KvUndoStackTest, PushAfterUndoDropsRedoTail)
{
    Journal journal;
    KvUndoStack stack;
    stack.push(new LoggingCommand("A", journal));
    stack.push(new LoggingCommand("B", journal));
    stack.push(new LoggingCommand("C", journal));
    stack.undo(nullptr);
    stack.undo(nullptr);
    EXPECT_EQ(stack.getPosition(), 1u);
    stack.push(new LoggingCommand("D", journal));
    EXPECT_EQ(stack.count(), 2u);
    EXPECT_EQ(stack.getPosition(), 2u);
    // The redo tail goes from its newest end, C before B. A stays because it is still applied, and
    // D is held by the stack.
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"undo C", "undo B", "delete C", "delete B"}));
}

TEST(KvUndoStackTest, UndoRedoAtTheEndsDoNothing)
{
    Journal journal;
    KvUndoStack stack;
    stack.undo(nullptr);
    stack.push(new LoggingCommand("A", journal));
    stack.redo(nullptr);
    EXPECT_TRUE(journal.entries.empty());
    stack.undo(nullptr);
    stack.redo(nullptr);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"undo A", "redo A"}));
    EXPECT_EQ(stack.getPosition(), 1u);
}

TEST(KvUndoStackTest, UnchangedTopIsUndoneButKeptForRedo)
{
    Journal journal;
    KvUndoStack stack;
    auto* a = new LoggingCommand("A", journal);
    stack.push(a);
    // A reports a change, so the call leaves it applied.
    stack.dropUnchangedTop(nullptr, a);
    EXPECT_EQ(stack.getPosition(), 1u);
    auto* b = new LoggingCommand("B", journal, true);
    b->logAfterApply = true;
    stack.push(b);
    stack.dropUnchangedTop(nullptr, b);
    EXPECT_EQ(stack.getPosition(), 1u);
    EXPECT_EQ(stack.count(), 2u);
    EXPECT_TRUE(stack.canRedo());
    // B was taken back like a normal undo, including afterApply, and there is no "delete B": it
    // now waits above position 1.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"undo B", "afterApply B"}));
    stack.redo(nullptr); // the entry is still there
    EXPECT_EQ(stack.getPosition(), 2u);
    stack.undo(nullptr);
    journal.entries.clear();
    stack.push(new LoggingCommand("C", journal));
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"delete B"}));
}

// A gesture that pushed nothing (a press that did not start an edit) must not undo an
// older command that happens to equal its before-value.
TEST(KvUndoStackTest, GestureDropsOnlyItsOwnCommand)
{
    Journal journal;
    KvUndoStack stack;
    auto* older = new LoggingCommand("old", journal, true);
    stack.push(older);
    // Null stands for a gesture that pushed nothing. The top command does report itself unchanged,
    // so only the pointer comparison protects it.
    stack.dropUnchangedTop(nullptr, nullptr);
    // Lives in the test function and is never pushed, so the stack must not take it over. It is
    // destroyed before the stack and the journal.
    LoggingCommand other("other", journal, true);
    stack.dropUnchangedTop(nullptr, &other);
    EXPECT_EQ(stack.getPosition(), 1u);
    EXPECT_TRUE(journal.entries.empty());
}

TEST(KvUndoStackTest, HistoryIsBounded)
{
    Journal journal;
    KvUndoStack stack;
    for (std::size_t i = 0; i < KvUndoStack::maxCommands + 5; ++i)
        stack.push(new LoggingCommand(std::to_string(i), journal));
    // Each push beyond the limit removes one command from the old end, so five extra pushes delete
    // 0 to 4 and the count stays at the maximum.
    EXPECT_EQ(stack.count(), KvUndoStack::maxCommands);
    EXPECT_EQ(stack.getPosition(), KvUndoStack::maxCommands);
    ASSERT_GE(journal.entries.size(), 5u);
    EXPECT_EQ(journal.entries.front(), "delete 0");
    EXPECT_EQ(journal.entries[4], "delete 4");
}

TEST(KvUndoStackTest, PushInTheMiddleDeletesExactlyTheRedoTail)
{
    Journal journal;
    KvUndoStack stack;
    for (const char* id : {"1", "2", "3", "4", "5"})
        stack.push(new LoggingCommand(id, journal));
    stack.undo(nullptr);
    stack.undo(nullptr);
    journal.entries.clear();
    auto* x = new LoggingCommand("X", journal);
    stack.push(x);
    // Two undos leave position 3 of 5. Pushing X deletes 5 and 4, giving 1, 2, 3, X.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"delete 5", "delete 4"}));
    EXPECT_EQ(stack.count(), 4u);
    EXPECT_EQ(stack.getPosition(), 4u);
    EXPECT_EQ(stack.top(), x);
}

TEST(KvUndoStackTest, MemoryBoundDropsTheOldestFirst)
{
    Journal journal;
    KvUndoStack stack;
    stack.setMemoryLimit(35);
    for (const char* id : {"1", "2", "3", "4", "5"})
    {
        auto* c = new LoggingCommand(id, journal);
        // Set before the push, so that the size is known when the stack checks its limit.
        c->bytes = 10;
        stack.push(c);
    }
    // Three commands use 30 of 35 bytes. The fourth would make 40 and pushes out 1; the fifth
    // pushes out 2.
    EXPECT_EQ(stack.count(), 3u);
    EXPECT_EQ(stack.getPosition(), 3u);
    EXPECT_LE(stack.memoryInUse(), 35u);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"delete 1", "delete 2"}));

    // One command larger than the limit is kept alone, still undoable.
    auto* big = new LoggingCommand("big", journal);
    big->bytes = 100;
    stack.push(big);
    // At 100 bytes it exceeds the limit alone, so 3, 4 and 5 go, but the newest command is not
    // dropped.
    EXPECT_EQ(stack.count(), 1u);
    EXPECT_EQ(stack.top(), big);
}

TEST(KvUndoStackTest, MemoryBoundAfterUndoKeepsRedoOrder)
{
    // Commands that grow at their first undo (after-states) may pass the limit with
    // nothing applied left: the newest redo entries go then, never one in the middle.
    Journal journal;
    KvUndoStack stack;
    std::vector<LoggingCommand*> all;
    for (const char* id : {"1", "2", "3"})
    {
        auto* c = new LoggingCommand(id, journal);
        c->bytes = 10;
        all.push_back(c);
        stack.push(c);
    }
    stack.setMemoryLimit(40);
    // Each undo adds 5 bytes: 30 becomes 35, then 40, which still fits, then 45, which does not.
    // By then the position is 0, so only redo entries are left to remove.
    for (auto* c : all)
        c->onApply = [c] { c->bytes = 15; };
    stack.undo(nullptr);
    stack.undo(nullptr);
    stack.undo(nullptr);
    EXPECT_LE(stack.memoryInUse(), 40u);
    EXPECT_EQ(stack.getPosition(), 0u);
    ASSERT_GE(stack.count(), 1u);
    journal.entries.clear();
    stack.redo(nullptr);
    // Redo must start with the oldest command, because later ones build on its result. Losing 1
    // and keeping 3 would break that order.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"redo 1"}));
}

TEST(KvUndoStackTest, PushDuringUndoIsRefused)
{
    Journal journal;
    KvUndoStack stack;
    auto* a = new LoggingCommand("A", journal);
    // Starts as true, so a false afterwards proves that the hook ran and the push was refused.
    bool accepted = true;
    a->onApply = [&] { accepted = stack.push(new LoggingCommand("inner", journal)); };
    stack.push(a);
    stack.undo(nullptr);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(stack.count(), 1u);
    EXPECT_EQ(stack.getPosition(), 0u);
    // A refused push still takes ownership: the inner command is deleted at once, while A's undo
    // is running, and the caller must not use it again.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"undo A", "delete inner"}));
    EXPECT_FALSE(stack.isApplying());
}

TEST(KvUndoStackTest, FailedApplyKeepsThePosition)
{
    Journal journal;
    KvUndoStack stack;
    auto* a = new LoggingCommand("A", journal);
    stack.push(a);
    a->fails = true;
    stack.undo(nullptr);
    // The failed command still counts as applied, so the same undo can be tried again once it
    // works. A failed redo likewise stays at 0.
    EXPECT_EQ(stack.getPosition(), 1u);
    a->fails = false;
    stack.undo(nullptr);
    EXPECT_EQ(stack.getPosition(), 0u);
    a->fails = true;
    stack.redo(nullptr);
    EXPECT_EQ(stack.getPosition(), 0u);
}

namespace
{
// Returns the other class's name on purpose, so that a lookup by name alone would yield a pointer
// of the wrong type.
class OtherCommand : public KvCommandBase
{
public:
    void undo(KvEditTarget*) override {}
    void redo(KvEditTarget*) override {}
    const char* name() const override { return "LoggingCommand"; }
};
} // namespace

TEST(KvUndoStackTest, TopAsNeedsNameAndType)
{
    Journal journal;
    KvUndoStack stack;
    EXPECT_EQ(stack.topAs<LoggingCommand>("LoggingCommand"), nullptr);
    auto* a = new LoggingCommand("A", journal);
    stack.push(a);
    EXPECT_EQ(stack.topAs<LoggingCommand>("LoggingCommand"), a);
    EXPECT_EQ(stack.topAs<LoggingCommand>("paramLink"), nullptr);
    stack.push(new OtherCommand); // same name, another class
    EXPECT_EQ(stack.topAs<LoggingCommand>("LoggingCommand"), nullptr);
    stack.undo(nullptr);
    // Top means the last applied command, not the newest stored one, so undoing the other command
    // exposes A again.
    EXPECT_EQ(stack.topAs<LoggingCommand>("LoggingCommand"), a);
}
