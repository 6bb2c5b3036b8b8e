/*
 * Checks that an effect zone survives being written to a chunk and read back, and which zones and
 * which unit take its values. The fixture puts five equally stamped zones on one lane and selects
 * the second; a test then builds a record with other values and applies it to the lane. The target
 * zone comes from the shared GUI context, not from an argument, so the selection has to be set
 * before the call. The last test takes the same path through a file on disk.
 */
#include "core/chunk/KvDynamicWriteChunk.h"
#include "core/edit/PtGuiHelper.h"
#include "core/presets/KvEffectPresetFile.h"
#include "core/presets/KvPresets.h"
#include "support/KvTempFolder.h"
#include "support/KvTempHome.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

namespace
{
constexpr int lane = 2; // six parameters

// The value depends on the slot and the steps on their index, so shifted data shows in a
// comparison. With base 0.6, slot 3 gets value 0.63, depth 0.3 and step 31 at 0.631.
void stamp(PtZone& zone, float base)
{
    for (int i = 0; i < PtZone::parameterSlots; ++i)
    {
        PtParameterData& p = zone.params[i];
        p.value = base + 0.01f * float(i);
        p.type = uint8_t(1 + i % 3);
        p.depth = base / 2;
        for (int s = 0; s < 32; ++s)
            p.steps[s] = base + 0.001f * float(s);
        zone.options[i] = uint8_t(i);
    }
}
} // namespace

class KvEffectPresetFileTest : public ::testing::Test
{
protected:
    KvEffectPresetFileTest() : file(*fx.engine, context)
    {
        // The zones start at steps 0, 4, 8, 12 and 16, which are the numbers the tests pass to
        // findZone.
        for (int z = 0; z < 5; ++z)
            stamp(fx.addZone(0, lane, 4 * z, 4 * z + 2), 0.1f);
        context.selectedLane = lane;
        context.selectedZone = fx.row(0, lane).findZone(4);
    }

    // The record of a zone stamped with base, ready to read.
    KvDynamicWriteChunk recordOf(float base)
    {
        PtZone source;
        stamp(source, base);
        KvDynamicWriteChunk chunk;
        chunk.version = 24; // as readHeader leaves it for a current file
        fx.engine->writeZone(source, chunk, true);
        // Writing leaves the cursor behind the last word, and reading starts at the cursor, so it
        // goes back to the front.
        chunk.cursor = 0;
        return chunk;
    }

    KvTempHome home;
    PtEngineFixture fx;
    PtGuiHelper context;
    // Built from fx and context, so it has to stay declared after both.
    KvEffectPresetFile file;
};

TEST_F(KvEffectPresetFileTest, SelectedZoneRoundTrip)
{
    KvDynamicWriteChunk out;
    ASSERT_TRUE(file.writeSelectedZone(out));
    EXPECT_EQ(out.cursor, 369u);
    context.selectedZone = nullptr;
    KvDynamicWriteChunk none;
    EXPECT_FALSE(file.writeSelectedZone(none));
    EXPECT_EQ(none.cursor, 0u);

    context.selectedZone = fx.row(0, lane).findZone(4);
    auto chunk = recordOf(0.6f);
    // The last argument is the apply-to-all switch: 0 changes the target zone alone, 1 the lane's
    // other zones as well.
    ASSERT_TRUE(file.applyZoneRecord(lane, chunk, 0.0f));
    EXPECT_FLOAT_EQ(context.selectedZone->params[3].value, 0.63f);
    EXPECT_FLOAT_EQ(context.selectedZone->params[3].steps[31], 0.631f);
    // Without apply-to-all the other zones keep their records.
    EXPECT_FLOAT_EQ(fx.row(0, lane).findZone(0)->params[3].value, 0.13f);
}

TEST_F(KvEffectPresetFileTest, ApplyToAllCopiesTheUnitsParameters)
{
    auto chunk = recordOf(0.6f);
    ASSERT_TRUE(file.applyZoneRecord(lane, chunk, 1.0f));
    for (int step : {0, 4, 8, 12, 16})
    {
        const PtZone& z = *fx.row(0, lane).findZone(step);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_FLOAT_EQ(z.params[i].value, 0.6f + 0.01f * float(i)) << step << " " << i;
            EXPECT_FLOAT_EQ(z.params[i].steps[7], 0.607f);
            EXPECT_FLOAT_EQ(z.params[i].depth, 0.3f);
        }
        if (step != 4) // past the unit's parameters only the target changes
        {
            // Slot 6 keeps 0.1 + 0.06 = 0.16 here, while the target at step 4 takes 0.66 from the
            // record.
            EXPECT_FLOAT_EQ(z.params[6].value, 0.16f) << step;
        }
    }
    EXPECT_FLOAT_EQ(fx.row(0, lane).findZone(4)->params[6].value, 0.66f);
}

TEST_F(KvEffectPresetFileTest, WithoutSelectionTheDefaultZoneTakesIt)
{
    context.selectedZone = nullptr;
    auto chunk = recordOf(0.8f);
    ASSERT_TRUE(file.applyZoneRecord(lane, chunk, 0.0f));
    EXPECT_FLOAT_EQ(fx.row(0, lane).zones[PtEffectRow::defaultSlot].params[0].value, 0.8f);
    // Nothing plays on the lane: the unit follows at once.
    EXPECT_FLOAT_EQ(fx.spy(lane).value(0), 0.8f);
}

TEST_F(KvEffectPresetFileTest, UnitFollowsOnlyThePlayingTarget)
{
    auto chunk = recordOf(0.6f);
    ASSERT_TRUE(file.applyZoneRecord(lane, chunk, 1.0f)); // others touched, none playing
    EXPECT_FLOAT_EQ(fx.spy(lane).value(0), 0.1f);
    // Now the target is the zone that plays, so applying a record also moves the unit, from 0.1 to
    // 0.7.
    fx.engine->playingZone[lane] = context.selectedZone;
    auto again = recordOf(0.7f);
    ASSERT_TRUE(file.applyZoneRecord(lane, again, 1.0f));
    EXPECT_FLOAT_EQ(fx.spy(lane).value(0), 0.7f);
}

TEST_F(KvEffectPresetFileTest, DamagedRecordChangesNothing)
{
    auto full = recordOf(0.6f);
    KvChunk cut;
    // Keeps 200 of the 369 words. The version is set as in recordOf, so the short length is what
    // gets refused.
    cut.copyBytes(full.bytes(), 200 * 4);
    cut.version = 24;
    EXPECT_FALSE(file.applyZoneRecord(lane, cut, 1.0f));
    EXPECT_FLOAT_EQ(context.selectedZone->params[0].value, 0.1f);
    EXPECT_FALSE(file.applyZoneRecord(99, full, 1.0f));
}

namespace
{
// The preset files over a real engine, as the plug-in connects them.
class EngineHost : public KvPresetHost
{
public:
    explicit EngineHost(KvEffectPresetFile& f) : file(f) {}
    bool applyPresetChunk(KvChunk&, bool) override { return false; }
    bool writePresetState(KvChunk&) override { return false; }
    bool writeEffectZone(int, KvChunk& chunk) override { return file.writeSelectedZone(chunk); }
    // The switch is fixed at 1, so loading an effect preset reaches the lane's other zones too.
    bool applyEffectZone(int lane, KvChunk& chunk) override
    {
        return file.applyZoneRecord(lane, chunk, 1.0f);
    }
    std::string effectName(int) override { return "Spy"; }
    std::string loadedProgramName() const override { return name; }
    void setLoadedProgramName(const std::string& n) override { name = n; }
    int loadedBank() const override { return 0; }
    void setLoadedBank(int) override {}
    int loadedProgram() const override { return 0; }
    void setLoadedProgram(int) override {}

private:
    KvEffectPresetFile& file;
    std::string name;
};
} // namespace

TEST_F(KvEffectPresetFileTest, EffectPresetFileRoundTripThroughTheEngine)
{
    KvTempFolder tmp;
    EngineHost host(file);
    KvHandOver handOver;
    KvPresetLibrary library("kvpt", 3, 554534);
    KvPresets presets(host, library, handOver);
    stamp(*context.selectedZone, 0.4f);
    std::string path = tmp.path() + "Wide.kves";
    ASSERT_EQ(presets.saveEffectPreset(lane, path), "Wide");
    // Six header words and the 369 of the record make 375 words, 1500 bytes.
    EXPECT_EQ(KvTempFolder::read(path).size(), 1500u);
    // Replaces the saved values, so the 0.45 in slot 5 (0.4 + 0.05) has to come from the file.
    // Zones 0 and 16 held 0.15 there before the load.
    stamp(*context.selectedZone, 0.2f);
    ASSERT_EQ(presets.loadEffectPreset(lane, path), "Wide");
    for (int step : {0, 4, 16})
    {
        EXPECT_FLOAT_EQ(fx.row(0, lane).findZone(step)->params[5].value, 0.45f) << step;
        EXPECT_FLOAT_EQ(fx.row(0, lane).findZone(step)->params[5].steps[9], 0.409f) << step;
    }
}
