#include "core/edit/KvUndoStack.h"

#include <gtest/gtest.h>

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
    LoggingCommand(std::string id, Journal& journal, bool unchanged = false)
        : id(std::move(id)), journal(journal), unchanged(unchanged)
    {
    }
    ~LoggingCommand() override { journal.entries.push_back("delete " + id); }
    void undo(KvUniClient*) override { journal.entries.push_back("undo " + id); }
    void redo(KvUniClient*) override { journal.entries.push_back("redo " + id); }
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
    stack.push(new LoggingCommand("A", journal));
    stack.dropUnchangedTop(nullptr);
    EXPECT_EQ(stack.getPosition(), 1u);
    stack.push(new LoggingCommand("B", journal, true));
    stack.dropUnchangedTop(nullptr);
    EXPECT_EQ(stack.getPosition(), 1u);
    EXPECT_EQ(stack.count(), 2u);
    EXPECT_TRUE(stack.canRedo());
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"undo B"}));
}

TEST(KvUndoStackTest, HistoryIsBounded)
{
    Journal journal;
    KvUndoStack stack;
    for (std::size_t i = 0; i < KvUndoStack::maxCommands + 5; ++i)
        stack.push(new LoggingCommand(std::to_string(i), journal));
    EXPECT_EQ(stack.count(), KvUndoStack::maxCommands);
    EXPECT_EQ(stack.getPosition(), KvUndoStack::maxCommands);
    ASSERT_GE(journal.entries.size(), 5u);
    EXPECT_EQ(journal.entries.front(), "delete 0");
    EXPECT_EQ(journal.entries[4], "delete 4");
}
