/*
 * Checks three jobs of the GUI helper: lane colours, the listener list, and the mapping from a
 * lane's parameters to host parameter numbers. Colours start from palette defaults or from indexes
 * stored in the registry, so a test stores its values before it builds the helper, inside a
 * temporary home. Listener tests write each call to a shared log, which makes order, duplicates
 * and removals visible.
 */
#include "core/PtGuiHelper.h"

#include "platform/KvRegistry.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Appends its tag and the message number, so tag "a" told 4 logs "a4". The log belongs to the test
// and must outlive the listener.
struct RecordingListener : KvInfoListener
{
    std::vector<std::string>* log;
    std::string tag;
    RecordingListener(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
    void onInform(int message, void*) override { log->push_back(tag + std::to_string(message)); }
};
} // namespace

TEST(GuiHelperColours, DefaultsComeFromThePalette)
{
    KvTempHome home;
    PtGuiHelper helper;
    for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
        EXPECT_EQ(helper.laneColour(lane), ColorPalette[PtGuiHelper::kDefaultPaletteIndex[lane]])
            << lane;
    // The loop above compares one table with another; these fixed colours tie down the values
    // themselves.
    EXPECT_EQ(helper.laneColour(0), (PtColour{140, 22, 159, 255}));
    EXPECT_EQ(helper.laneColour(2), (PtColour{249, 86, 153, 255}));
    EXPECT_EQ(helper.laneColour(13), (PtColour{137, 72, 220, 255}));
    EXPECT_EQ(helper.coloursChanged, 0);
}

TEST(GuiHelperColours, StoredIndexesAndOutOfRangeOnes)
{
    KvTempHome home;
    ASSERT_TRUE(writeRegistryInt("col3", 50));
    ASSERT_TRUE(writeRegistryInt("col5", 44));
    ASSERT_TRUE(writeRegistryInt("col6", -1)); // 4294967295 as unsigned
    PtGuiHelper helper;
    EXPECT_EQ(helper.laneColour(3), (PtColour{135, 23, 69, 255}));
    EXPECT_EQ(helper.laneColour(5), (PtColour{118, 107, 94, 255}));
    // A stored -1 falls back to the first palette entry, while lane 4 below has nothing stored and
    // keeps its default, entry 6.
    EXPECT_EQ(helper.laneColour(6), ColorPalette[0]);
    EXPECT_EQ(helper.laneColour(4), ColorPalette[6]);
    EXPECT_EQ(helper.coloursChanged, 0);
}

TEST(GuiHelperColours, SetOnlyFlagsRealChanges)
{
    KvTempHome home;
    PtGuiHelper helper;
    helper.setLaneColour(1, helper.laneColour(1));
    EXPECT_EQ(helper.coloursChanged, 0);
    PtColour c = helper.laneColour(1);
    // A change in alpha alone counts as a change.
    c.a = 254;
    helper.setLaneColour(1, c);
    EXPECT_EQ(helper.coloursChanged, 1);
    EXPECT_EQ(helper.laneColour(1), c);
    helper.setLaneColour(99, c); // ignored
    // An index off either end gives the first entry, while looking up a colour that is not in the
    // palette gives -1.
    EXPECT_EQ(*PtGuiHelper::paletteColour(45), ColorPalette[0]);
    EXPECT_EQ(*PtGuiHelper::paletteColour(-3), ColorPalette[0]);
    EXPECT_EQ(PtGuiHelper::paletteIndexOf(ColorPalette[27]), 27);
    EXPECT_EQ(PtGuiHelper::paletteIndexOf(PtColour{1, 2, 3, 4}), -1);
    EXPECT_EQ(*PtGuiHelper::dimTextColour(), (PtColour{128, 122, 132, 255}));
    EXPECT_EQ(*PtGuiHelper::brightTextColour(), (PtColour{233, 223, 249, 255}));
    EXPECT_EQ(*PtGuiHelper::whiteColour(), (PtColour{255, 255, 255, 255}));
}

TEST(GuiHelperListeners, OrderDuplicatesAndRemoval)
{
    KvTempHome home;
    PtGuiHelper helper;
    std::vector<std::string> log;
    RecordingListener a(&log, "a"), b(&log, "b");
    helper.addListener(&a);
    helper.addListener(&b);
    helper.addListener(&a);
    // This message has the number 4, as the log shows. A listener added twice is told twice, in
    // the order of adding.
    helper.inform(PtGuiHelper::ZoneLayoutChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"a4", "b4", "a4"}));

    helper.removeListener(&a); // the first entry only
    EXPECT_TRUE(helper.hasListener(&a));
    log.clear();
    helper.inform(2);
    // With the first entry gone the list is b, a, so b now comes first.
    EXPECT_EQ(log, (std::vector<std::string>{"b2", "a2"}));
    helper.removeListener(&a);
    helper.removeListener(&a); // absent: nothing
    EXPECT_FALSE(helper.hasListener(&a));
}

TEST(GuiHelperListeners, ListenerLeavingWhileToldIsSafe)
{
    KvTempHome home;
    PtGuiHelper helper;
    std::vector<std::string> log;
    RecordingListener later(&log, "later");
    // Removes itself and the listener after it from inside the call, so inform has to cope with
    // its list shrinking while it walks it.
    struct Leaver : KvInfoListener
    {
        PtGuiHelper* h;
        KvInfoListener* other;
        void onInform(int, void*) override
        {
            h->removeListener(this);
            h->removeListener(other);
        }
    } leaver;
    leaver.h = &helper;
    leaver.other = &later;
    helper.addListener(&leaver);
    helper.addListener(&later);
    helper.inform(0);
    EXPECT_TRUE(log.empty()); // removed before its turn: not called
    EXPECT_FALSE(helper.hasListener(&leaver));
}

TEST(GuiHelperParameters, HostIndexOfLaneSubParameters)
{
    KvTempHome home;
    PtGuiHelper helper;
    // The host index just before each lane's first parameter. Parameter p of a lane sits at base +
    // 1 + p.
    const int bases[PtGuiHelper::kLanes] = {4,  13, 22, 30, 38, 46,  55,
                                            64, 72, 81, 89, 98, 107, 116};
    for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
    {
        // Index 7 is special: in a lane with fewer than 8 parameters it means the host slot right
        // after the lane's own. Lane 2 has 6 and base 22, so 3 gives 26, 6 gives -1 and 7 gives
        // 29.
        const int n = PtGuiHelper::kLaneParameterCounts[lane];
        const int b = bases[lane];
        EXPECT_EQ(helper.hostParameterIndex(lane, 0), b + 1) << lane;
        EXPECT_EQ(helper.hostParameterIndex(lane, 7), n == 8 ? b + 8 : b + 1 + n) << lane;
        for (int p = n; p < 7; ++p)
            EXPECT_EQ(helper.hostParameterIndex(lane, p), -1) << lane << " " << p;
    }
    EXPECT_EQ(helper.hostParameterIndex(2, 3), 22 + 4); // 6 parameters, base 22
    EXPECT_EQ(helper.hostParameterIndex(2, 7), 22 + 7);
    EXPECT_EQ(helper.hostParameterIndex(13, 7), 122); // the last host parameter
    // Lanes outside 0 to 13 and parameter 8 have no host index.
    EXPECT_EQ(helper.hostParameterIndex(14, 0), -1);
    EXPECT_EQ(helper.hostParameterIndex(-1, 0), -1);
    EXPECT_EQ(helper.hostParameterIndex(0, 8), -1);
}
