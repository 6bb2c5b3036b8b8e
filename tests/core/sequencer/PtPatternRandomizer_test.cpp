// The pattern randomizer with the product's real units: hand-worked draws for fixed
// generator states, structural properties over many seeds, and a regression lock on
// the layout one generator state gives.

#include "core/base/KvBaseLibrary.h"
#include "core/effect/KvEffect.h"
#include "support/PtChunkWords.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr float sampleRate = 44100.0f;

/// The generator's values after state seed, read off the shared generator itself.
struct Draws
{
    Draws(int32_t seed, int count)
    {
        setRandomState(seed);
        for (int i = 0; i < count; ++i)
            values.push_back(randomUnitFloat(0));
        setRandomState(seed);
    }
    float next() { return values.at(at++); }
    std::vector<float> values;
    size_t at = 0;
};

/// Fields a scheme sets again after randomizeModulation (their draws still happen).
enum Later : unsigned
{
    none = 0,
    laterValue = 1,
    laterSmooth = 2,
    laterDecay = 4,
    laterTarget = 8,
};

void expectDrawn(float field, float drawn, bool later, const char* name)
{
    if (!later)
    {
        EXPECT_EQ(field, drawn) << name;
    }
}

/// What randomizeModulation leaves in a record, taken off the next 46 draws.
void expectModulation(const PtParameterData& p, Draws& d, const std::string& where,
                      unsigned later = none)
{
    SCOPED_TRACE(where);
    expectDrawn(p.value, d.next(), later & laterValue, "value");
    EXPECT_EQ(p.depth, 2.0f * d.next() - 1.0f);
    EXPECT_EQ(p.attackKnob, 0.3f * d.next());
    EXPECT_EQ(p.releaseKnob, 0.9f * d.next());
    expectDrawn(p.smooth, d.next(), later & laterSmooth, "smooth");
    expectDrawn(p.decay, d.next(), later & laterDecay, "decay");
    EXPECT_EQ(p.amount, 0.69f * d.next() + 0.3f);
    EXPECT_EQ(p.offset, d.next());
    d.next(); // the first speed, replaced below
    expectDrawn(p.target, d.next(), later & laterTarget, "target");
    EXPECT_EQ(p.slope, d.next());
    const float first = d.next();
    EXPECT_EQ(p.repeats, first * d.next());
    EXPECT_EQ(p.speed, 0.5f * d.next() + 0.1f);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p.steps[i], d.next()) << "step " << i;
    EXPECT_EQ(p.attackCoef, envelopeCoefficient(p.attackKnob, sampleRate));
    EXPECT_EQ(p.releaseCoef, envelopeCoefficient(p.releaseKnob, sampleRate));
}

struct RealUnits : PtEngineFixture
{
    RealUnits() : PtEngineFixture(ptMakeLaneUnit) { context->applySampleRate(sampleRate); }
    PtZone& defaults(int lane) { return row(0, lane).zones[PtEffectRow::defaultSlot]; }
    /// A one-step zone that holds the lane's defaults, as the randomizer starts one.
    PtZone scratch(int lane, int first, int last)
    {
        PtZone zone;
        zone.assignParametersFrom(defaults(lane));
        zone.start = uint64_t(first);
        zone.end = uint64_t(last);
        return zone;
    }
};

using RandomizerTest = ::testing::Test;
} // namespace

// Loop 0..2, one pass, generator state 4223, worked from the draws by hand: the first
// zone starts at trunc(2 r0^2) = 0, the lane is trunc(14 r1) = 3 (Ring, six parameters,
// menus on 0 and 2, no values to avoid), m1 = 6 and m2 = 7 leave every record Raw Value,
// the lane mix draw lands in "fixed" and the zone grows to step 1; the next start is 2.
TEST(RandomizerTest, HandWorkedRingZone)
{
    RealUnits f;
    f.engine->loopStart[0] = 0;
    f.engine->loopEnd[0] = 2;
    Draws d(4223, 400);
    f.engine->randomizePattern();

    const float r0 = d.next();
    ASSERT_EQ(int(2.0f * (r0 * r0)), 0);
    ASSERT_EQ(int(d.next() * 14.0f), 3);
    ASSERT_EQ(int(d.next() * 6.0f + 0.5f), 6);
    ASSERT_GE(int(d.next() * 7.0f + 0.5f), 6);

    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        EXPECT_EQ(f.row(0, lane).usedZoneCount(), lane == 3 ? 1 : 0) << lane;
    const PtZone& zone = f.row(0, 3).zones[0];
    ASSERT_TRUE(zone.isUsed());
    EXPECT_EQ(zone.id, 2u);
    EXPECT_EQ(zone.start, 0u);

    const int menus[6] = {2, 0, 4, 0, 0, 0};
    uint8_t options[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (int i = 0; i < 6; ++i)
    {
        expectModulation(zone.params[i], d, "record " + std::to_string(i));
        EXPECT_EQ(zone.params[i].type, 0) << i;
        if (menus[i] == 0) continue;
        options[i] = 0;
        if (d.next() > 0.66f) options[i] = uint8_t(float(menus[i] - 1) * d.next() + 0.5f);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(zone.options[i], options[i]) << "option " << i;
    // Record 6 is not a Ring parameter: it keeps the lane's default.
    EXPECT_EQ(zone.params[6].value, f.defaults(3).params[6].value);

    const float k = d.next();
    ASSERT_GE(int(k * 19.0f), 2);
    EXPECT_EQ(zone.params[7].type, 0);
    EXPECT_EQ(zone.params[7].value, std::min(std::max(d.next() + 0.5f, 0.5f), 1.0f));

    const float e = d.next();
    ASSERT_EQ(int(e * e * 3.0f), 1);
    EXPECT_EQ(zone.end, 1u);
    const float step = d.next();
    ASSERT_GE(int(step * step * 3.0f) + 1, 2); // the pass is over
    EXPECT_EQ(randomUnitFloat(0), d.next()) << "draws taken: " << d.at;
}

// The Filter and Level schemes and the Steptrain, each for a generator state whose path
// was worked out from the draws.
TEST(RandomizerTest, SchemesFromFixedStates)
{
    struct Case
    {
        const char* name;
        int32_t seed;
        std::function<void(RealUnits&, PtZone&, Draws&)> check;
    };
    const Case cases[] = {
        {"Filter, cutoff stepping", 2779570,
         [](RealUnits& f, PtZone& z, Draws& d)
         {
             f.engine->randomizeFilterZone(z);
             const float s = d.next();
             ASSERT_EQ(int(s * 4.9f), 1);
             expectModulation(z.params[0], d, "R0", laterSmooth);
             EXPECT_EQ(z.options[0], uint8_t(13.0f * d.next() + 0.5f));
             EXPECT_EQ(z.options[3], uint8_t(d.next() * 3.5f));
             expectModulation(z.params[1], d, "R1");
             EXPECT_EQ(z.params[0].type, 2);
             ASSERT_GT(d.next(), 0.5f);
             EXPECT_EQ(z.params[0].smooth, d.next());
             EXPECT_EQ(z.params[1].type, 0);
             for (int i = 2; i < 7; ++i)
                 EXPECT_EQ(z.params[i].value, f.engine->laneEffects[8]->getDefault(i)) << i;
         }},
        {"Filter, cutoff sweep", 514736,
         [](RealUnits& f, PtZone& z, Draws& d)
         {
             f.engine->randomizeFilterZone(z);
             ASSERT_EQ(int(d.next() * 4.9f), 2);
             expectModulation(z.params[0], d, "R0", laterValue | laterTarget);
             EXPECT_EQ(z.options[0], uint8_t(13.0f * d.next() + 0.5f));
             EXPECT_EQ(z.options[3], uint8_t(d.next() * 3.5f));
             expectModulation(z.params[1], d, "R1");
             const float value = d.next();
             EXPECT_EQ(z.params[0].value, value);
             EXPECT_EQ(z.params[0].type, 1);
             EXPECT_EQ(z.params[0].target, value < 0.5f ? 1.0f : 0.0f);
             ASSERT_LE(d.next(), 0.7f);
             EXPECT_EQ(z.params[1].type, 0);
         }},
        {"Level, volume gate", 514736,
         [](RealUnits& f, PtZone& z, Draws& d)
         {
             f.engine->randomizeLevelZone(z);
             ASSERT_LE(d.next(), 0.65);
             ASSERT_LE(d.next(), 0.85);
             expectModulation(z.params[0], d, "R0", laterValue | laterSmooth | laterDecay);
             EXPECT_EQ(z.params[0].value, 0.0f);
             ASSERT_GT(d.next(), 0.6);
             // A one-step zone: the Steptrain sets its shares and no step.
             EXPECT_EQ(z.params[0].type, 3);
             ASSERT_GT(d.next(), 0.25f);
             EXPECT_EQ(z.params[0].smooth, 0.0f);
             EXPECT_EQ(z.params[0].decay, 0.75f * d.next() + 0.25f);
             for (int i = 1; i < 5; ++i)
             {
                 EXPECT_EQ(z.params[i].value, f.engine->laneEffects[13]->getDefault(i)) << i;
                 EXPECT_EQ(z.params[i].type, 0) << i;
             }
         }},
        {"Steptrain over four steps", 42424242,
         [](RealUnits& f, PtZone& z, Draws& d)
         {
             (void)f;
             z.start = 2;
             z.end = 5;
             const float before[3] = {0.1f, 1.5f, 2.75f};
             for (int i = 0; i < 3; ++i)
                 z.params[0].steps[i] = before[i];
             z.params[0].steps[3] = 0.4f;
             PtPatternEngine::randomizeSteptrain(z, z.params[0]);
             EXPECT_EQ(z.params[0].type, 3);
             if (d.next() > 0.25f)
             {
                 EXPECT_EQ(z.params[0].smooth, 0.0f);
                 EXPECT_EQ(z.params[0].decay, 0.75f * d.next() + 0.25f);
             }
             else
             {
                 EXPECT_EQ(z.params[0].smooth, d.next());
                 EXPECT_EQ(z.params[0].decay, 0.0f);
             }
             float p = 0.75f;
             for (int i = 0; i < 3; ++i)
             {
                 const float pulses = float(int(d.next() * 3.0f + 0.5f));
                 const float fraction = before[i] - std::floor(before[i]);
                 const float g = d.next() > 0.33 ? 0.99999f : (fraction < 0.2f ? 0.0f : fraction);
                 const bool extra = d.next() > p;
                 EXPECT_EQ(z.params[0].steps[i], extra ? pulses + g : g) << i;
                 if (!extra) p *= 0.95f;
             }
             EXPECT_EQ(z.params[0].steps[3], 0.4f); // the zone's last step stays
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RealUnits f;
        const int lane = std::string(c.name).rfind("Level", 0) == 0 ? 13 : 8;
        PtZone zone = f.scratch(lane, 0, 0);
        Draws d(c.seed, 400);
        c.check(f, zone, d);
        EXPECT_EQ(zone.params[7].type, 0);
        if (std::string(c.name).rfind("Steptrain", 0) != 0)
        {
            EXPECT_EQ(zone.params[7].value, 1.0f);
        }
        EXPECT_EQ(randomUnitFloat(0), d.next()) << "draws taken: " << d.at;
    }
}

namespace
{
/// Real units with the "Random" setting and the change counter of a processing object.
struct Randomizer : RealUnits
{
    KvRelaxed<int32_t> setting{0};
    KvRelaxed<int32_t> counter{0};
    KvRelaxed<int32_t> linkLoopbar{1};

    Randomizer(int first, int last)
    {
        engine->owner.randomSetting = &setting;
        engine->owner.patternChangeCounter = &counter;
        engine->setLinkLoopbar(&linkLoopbar);
        engine->loopStart[0] = first;
        engine->loopEnd[0] = last;
    }

    /// A used zone placed straight into a slot (rows may be filled past what the
    /// editor allows, overlapping).
    void place(int lane, int slot, int first, int last)
    {
        PtZone& z = row(0, lane).zones[slot];
        z.start = uint64_t(first);
        z.end = uint64_t(last);
        z.publish(uint64_t(slot + 1));
        row(0, lane).nextZoneId = std::max<uint64_t>(row(0, lane).nextZoneId, slot + 2);
    }
};

bool overlap(const PtZone& a, const PtZone& b)
{
    return a.start <= b.end && a.end >= b.start;
}
} // namespace

// Over 1000 generator states per "Random" setting, loop 4..12: where new zones go, how
// long they are, what their options and values hold. A zone starting before the loop
// and one after it stay as they are and are never overlapped.
TEST(RandomizerTest, StructureOverManySeeds)
{
    Randomizer f(4, 12);
    for (int setting = 0; setting <= 2; ++setting)
    {
        f.setting = setting;
        for (int32_t seed = 1; seed <= 1000; ++seed)
        {
            f.place(0, 5, 2, 5);
            f.place(1, 9, 12, 13);
            setRandomState(seed * 2147 + 77777 * setting);
            const int32_t before = f.counter;
            f.engine->randomizePattern();
            ASSERT_EQ(f.counter - before, 1);
            int added = 0;
            for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
            {
                SCOPED_TRACE("seed " + std::to_string(seed) + " lane " + std::to_string(lane));
                const PtEffectRow& r = f.row(0, lane);
                const PtZoneLimits& limits = f.engine->laneLimits(lane);
                const KvEffect& unit = *f.engine->laneEffects[lane];
                for (int s = 0; s < PtEffectRow::zoneSlots; ++s)
                {
                    const PtZone& z = r.zones[s];
                    if (!z.isUsed()) continue;
                    ASSERT_LT(z.liveId(), r.nextZoneId + 1);
                    for (int t = s + 1; t < PtEffectRow::zoneSlots; ++t)
                        if (r.zones[t].isUsed())
                        {
                            ASSERT_FALSE(overlap(z, r.zones[t])) << s << " " << t;
                            ASSERT_NE(z.liveId(), r.zones[t].liveId());
                        }
                    if ((lane == 0 && s == 5) || (lane == 1 && s == 9)) continue;
                    ++added;
                    ASSERT_GE(z.start, 4u);
                    ASSERT_LT(z.start, 12u);
                    ASSERT_LE(z.end, 11u);
                    ASSERT_LE(z.end - z.start, 2u);
                    for (int i = 0; i < PtZone::parameterSlots; ++i)
                    {
                        const uint8_t option = z.options[i];
                        if (limits.menuSize[i] == 0)
                        {
                            ASSERT_EQ(option, PtZone::noMenu) << i;
                        }
                        else
                        {
                            ASSERT_LT(option, limits.menuSize[i]) << i;
                        }
                        ASSERT_GE(z.params[i].value, 0.0f) << i;
                        ASSERT_LE(z.params[i].value, 1.0f) << i;
                        ASSERT_GE(z.params[i].target, 0.0f) << i;
                        ASSERT_LE(z.params[i].target, 1.0f) << i;
                        ASSERT_LT(z.params[i].type, modulationTypeCount) << i;
                    }
                    // The Filter and Level schemes set chosen values; every other zone
                    // keeps its values away from what the unit must not be randomized to.
                    if (lane == 8 || lane == 13) continue;
                    for (uint32_t i = 0; i < unit.parameterCount && i < 8; ++i)
                    {
                        const float avoid = const_cast<KvEffect&>(unit).randomAvoidValue(int(i));
                        if (avoid >= 0.0f)
                        {
                            ASSERT_GE(std::fabs(avoid - z.params[i].value), 0.5f) << i;
                        }
                    }
                }
            }
            ASSERT_GT(added, 0) << "seed " << seed;
            EXPECT_EQ(f.row(0, 0).zones[5].end, 5u);
            EXPECT_EQ(f.row(0, 1).zones[9].start, 12u);
            for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
                ASSERT_EQ(f.row(1, lane).usedZoneCount(), 0) << "another pattern changed";
        }
    }
}

// A pass always ends: when every lane covers the loop, and when every row is full (then
// nothing is written anywhere); with one row left open, all zones go there.
TEST(RandomizerTest, PassesEndWhenNoLaneCanTakeAZone)
{
    struct Case
    {
        const char* name;
        int openLane; // -1: none
        bool full;
    };
    const Case cases[] = {{"every lane covers the loop", -1, false},
                          {"every row full", -1, true},
                          {"only the Level row open", 13, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Randomizer f(4, 12);
        f.setting = 2;
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            if (lane == c.openLane) continue;
            if (!c.full)
            {
                f.place(lane, 0, 3, 12); // starts before the loop: kept
                continue;
            }
            // Zones outside the loop only, so the clearing frees none of them.
            for (int s = 0; s < PtEffectRow::zoneSlots; ++s)
                f.place(lane, s, s < 4 ? s : 12 + s % 20, s < 4 ? s : 12 + s % 20);
        }
        setRandomState(4711);
        f.engine->randomizePattern();
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            const int used = f.row(0, lane).usedZoneCount();
            if (lane == c.openLane)
            {
                EXPECT_GT(used, 0);
            }
            else
            {
                EXPECT_EQ(used, c.full ? 32 : 1) << lane;
            }
        }
        EXPECT_EQ(f.counter, 1);
    }
}

// A negative "Random" (only a test sets one) clears the loop and adds nothing, whatever
// the loop bar link; zones that start before the loop stay.
TEST(RandomizerTest, NegativeSettingOnlyClears)
{
    for (int linked : {0, 1})
    {
        Randomizer f(4, 8);
        f.setting = -1;
        f.linkLoopbar = linked;
        f.place(2, 0, 3, 5);
        f.place(2, 1, 4, 4);
        f.place(7, 0, 7, 9);
        f.place(7, 1, 8, 8);
        const uint64_t nextId = f.row(0, 2).nextZoneId;
        f.engine->randomizePattern();
        EXPECT_TRUE(f.row(0, 2).zones[0].isUsed());
        EXPECT_FALSE(f.row(0, 2).zones[1].isUsed());
        EXPECT_FALSE(f.row(0, 7).zones[0].isUsed());
        EXPECT_TRUE(f.row(0, 7).zones[1].isUsed());
        EXPECT_EQ(f.row(0, 2).nextZoneId, nextId);
        int used = 0;
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
            used += f.row(0, lane).usedZoneCount();
        EXPECT_EQ(used, 2);
        EXPECT_EQ(f.counter, 1);
    }
}

// Learned controllers visit zones through the used-zone mask: a zone the randomizer
// frees must leave it, or a lane-wide write lands in a free slot (and a later zone
// published there by other means would be skipped).
TEST(RandomizerTest, UsedZoneMaskFollowsFreedZones)
{
    Randomizer f(4, 8);
    f.setting = -1;
    f.row(0, 2).findOrCreateZone(4);
    f.row(0, 7).findOrCreateZone(9);
    f.engine->randomizePattern();
    ASSERT_FALSE(f.row(0, 2).zones[0].isUsed());
    ASSERT_TRUE(f.row(0, 7).zones[0].isUsed());
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        const PtEffectRow& row = f.row(0, lane);
        uint32_t used = 0;
        for (int k = 0; k < PtEffectRow::zoneSlots; ++k)
            used |= row.zones[k].isUsed() ? 1u << k : 0u;
        EXPECT_EQ(row.usedZones(), used) << "lane " << lane;
    }
}

// A regression lock, not a proof: without a reference implementation nobody can say the
// layout below is the right one, only that it has not changed. The whole loop of 32
// steps with three passes, generator state 1, serialised row by row. Set
// PT_UPDATE_GOLDEN=1 to rewrite the file after a deliberate change of the draw order.
TEST(RandomizerTest, GoldenLayoutOfStateOne)
{
    Randomizer f(0, 32);
    f.setting = 2;
    setRandomState(1);
    f.engine->randomizePattern();
    std::vector<uint32_t> words;
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        const auto row =
            writtenWords([&](KvChunk& c) { f.engine->writeEffectRow(f.row(0, lane), c); });
        words.push_back(uint32_t(f.row(0, lane).nextZoneId));
        words.insert(words.end(), row.begin(), row.end());
    }
    const char* source = std::getenv("PT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path =
        std::string(source) + "/tests/core/sequencer/data/randomized_pattern_state1.words";
    if (const char* update = std::getenv("PT_UPDATE_GOLDEN"); update && *update == '1')
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<uint32_t> stored(words.size() + 1);
    in.read(reinterpret_cast<char*>(stored.data()), std::streamsize(stored.size() * 4));
    stored.resize(size_t(in.gcount()) / 4);
    ASSERT_EQ(stored.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(stored[i], words[i]) << "word " << i;
}

// A lane draw of exactly 1.0 (the generator's largest states round up to it) is the
// last lane, not a fifteenth.
TEST(RandomizerTest, LaneDrawOfOnePicksTheLastLane)
{
    Randomizer f(0, 1);
    Draws d(26800884, 2);
    ASSERT_EQ(d.values[1], 1.0f);
    f.engine->randomizePattern();
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        EXPECT_EQ(f.row(0, lane).usedZoneCount(), lane == 13 ? 1 : 0) << lane;
}
