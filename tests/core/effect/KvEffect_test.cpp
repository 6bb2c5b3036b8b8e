/*
 * Pins down what the effect base class gives a unit that overrides nothing, and what it guarantees
 * to units that do. Plain base objects are asked for defaults, out-of-range indexes, mix gains and
 * text output. Two small derived classes then show the base calling into a unit, and a unit
 * entering and leaving the shared effect list. Units built without a context pass null, which the
 * base accepts.
 */
#include "core/effect/KvEffect.h"
#include "core/effect/KvSystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Records the calls a unit sees, to check the order the base makes them in.
class SpyEffect : public KvEffect
{
public:
    explicit SpyEffect(int32_t count) : KvEffect(7, count, nullptr) {}
    int32_t restart() override
    {
        ++restarts;
        return 42;
    }
    void setParameter(uint32_t index, float v) override
    {
        // Recorded before the base stores the value; the base call is still needed, because
        // setMode resends what was stored.
        calls.push_back({index, v});
        KvEffect::setParameter(index, v);
    }
    int restarts = 0;
    std::vector<std::pair<uint32_t, float>> calls;
};

std::string display(KvEffect& e, int32_t index, float v)
{
    char out[KvEffect::kDisplaySize];
    e.getParameterDisplay(index, 0, v, out, sizeof(out));
    return out;
}
} // namespace

TEST(KvEffect, FreshBaseAnswersItsDefaults)
{
    KvEffect e(3, 3, nullptr);
    EXPECT_EQ(e.parameterCount, 3u);
    EXPECT_EQ(e.kind, 3);
    EXPECT_STREQ(e.name, "KvEffect unspecified");
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(e.getParameterName(i), "no name set");
        EXPECT_EQ(e.getDefault(int32_t(i)), 0.5f);
        // Building a unit does not apply its defaults: the stored value is 0 while the default is
        // 0.5.
        EXPECT_EQ(e.value(i), 0.0f);
        EXPECT_EQ(e.randomAvoidValue(int32_t(i)), -1.0f);
        EXPECT_EQ(e.getSteps(int32_t(i), 0), 0.0f);
        EXPECT_EQ(e.getOption(int32_t(i)), 0);
        EXPECT_FALSE(e.isBipolar(int32_t(i)));
        KvStringList menu;
        e.getOptionNames(int32_t(i), menu);
        EXPECT_TRUE(menu.empty());
    }
    EXPECT_EQ(e.restart(), 1);
    EXPECT_EQ(e.effectMode, 0);
    EXPECT_EQ(e.mix, 0.5f);
    EXPECT_EQ(e.wetGain, 0.70710677f);
    EXPECT_EQ(e.dryGain, 0.70710677f);
}

TEST(KvEffect, OutOfRangeIndexesAnswerNeutralAndChangeNothing)
{
    KvEffect e(0, 3, nullptr);
    // Starts as "x", so a call that left the buffer alone would not pass as "unused".
    char out[KvEffect::kDisplaySize] = "x";
    for (uint32_t bad : {3u, 8u, 1000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(bad);
        EXPECT_STREQ(e.getParameterName(bad), "fail");
        e.copyParameterName(bad, out, sizeof(out));
        EXPECT_STREQ(out, "unused");
        EXPECT_EQ(e.getDefault(int32_t(bad)), 0.0f);
        e.setParameter(bad, 0.75f);
        EXPECT_EQ(e.value(bad), 0.0f);
    }
    EXPECT_EQ(e.getDefault(-1), 0.0f);
    // Runs over the whole array and not just the unit's three parameters, to catch a write that
    // landed in a slot the unit does not use.
    for (uint32_t i = 0; i < KvEffect::kMaxParameters; ++i)
        EXPECT_EQ(e.values[i].load(), 0.0f) << i;
    e.copyParameterName(0, out, sizeof(out));
    EXPECT_STREQ(out, "no name set");
}

TEST(KvEffect, CountsAreBounded)
{
    KvEffect many(0, 100, nullptr);
    EXPECT_EQ(many.parameterCount, KvEffect::kMaxParameters);
    KvEffect none(0, -4, nullptr);
    EXPECT_EQ(none.parameterCount, 0u);
    EXPECT_STREQ(none.getParameterName(0), "fail");
}

TEST(KvEffect, SetMixIsEqualPowerAndClamped)
{
    struct Case
    {
        float mix, wet, dry;
    };
    // Wet is the square root of the mix and dry that of the remainder: 0.25 gives 0.5 and
    // sqrt(0.75) = 0.8660254. The squares add up to 1, and a mix outside 0..1 acts like the nearer
    // end.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},        {1.0f, 1.0f, 0.0f},  {0.5f, 0.70710677f, 0.70710677f},
        {0.25f, 0.5f, 0.8660254f}, {-3.0f, 0.0f, 1.0f}, {7.0f, 1.0f, 0.0f}};
    KvEffect e(0, 1, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mix);
        e.setMix(c.mix);
        EXPECT_FLOAT_EQ(e.wetGain, c.wet);
        EXPECT_FLOAT_EQ(e.dryGain, c.dry);
    }
    // The last case left wet at 1 and dry at 0, so these results show that NaN is taken as a mix
    // of 0 and not skipped.
    e.setMix(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(e.wetGain, 0.0f);
    EXPECT_EQ(e.dryGain, 1.0f);
}

TEST(KvEffect, DisplayAndNamesStayInsideTheirBuffers)
{
    KvEffect e(0, 2, nullptr);
    EXPECT_EQ(display(e, 0, 0.25f), "0.250000");
    EXPECT_EQ(display(e, 1, -1.5f), "-1.500000");

    char small[8];
    std::memset(small, 'z', sizeof(small));
    // Written out in full, 1e30 has 31 digits before the point; the text is cut to seven
    // characters plus the terminator.
    e.getParameterDisplay(0, 0, 1e30f, small, sizeof(small));
    EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
    e.copyParameterName(0, small, sizeof(small));
    EXPECT_STREQ(small, "no name");

    const std::string longName(100, 'a');
    e.setName(longName.c_str());
    EXPECT_EQ(std::strlen(e.name), KvEffect::kNameSize - 1);
}

TEST(KvEffect, StartZoneRunsTheUnitsRestart)
{
    SpyEffect e(3);
    EXPECT_EQ(e.startZone(1000.0, 0), 42);
    EXPECT_EQ(e.restarts, 1);
}

TEST(KvEffect, SetModeResendsEveryValueInOrder)
{
    SpyEffect e(3);
    e.setParameter(0, 0.1f);
    e.setParameter(1, 0.2f);
    e.setParameter(2, 0.3f);
    // Drops the three set-up calls, so only what setMode sends is compared.
    e.calls.clear();
    e.setMode(5);
    EXPECT_EQ(e.effectMode, 5);
    const std::vector<std::pair<uint32_t, float>> expected = {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}};
    EXPECT_EQ(e.calls, expected);
}

namespace
{
class ListedEffect : public KvEffect
{
public:
    // The base constructor does not enter the list, as the bare unit below shows; a listed unit
    // has to ask for it. Leaving needs no code here, since the base destructor takes care of it.
    explicit ListedEffect(KvSystemInfo* context) : KvEffect(1, 2, context) { enterEffectList(); }
};
} // namespace

TEST(KvEffect, UnitsJoinTheEffectListInConstructionOrderAndLeaveIt)
{
    KvResetRegionList regions;
    KvEffectList effects;
    KvSystemInfo info(&regions, &effects);
    {
        KvEffect bare(0, 1, &info);
        EXPECT_TRUE(effects.empty());
        EXPECT_EQ(bare.resetRegions, &regions);
        EXPECT_EQ(bare.context, &info);
    }
    auto a = std::make_unique<ListedEffect>(&info);
    auto b = std::make_unique<ListedEffect>(&info);
    auto c = std::make_unique<ListedEffect>(&info);
    EXPECT_EQ(effects, (KvEffectList{a.get(), b.get(), c.get()}));
    // Removing the middle unit shows that the others close up without changing order.
    b.reset();
    EXPECT_EQ(effects, (KvEffectList{a.get(), c.get()}));
    a.reset();
    c.reset();
    EXPECT_TRUE(effects.empty());
}
