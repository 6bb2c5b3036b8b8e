// Random sequences of every kind of edit, undone and redone as a whole (run under
// AddressSanitizer in CI). PT_UNDO_SEED replays one seed.

#include "support/KvUndoProperty.h"

#include <cstdlib>

TEST(KvUndoProperty, RandomEditsUndoToTheStartAndRedoToTheEnd)
{
    uint32_t first = 1;
    uint32_t last = 12;
    if (const char* seed = std::getenv("PT_UNDO_SEED"))
        first = last = uint32_t(std::strtoul(seed, nullptr, 10));
    for (uint32_t seed = first; seed <= last; ++seed)
    {
        KvEditScene scene(seed);
        ptRunUndoProperty(scene, seed, 60);
        if (::testing::Test::HasFatalFailure()) return;
    }
}
