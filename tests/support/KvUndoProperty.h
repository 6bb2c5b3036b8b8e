/*
 * Drives a scene through picked edits, then walks the core's undo stack down to position zero and
 * up again, comparing model snapshots. The mask check follows each edit, undo and redo, so a
 * failure points at the step that broke it. On the way down each state is also compared with the
 * snapshot for that command, where there is one; on the way up only the final state is.
 */
#pragma once
// Random edit sequences of every command kind: after them, undoing everything gives the
// starting state word for word and redoing everything the final one; the used-zone
// mask of every row matches its used slots after each step.

#include "core/edit/KvUndoStep.h"
#include "support/KvEditScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

/// Rows whose used-zone mask differs from their used slots, as "pattern/lane" text.
inline std::string ptMaskFaults(const PtPatternEngine& engine)
{
    std::string faults;
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            const PtEffectRow& row = engine.rows[p][lane];
            uint32_t used = 0;
            // Slot k stands for bit k: with only slots 0 and 2 used the mask must be 1 + 4 = 5.
            for (int k = 0; k < PtEffectRow::zoneSlots; ++k)
                used |= row.zones[k].isUsed() ? 1u << k : 0u;
            if (used != row.usedZones())
                faults += std::to_string(p) + "/" + std::to_string(lane) + " ";
        }
    return faults;
}

/// One sequence of edits steps long; failures name the seed to replay.
inline void ptRunUndoProperty(KvEditScene& scene, uint32_t seed, int steps)
{
    // The seed is only printed here. The choices come from scene.pick, so a replay needs a scene
    // set up from the same seed.
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with this seed)");
    scene.recordBefore = true;
    scene.modelOnly = true;
    scene.recordEach = true;
    std::vector<std::string> names;
    KvUniClient& core = *scene.client;
    const auto& kinds = KvEditScene::kinds();
    std::string trail;
    for (int i = 0; i < steps; ++i)
    {
        const auto& kind = kinds[std::size_t(scene.pick(int(kinds.size())))];
        scene.nextEdit();
        const std::size_t pushed = core.undoStack.count();
        const bool made = kind.edit(scene);
        // Only an edit that makes the stack grow adds a name, which keeps names[k] in step with
        // stack entry k.
        if (core.undoStack.count() > pushed) names.push_back(kind.name);
        if (made) trail += std::string(kind.name) + " ";
        const std::string faults = ptMaskFaults(*scene.engine);
        // A failed ASSERT leaves this function only; a caller looping over seeds goes on unless it
        // checks for the failure.
        ASSERT_TRUE(faults.empty()) << "mask after " << kind.name << ": " << faults;
    }
    if (scene.before.empty()) return;
    const std::vector<uint32_t> start = scene.before;
    // Taken before the first undo, as the redo pass has to arrive at this state again.
    const std::vector<uint32_t> end = scene.modelState();
    const uint32_t pushed = core.undoStack.getPosition();
    for (uint32_t i = 0; i < pushed; ++i)
    {
        const std::string undone = core.undoStack.top()->name();
        kvUndoStep(core);
        const std::string faults = ptMaskFaults(*scene.engine);
        ASSERT_TRUE(faults.empty()) << "mask after undo " << i << ": " << faults;
        // Undo runs newest first: with 5 commands, i = 0 takes back command 4, so the state must
        // equal befores[4].
        const std::size_t k = pushed - 1 - i;
        if (k < scene.befores.size() && k < names.size())
        {
            const std::vector<uint32_t> now = scene.modelState();
            // Finds the first differing word, for the failure message only; the verdict is the
            // full comparison below.
            std::size_t at = 0;
            while (at < now.size() && at < scene.befores[k].size() &&
                   now[at] == scene.befores[k][at])
                ++at;
            ASSERT_TRUE(now == scene.befores[k])
                << "undo of command " << k << " (" << names[k] << ", " << undone
                << "), first different word " << at << " of " << now.size() << ": "
                << (at < now.size() ? now[at] : 0) << " for "
                << (at < scene.befores[k].size() ? scene.befores[k][at] : 0)
                << [&]
            {
                std::string t;
                std::size_t offset = 10; // header, payload words, section version
                for (int p = 0; p < 12 && t.empty(); ++p)
                    for (int l = 0; l < 14; ++l)
                    {
                        // A counting pass gives this row's length in words, to turn the position
                        // into a row. With rows of 40 words, word 55 is past row 0/0 (10 to 49)
                        // and becomes word 5 of row 0/1.
                        KvChunk c;
                        c.tempo = 120.0f;
                        c.countOnly = true;
                        scene.engine->writeEffectRow(scene.engine->rows[p][l], c);
                        if (at < offset + c.cursor)
                        {
                            t = "row " + std::to_string(p) + "/" + std::to_string(l) + " word " +
                                std::to_string(at - offset) + ":";
                            break;
                        }
                        offset += c.cursor;
                    }
                for (std::size_t w = at - 6; w < at + 6 && w < now.size(); ++w)
                    t += " " + std::to_string(now[w]) + "/" + std::to_string(scene.befores[k][w]);
                if (k + 1 < scene.befores.size())
                    t += " next " + std::to_string(scene.befores[k + 1][at]);
                return t;
            }();
        }
    }
    EXPECT_EQ(core.undoStack.getPosition(), 0u);
    ASSERT_TRUE(scene.modelState() == start) << "undo all, edits: " << trail;
    for (uint32_t i = 0; i < pushed; ++i)
    {
        kvRedoStep(core);
        const std::string faults = ptMaskFaults(*scene.engine);
        ASSERT_TRUE(faults.empty()) << "mask after redo " << i << ": " << faults;
    }
    ASSERT_TRUE(scene.modelState() == end) << "redo all, edits: " << trail;
}
