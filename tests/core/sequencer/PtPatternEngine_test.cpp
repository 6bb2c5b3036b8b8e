/*
 * Checks the pattern engine's editing calls and its stored state, mostly with spy units in the
 * lanes. The state tests turn an engine or a row into 32-bit words, often alter or cut them, and
 * read them into an engine, in many cases comparing by writing again. A section holds a version,
 * the rows of 12 patterns by 14 lanes, order and on/off per lane, the current pattern, then loop
 * start, loop end and rate per pattern; offsets computed in the tests rest on that order. A row is
 * a zone count and its zones, or the default set if it has none and the tempo is above zero.
 */
#include "support/PtChunkWords.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr int delayLane = 11;
constexpr int reverbLane = 12;
constexpr int modulationLane = 10;

// The tempo decides the layout: at 0 an empty row is just its count word, which gives the fixed
// offsets that some tests patch.
std::vector<uint32_t> engineWords(const PtPatternEngine& e, float tempo = 120.0f)
{
    return writtenWords([&](KvChunk& c) { e.writeEngineState(c); }, tempo);
}

std::vector<uint32_t> rowWords(const PtEffectRow& row, float tempo = 120.0f)
{
    return writtenWords([&](KvChunk& c) { row.write(c); }, tempo);
}

/// A few zones with every kind of content on several lanes and patterns.
void populate(PtEngineFixture& f)
{
    PtZone& a = f.addZone(0, 0, 2, 5);
    a.params[0].value = 0.25f;
    a.params[0].type = uint8_t(ModulationType::LfoSine);
    a.params[3].steps[7] = 2.5f;
    a.options[1] = 2;
    // An unusual value, so the round trip shows that this byte is carried along and not reset.
    a.reservedByte = 0xFE;
    f.addZone(0, 0, 8, 8);
    PtZone& m = f.addZone(3, modulationLane, 0, 31);
    m.options[1] = 1;
    // 0xFF is the stored form of "no menu". Together with the 1 above it makes a swap of the two
    // options visible.
    m.options[2] = 0xFF;
    f.addZone(11, reverbLane, 30, 31).params[7].value = 0.75f;
    // This row has no zones, so its default set is what gets written. A row with zones leaves the
    // set out, and an edit there would not survive the round trip.
    f.row(5, 4).zones[PtEffectRow::defaultSlot].params[2].value = 0.625f;
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        f.engine->order[lane] = 13 - lane;
    f.engine->laneOn[3] = 0.0f;
    f.engine->loopStart[2] = 4;
    f.engine->loopEnd[2] = 20;
    f.engine->rateIndex[7] = 9.0f;
    // Selected last, so the current pattern differs from the fresh value 0 and from the patterns
    // whose loop and rate were edited above.
    f.engine->selectPattern(3);
}
} // namespace

TEST(PatternEngine, FreshEngine)
{
    PtEngineFixture f;
    PtPatternEngine& e = *f.engine;
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
    {
        EXPECT_EQ(e.loopStart[p], 0);
        // The loop end is exclusive: 0 to 8 plays steps 0 to 7. A zone's end, by contrast, is the
        // last step it covers.
        EXPECT_EQ(e.loopEnd[p], 8);
        EXPECT_EQ(e.rateIndex[p], 1.0f);
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            EXPECT_EQ(e.rows[p][lane].nextZoneId, 1u);
            EXPECT_EQ(e.rows[p][lane].usedZoneCount(), 0);
        }
    }
    EXPECT_EQ(f.context->stepsPerBeat, 1.0);
    EXPECT_EQ(e.currentStep, -1);
    EXPECT_EQ(e.lastStep, -1);
    EXPECT_EQ(e.currentPattern, 0);
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        EXPECT_EQ(e.order[lane], lane);
        EXPECT_EQ(e.laneOn[lane], 1.0f);
        EXPECT_EQ(e.laneName(lane), "Spy " + std::to_string(lane));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e.laneSlots[lane]) % 32, 0u);
        EXPECT_EQ(e.laneSlots[lane]->effect, e.laneEffects[lane]);
        EXPECT_EQ(e.laneSlots[lane]->mode == PtLaneSlot::tailMode,
                  PtPatternEngine::isTailLane(lane));
        EXPECT_EQ(e.laneSlots[lane]->noLaneMixer, lane == delayLane || lane == reverbLane);
        // Created, restarted once and switched off.
        const auto& calls = f.spy(lane).calls;
        ASSERT_FALSE(calls.empty());
        // The reverb lane is given its mix before the first restart, so its log opens with a
        // different call.
        EXPECT_EQ(calls.front().what, lane == reverbLane ? "setMix" : "restart");
        EXPECT_EQ(calls.back().what, "setActive");
        EXPECT_EQ(calls.back().index, 0);
    }
    EXPECT_EQ(e.laneName(14), "");
    EXPECT_EQ(e.laneName(-1), "");
}

TEST(PatternEngine, LaneDefaultsLiveInSlot31)
{
    PtEngineFixture f;
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        const int count = PtSpyUnit::laneParameterCounts[lane];
        for (int p = 0; p < PtPatternEngine::patternCount; ++p)
        {
            const PtZone& defaults = f.row(p, lane).zones[PtEffectRow::defaultSlot];
            // Capped at 7 because record 7 is reserved: it holds the lane mix, or the unit's own
            // "Wet" on Delay and Reverb.
            for (int i = 0; i < std::min(count, 7); ++i)
                EXPECT_FLOAT_EQ(defaults.params[i].value, 0.1f * float(i + 1)) << lane;
            // Runs over all 32 slots, not just the default one: free slots must already carry the
            // lane's menu layout.
            for (const PtZone& zone : f.row(p, lane).zones)
            {
                EXPECT_EQ(zone.options[0], PtZone::noMenu);
                EXPECT_EQ(zone.options[1], 0) << "parameter 1 has a menu";
                for (int i = count; i < 7; ++i)
                    EXPECT_EQ(zone.options[i], PtZone::noMenu) << lane << " slot " << i;
            }
            if (lane == delayLane || lane == reverbLane)
            {
                // Their own "Wet" (the spy's getDefault(7)), so a new zone sounds.
                EXPECT_FLOAT_EQ(defaults.params[7].value, 0.8f);
                EXPECT_EQ(defaults.options[7], PtZone::noMenu);
            }
            else
            {
                EXPECT_EQ(defaults.params[7].value, 1.0f);
                EXPECT_EQ(defaults.options[7], 0);
            }
        }
    }
}

TEST(PatternEngine, FindOrCreateZone)
{
    PtEngineFixture f;
    PtEffectRow& row = f.row(0, 0);
    row.zones[4].params[2].value = 0.9f; // stale content of a free slot
    PtZone* first = row.findOrCreateZone(5);
    ASSERT_EQ(first, &row.zones[0]);
    EXPECT_EQ(first->start, 5u);
    EXPECT_EQ(first->end, 5u);
    // A fresh row's counter stands at 1, yet the first zone gets id 2 and the next one 3.
    EXPECT_EQ(first->id, 2u);
    EXPECT_EQ(row.findOrCreateZone(5), first);
    first->end = 7;
    // The search goes by covered range, not by start: with its end at 7 the first zone answers for
    // step 7 as well, and no second zone is made.
    EXPECT_EQ(row.findOrCreateZone(7), first);
    PtZone* second = row.findOrCreateZone(9);
    ASSERT_EQ(second, &row.zones[1]);
    EXPECT_EQ(second->id, 3u);

    // A new zone starts with the lane's defaults (or the given source), never with
    // whatever its slot held before.
    for (int s = 10; s < 12; ++s)
        row.findOrCreateZone(s);
    // Steps 9, 10 and 11 took slots 1 to 3, so step 14 lands in slot 4, where 0.9 was left behind.
    // The expected 0.3 is the spy's default for parameter 2, 0.1 * (2 + 1).
    PtZone* fifth = row.findOrCreateZone(14);
    ASSERT_EQ(fifth, &row.zones[4]);
    EXPECT_FLOAT_EQ(fifth->params[2].value, 0.3f);
    PtZone source;
    source.params[2].value = 0.55f;
    source.options[1] = 2;
    PtZone* sixth = row.findOrCreateZone(20, &source);
    EXPECT_EQ(sixth->params[2].value, 0.55f);
    EXPECT_EQ(sixth->options[1], 2);

    // Steps run from 0 to 31; the values just outside must give null instead of a zone.
    EXPECT_EQ(row.findOrCreateZone(-1), nullptr);
    EXPECT_EQ(row.findOrCreateZone(32), nullptr);
}

TEST(PatternEngine, FullRowCreatesNothing)
{
    PtEngineFixture f;
    PtEffectRow& row = f.row(0, 0);
    // Slot 31 is filled too. It holds the default set only as long as no zone needs it, so a full
    // row has 32 zones and no defaults.
    for (auto& zone : row.zones)
    {
        zone.start = 3;
        zone.end = 3;
        // The range is in place before the slot gets its id and counts as used.
        zone.publish(row.takeFreshId());
    }
    // Every slot covers step 3 here, and the lowest one wins. Finding an existing zone must still
    // work when there is no room for a new one.
    EXPECT_EQ(row.findOrCreateZone(3), &row.zones[0]);
    EXPECT_EQ(row.findOrCreateZone(7), nullptr);
    EXPECT_EQ(row.usedZoneCount(), 32);
}

namespace
{
/// The used zones as the row's mask should show them.
uint32_t usedBits(const PtEffectRow& row)
{
    // Rebuilt from the zones themselves, so a mask that was not updated along with them shows up.
    // Slot 0 is bit 0; the shift is unsigned because slot 31 uses the top bit.
    uint32_t bits = 0;
    for (int k = 0; k < PtEffectRow::zoneSlots; ++k)
        if (row.zones[k].isUsed()) bits |= 1u << k;
    return bits;
}
} // namespace

TEST(PatternEngine, ClearRowZones)
{
    struct Case
    {
        bool all;
        KvRelaxed<int32_t> link;
        std::vector<int> kept; // starts of the zones left
    };
    // With the loop link on and "all" off, only zones starting inside the loop 4 to 8 go: 4 and 7
    // are removed, while 3 and 8 stay because the end is exclusive. Asking for all, or having the
    // link off, empties the row.
    const Case cases[] = {
        {false, 1, {3, 8}},
        {true, 1, {}},
        {false, 0, {}},
    };
    for (const auto& c : cases)
    {
        PtEngineFixture f;
        f.engine->setLinkLoopbar(&c.link);
        f.engine->loopStart[0] = 4;
        f.engine->loopEnd[0] = 8;
        PtEffectRow& row = f.row(0, 2);
        for (int s : {3, 4, 7, 8})
            f.addZone(0, 2, s, s);
        // This zone now covers 3 to 6 and overlaps the loop, but its start at 3 lies before it, so
        // it is kept.
        row.zones[0].end = 6; // reaching into the loop does not count
        const uint64_t next = row.nextZoneId;
        row.clearRowZones(c.all);
        std::vector<int> kept;
        for (const auto& zone : row.zones)
            if (zone.isUsed()) kept.push_back(int(zone.start));
        EXPECT_EQ(kept, c.kept) << c.all << c.link;
        EXPECT_EQ(row.usedZones(), usedBits(row)) << c.all << c.link;
        // An emptied row starts numbering again at 1. While zones remain the counter must not move
        // back, or a new zone could repeat one of their ids.
        EXPECT_EQ(row.nextZoneId, c.kept.empty() ? 1u : next);
    }
}

TEST(PatternEngine, FindNeighbourZone)
{
    PtEngineFixture f;
    PtEffectRow& row = f.row(0, 0);
    PtZone& left = f.addZone(0, 0, 1, 2);
    PtZone& farLeft = f.addZone(0, 0, 0, 0);
    PtZone& middle = f.addZone(0, 0, 10, 12);
    PtZone& right = f.addZone(0, 0, 20, 25);
    PtZone& last = f.addZone(0, 0, 28, 31);
    // The nearest zone on the left is preferred, here the one at 1 to 2 even though another starts
    // at 0. Creation order plays no part: farLeft was added after left.
    EXPECT_EQ(row.findNeighbourZone(middle), &left);
    EXPECT_EQ(row.findNeighbourZone(left), &farLeft);
    // Nothing lies to the left of step 0, so the search turns to the right and takes the nearest
    // zone there.
    EXPECT_EQ(row.findNeighbourZone(farLeft), &left);
    EXPECT_EQ(row.findNeighbourZone(last), &right);

    PtEngineFixture g;
    PtZone& alone = g.addZone(0, 0, 28, 31);
    EXPECT_EQ(g.row(0, 0).findNeighbourZone(alone), nullptr);
    PtZone& garbage = g.row(0, 0).zones[5];
    // A range with all bits set would be -1 as a signed number and far past the row as an unsigned
    // one. The search has to cope with it and still find the one real zone.
    garbage.start = ~uint64_t(0);
    garbage.end = ~uint64_t(0);
    EXPECT_EQ(g.row(0, 0).findNeighbourZone(garbage), &alone);
}

TEST(PatternEngineState, SectionSizes)
{
    PtEngineFixture f;
    // A default set takes 371 words and there are 12 * 14 = 168 empty rows: 168 * 371 = 62328,
    // plus the 234 words that remain without tempo.
    EXPECT_EQ(engineWords(*f.engine, 120.0f).size(), 62562u);
    // Made of 1 version word, 168 zone counts, 14 * 2 lane words, 1 current pattern and 12 * 3
    // loop and rate words.
    EXPECT_EQ(engineWords(*f.engine, 0.0f).size(), 234u);
    const PtZone zone;
    // Eight parameter records of 46 words make 368, with three more words in front. The other form
    // has two words fewer.
    EXPECT_EQ(writtenWords([&](KvChunk& c) { zone.write(c, false); }).size(), 371u);
    EXPECT_EQ(writtenWords([&](KvChunk& c) { zone.write(c, true); }).size(), 369u);

    const auto words = engineWords(*f.engine, 0.0f);
    EXPECT_EQ(words[0], 12u);
    // Skips the version and one count word per row, which holds only because the rows are empty
    // and the tempo is 0.
    const size_t lanes = 1 + 168;
    for (int lane = 0; lane < 14; ++lane)
    {
        EXPECT_EQ(words[lanes + 2 * lane], uint32_t(lane));
        EXPECT_EQ(wordFloat(words[lanes + 2 * lane + 1]), 1.0f);
    }
    EXPECT_EQ(words[lanes + 28], 0u);
    EXPECT_EQ(words[lanes + 29], 0u);
    EXPECT_EQ(words[lanes + 30], 8u);
    EXPECT_EQ(words[lanes + 31], 1u);
}

TEST(PatternEngineState, RoundTripIsExact)
{
    PtEngineFixture f;
    populate(f);
    const auto words = engineWords(*f.engine);
    for (int32_t source : {int32_t(kKvSourceMemory), int32_t(kKvSourceFile)})
    {
        SCOPED_TRACE(source);
        PtEngineFixture g;
        auto reader = wordReader(words);
        // Memory is read twice (probe, then live); other carriers once, through scratch.
        reader->sourceKind = source;
        ASSERT_TRUE(g.engine->readEngineState(*reader));
        EXPECT_EQ(reader->cursor, words.size());
        // Writing the loaded engine again compares every stored word, including those the single
        // checks below do not name.
        EXPECT_EQ(engineWords(*g.engine), words);
        EXPECT_EQ(g.engine->currentPattern, 3);
        EXPECT_EQ(g.engine->order[0], 13);
        EXPECT_EQ(g.engine->laneOn[3], 0.0f);
        EXPECT_EQ(g.engine->loopStart[2], 4);
        EXPECT_EQ(g.engine->rateIndex[7], 9.0f);
        EXPECT_EQ(g.row(0, 0).zones[1].id, 3u);
        // After a load the counter stands one past the highest stored id, 3, so later zones do not
        // repeat it.
        EXPECT_EQ(g.row(0, 0).nextZoneId, 4u);
        EXPECT_EQ(g.row(0, 0).zones[0].reservedByte, 0xFE);
        EXPECT_EQ(g.row(5, 4).zones[PtEffectRow::defaultSlot].params[2].value, 0.625f);
        // A load must also leave the play position at "no step yet", as in a fresh engine.
        EXPECT_EQ(g.engine->lastStep, -1);
    }
}

TEST(PatternEngineState, DefaultSetTravelsOnlyWithTempo)
{
    PtEngineFixture f;
    f.row(0, 0).zones[PtEffectRow::defaultSlot].params[0].value = 0.875f;
    for (float tempo : {120.0f, 0.0f})
    {
        const auto words = rowWords(f.row(0, 0), tempo);
        // The row is empty: its count word plus a set of 371 words, or the count alone without
        // tempo. In the second case the reader's own default, 0.1, has to stay.
        EXPECT_EQ(words.size(), tempo > 0.0f ? 372u : 1u);
        PtEngineFixture g;
        auto reader = wordReader(words, 24, tempo);
        ASSERT_TRUE(g.engine->readEffectRow(0, 0, *reader));
        EXPECT_EQ(g.row(0, 0).zones[PtEffectRow::defaultSlot].params[0].value,
                  tempo > 0.0f ? 0.875f : 0.1f);
    }
}

TEST(PatternEngineState, OldSectionsSwapModulationMenus)
{
    for (int32_t version : {11, 12})
    {
        PtEngineFixture f;
        populate(f);
        auto words = engineWords(*f.engine);
        // The section's own version word is patched while the rest stays equal, so any difference
        // between the two runs comes from the version check.
        words[0] = uint32_t(version);
        PtEngineFixture g;
        auto reader = wordReader(words);
        ASSERT_TRUE(g.engine->readEngineState(*reader));
        const PtZone& m = g.row(3, modulationLane).zones[0];
        // Menu 2 of the spy has no menu, so a swapped-in choice there becomes "none".
        EXPECT_EQ(m.options[1], version == 11 ? PtZone::noMenu : 1) << version;
        EXPECT_EQ(m.options[2], PtZone::noMenu) << version;
        EXPECT_EQ(g.row(0, 0).zones[0].options[1], 2) << "other lanes keep their menus";
    }
}

TEST(PatternEngineState, RatesAndPatterns)
{
    PtEngineFixture f;
    PtPatternEngine& e = *f.engine;
    for (int k = 1; k <= 10; ++k)
    {
        // Eleven rates share the range 0 to 1, so index k is k / 11. The extra half slot keeps
        // float rounding from tipping the value into the slot below.
        e.setPatternResolution(float(k) * 0.09090909f + 0.04545455f);
        EXPECT_EQ(e.rateIndex[0], float(k));
        EXPECT_EQ(f.context->stepsPerBeat, PtPatternEngine::stepRates[k]);
    }
    e.setPatternResolution(0.0f);
    EXPECT_EQ(e.rateIndex[0], 0.0f);
    // NaN fails every comparison, so it needs a defined result of its own: index 0.
    e.setPatternResolution(std::nanf(""));
    EXPECT_EQ(e.rateIndex[0], 0.0f);

    e.setPatternResolution(3.0f * 0.09090909f + 0.04545455f);
    // Fits a beat of 22050 samples, 44100 Hz at 120 BPM, split into four steps. The integer
    // version drops the half sample.
    EXPECT_EQ(f.context->samplesPerStep, 5512.5);
    EXPECT_EQ(f.context->samplesPerStepInt, 5512);

    // Index 11 is one past the last rate. Selecting the pattern brings it down to 10, both in the
    // stored field and in the step rate, which becomes 3 per beat.
    e.rateIndex[4] = 11.0f;
    e.selectPattern(4);
    EXPECT_EQ(e.currentPattern, 4);
    EXPECT_EQ(e.rateIndex[4], 10.0f);
    EXPECT_EQ(f.context->stepsPerBeat, 3.0);
    e.loopStart[4] = 3;
    e.loopEnd[4] = 13;
    // Different from any valid loop, so the check shows that the link reports the newly selected
    // pattern's loop.
    int32_t first = -1, last = -1;
    ASSERT_TRUE(e.loopLink.currentLoop(first, last));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 13);
    // Patterns run from 0 to 11; selecting outside that range leaves the current one as it was.
    e.selectPattern(12);
    e.selectPattern(-1);
    EXPECT_EQ(e.currentPattern, 4);

    // The middle of the pattern's slot: 5.5 / 12 is about 0.4583. Pattern 0 is the exception and
    // gives exactly 0, not 0.5 / 12.
    EXPECT_FLOAT_EQ(PtPatternEngine::patternHostValue(5), 0.45833334f);
    EXPECT_EQ(PtPatternEngine::patternHostValue(0), 0.0f);
    EXPECT_STREQ(PtPatternEngine::stepRateName(3), "1/16");
    EXPECT_STREQ(PtPatternEngine::stepRateName(10), "1/8T");
}

TEST(PatternEngine, ApplyZoneToEffect)
{
    PtEngineFixture f;
    PtPatternEngine& e = *f.engine;
    PtZone& playing = f.addZone(0, 3, 0, 3);
    PtZone& other = f.addZone(0, 3, 5, 6);
    e.playingZone[3] = &playing;
    f.spy(3).calls.clear();
    // While one zone of the lane plays, applying a different one must neither reach the effect nor
    // request a restart, or editing a zone would disturb what is heard.
    e.applyZoneToEffect(3, &other);
    EXPECT_TRUE(f.spy(3).calls.empty());
    EXPECT_EQ(e.zoneRestartRequest[3], 0);

    e.playingZone[3] = nullptr;
    PtZone& defaults = f.row(0, 3).zones[PtEffectRow::defaultSlot];
    defaults.params[7].value = 0.4f;
    // With nothing playing, null stands for the lane's default set. Its record 7 goes to the lane
    // mix and not to the effect, so it is missing from the 12 calls.
    e.applyZoneToEffect(3, nullptr);
    const auto& calls = f.spy(3).calls;
    ASSERT_EQ(calls.size(), 12u); // 6 parameters, each value then option
    EXPECT_EQ(calls[0].what, "setParameter");
    EXPECT_FLOAT_EQ(calls[0].value, 0.1f);
    EXPECT_EQ(calls[1].what, "setOption");
    // "No menu" reaches the effect as -1; parameter 1 has a menu and gets its entry 0 in the
    // fourth call.
    EXPECT_EQ(calls[1].value, -1.0f);
    EXPECT_EQ(calls[3].value, 0.0f);
    EXPECT_EQ(e.laneSlots[3]->laneMix, 0.4f);
    EXPECT_EQ(e.zoneRestartRequest[3], 1);

    EXPECT_TRUE(e.isPlayingZone(&playing) == false);
    e.playingZone[3] = &playing;
    EXPECT_TRUE(e.isPlayingZone(&playing));
    EXPECT_FALSE(e.isPlayingZone(nullptr));
    // Lanes run from 0 to 13. There is no result to compare: the calls pass by returning without
    // touching anything out of range.
    e.applyZoneToEffect(14, nullptr);
    e.applyZoneToEffect(-1, nullptr);
}

namespace
{
// The fields are signed so that a case can store negative starts, ends and ids, which a zone's own
// unsigned fields would not express directly.
struct StoredZone
{
    int32_t start;
    int32_t end;
    int32_t id;
    uint8_t option1 = 0;
};

/// A row record as a damaged or hand-made state could carry it, followed by a sentinel.
std::vector<uint32_t> storedRow(int32_t count, const std::vector<StoredZone>& zones)
{
    std::vector<uint32_t> words{uint32_t(count)};
    for (const auto& z : zones)
    {
        PtZone zone;
        // Widening through int64_t keeps the sign, so -1 becomes all ones and its low 32 bits are
        // still -1.
        zone.start = uint64_t(int64_t(z.start));
        zone.end = uint64_t(int64_t(z.end));
        zone.options[1] = z.option1;
        const auto record = writtenWords([&](KvChunk& c) { zone.write(c, false); });
        words.insert(words.end(), record.begin(), record.end());
        words.push_back(uint32_t(z.id));
    }
    // A reader that stops in the right place leaves this word unread, so the tests expect the
    // cursor at size() - 1.
    words.push_back(0xC0FFEEu);
    return words;
}

struct RowResult
{
    std::vector<std::pair<int, int>> ranges;
    std::vector<uint64_t> ids;
};

// Lists the used zones in slot order, so a result depends on which slots were filled as well as on
// their content.
RowResult rowContent(const PtEffectRow& row)
{
    RowResult r;
    for (const auto& zone : row.zones)
        if (zone.isUsed())
        {
            r.ranges.emplace_back(int(zone.start), int(zone.end));
            r.ids.push_back(zone.id);
        }
    return r;
}
} // namespace

TEST(PatternEngineState, RowRecordRoundTrip)
{
    PtEngineFixture f;
    populate(f);
    const auto words = rowWords(f.row(0, 0));
    PtEngineFixture g;
    auto reader = wordReader(words);
    ASSERT_TRUE(g.engine->readEffectRow(0, 0, *reader));
    EXPECT_EQ(rowWords(g.row(0, 0)), words);
    EXPECT_EQ(g.row(0, 0).nextZoneId, 4u);
    EXPECT_EQ(g.row(0, 0).usedZones(), usedBits(f.row(0, 0)));
    EXPECT_NE(g.row(0, 0).usedZones(), 0u);
    // Copying from an empty row must clear the used mask too; otherwise it would still point at
    // the two zones just replaced.
    g.row(0, 0).assignFrom(g.row(1, 0));
    EXPECT_EQ(g.row(0, 0).usedZones(), 0u);
}

TEST(PatternEngineState, DamagedZonesAreDroppedAndTheStreamStaysAligned)
{
    struct Case
    {
        const char* what;
        int32_t count;
        std::vector<StoredZone> stored;
        std::vector<std::pair<int, int>> ranges;
    };
    // A zone's end is inclusive, so 31 is the highest and 30 to 32 is dropped, while 7 to 7 is a
    // valid zone of one step. Dropped zones leave no gap in the result.
    const Case cases[] = {
        {"start after end", 3, {{2, 4, 5}, {6, 3, 6}, {7, 7, 7}}, {{2, 4}, {7, 7}}},
        {"end past the row", 2, {{30, 32, 5}, {1, 1, 6}}, {{1, 1}}},
        {"negative start", 2, {{-1, 3, 5}, {-7, -1, 6}}, {}},
        {"huge range", 1, {{0, int32_t(0x7FFFFFFF), 5}}, {}},
    };
    for (const auto& c : cases)
    {
        PtEngineFixture f;
        const auto words = storedRow(c.count, c.stored);
        auto reader = wordReader(words);
        ASSERT_TRUE(f.engine->readEffectRow(0, 0, *reader)) << c.what;
        // Even a rejected zone must be read to its last word, or the next record would start in
        // the middle of it.
        EXPECT_EQ(reader->cursor, words.size() - 1) << c.what;
        EXPECT_EQ(rowContent(f.row(0, 0)).ranges, c.ranges) << c.what;
    }
}

TEST(PatternEngineState, SurplusZonesAreConsumed)
{
    std::vector<StoredZone> stored;
    for (int i = 0; i < 40; ++i)
        stored.push_back({i % 32, i % 32, i + 1});
    PtEngineFixture f;
    const auto words = storedRow(40, stored);
    auto reader = wordReader(words);
    ASSERT_TRUE(f.engine->readEffectRow(0, 0, *reader));
    // The row has 32 slots, but the eight further records still have to be consumed, since in a
    // full section the next row follows them.
    EXPECT_EQ(reader->cursor, words.size() - 1);
    EXPECT_EQ(f.row(0, 0).usedZoneCount(), 32);
    // Ids were stored as i + 1, so id 32 in the last slot shows that the first 32 records were
    // kept and in their order.
    EXPECT_EQ(f.row(0, 0).zones[31].id, 32u);
}

TEST(PatternEngineState, IdsThatAreNotPositiveOrRepeatAreReplaced)
{
    PtEngineFixture f;
    // Ids 0 and -5 are not usable, and the second 9 repeats the first, which keeps its id. The
    // highest positive 32-bit id is also present, so simply counting on from the maximum would not
    // yield a storable id.
    const auto words =
        storedRow(5, {{0, 0, 0}, {1, 1, -5}, {2, 2, 9}, {3, 3, 9}, {4, 4, 0x7FFFFFFF}});
    auto reader = wordReader(words);
    ASSERT_TRUE(f.engine->readEffectRow(0, 0, *reader));
    const auto ids = rowContent(f.row(0, 0)).ids;
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[2], 9u);
    EXPECT_EQ(ids[4], 0x7FFFFFFFu);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_GT(ids[i], 0u);
        EXPECT_LE(ids[i], 0x7FFFFFFFu) << "ids must survive the 32-bit word";
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    // The next zone made by the editor gets yet another id.
    PtZone* fresh = f.row(0, 0).findOrCreateZone(20);
    ASSERT_NE(fresh, nullptr);
    for (uint64_t id : ids)
        EXPECT_NE(fresh->id, id);
}

TEST(PatternEngineState, MenusAreKeptInsideTheLaneMenus)
{
    struct Case
    {
        uint8_t stored1;
        uint8_t expected1;
    };
    // Menu 1 of the spy has three entries, 0 to 2: 2 stays, while 3 and 0x7F fall back to entry 0.
    // Values with the top bit set, such as 0x90, are negative as a signed byte and become "none".
    for (const Case c : {Case{2, 2}, Case{3, 0}, Case{0x7F, 0}, Case{0x90, 0xFF}, Case{0xFF, 0xFF}})
    {
        PtEngineFixture f;
        auto words = storedRow(1, {{0, 0, 1, c.stored1}});
        auto reader = wordReader(words);
        ASSERT_TRUE(f.engine->readEffectRow(0, 0, *reader));
        const PtZone& z = f.row(0, 0).zones[0];
        EXPECT_EQ(z.options[1], c.expected1) << int(c.stored1);
        EXPECT_EQ(z.options[0], PtZone::noMenu) << "no menu on parameter 0";
    }
    // The lane mix law: four entries on lanes with a lane mixer, none on Delay.
    for (int lane : {0, delayLane})
        for (uint8_t law : {uint8_t(3), uint8_t(4)})
        {
            PtEngineFixture f;
            PtZone& z = f.addZone(0, lane, 0, 0);
            z.options[7] = law;
            const auto words = rowWords(f.row(0, lane));
            PtEngineFixture g;
            auto reader = wordReader(words);
            ASSERT_TRUE(g.engine->readEffectRow(0, lane, *reader));
            // Law 3 is the last of the four entries and 4 falls back to 0. Delay has no lane
            // mixer, so there both turn into "none".
            const uint8_t expected = lane == delayLane ? 0xFF : (law == 3 ? 3 : 0);
            EXPECT_EQ(g.row(0, lane).zones[0].options[7], expected) << lane << " " << int(law);
        }
}

TEST(PatternEngineState, TruncatedDataChangesNothing)
{
    PtEngineFixture f;
    populate(f);
    const auto full = engineWords(*f.engine);
    PtEngineFixture g;
    // Gives the target content of its own; in a fresh engine, a failed load that reset everything
    // would go unnoticed.
    g.addZone(0, 1, 4, 6).params[0].value = 0.5f;
    const auto before = engineWords(*g.engine);
    // Cuts before the version, right after it, inside the rows and one word before the end. Even
    // the last one, with nearly everything read already, must leave the engine untouched for both
    // kinds of source.
    for (size_t keep : {size_t(0), size_t(1), size_t(500), full.size() / 2, full.size() - 1})
        for (int32_t source : {int32_t(kKvSourceMemory), int32_t(kKvSourceFile)})
        {
            auto reader =
                wordReader(std::vector<uint32_t>(full.begin(), full.begin() + long(keep)));
            reader->sourceKind = source;
            EXPECT_FALSE(g.engine->readEngineState(*reader)) << keep;
            EXPECT_EQ(engineWords(*g.engine), before) << keep;
        }
    const auto rowFull = rowWords(f.row(0, 0));
    // Dropping three words cuts off the last zone's id, so the first zone is complete and must
    // still not be taken over.
    auto reader = wordReader(std::vector<uint32_t>(rowFull.begin(), rowFull.end() - 3));
    const auto rowBefore = rowWords(g.row(0, 0));
    EXPECT_FALSE(g.engine->readEffectRow(0, 0, *reader));
    EXPECT_EQ(rowWords(g.row(0, 0)), rowBefore);

    // The count promises over two billion zones but the data holds one. The read has to fail once
    // the words run out, again without changing the row.
    auto huge = wordReader(storedRow(0x7FFFFFFF, {{1, 2, 3}}));
    EXPECT_FALSE(g.engine->readEffectRow(0, 0, *huge));
    EXPECT_EQ(rowWords(g.row(0, 0)), rowBefore);
}

// A state load checks a section in memory by stepping over its rows, then reads it for
// real; the check must accept exactly what the full read accepts, and end where it ends.
TEST(PatternEngineState, QuickCheckAgreesWithFullRead)
{
    PtEngineFixture f;
    populate(f);
    PtEngineFixture g; // checks leave the engine as it is
    struct Case
    {
        const char* what;
        float tempo;
        uint32_t version;
    };
    const Case cases[] = {
        {"default sets stored", 120.0f, 24},
        {"no default sets", 0.0f, 24},
        {"short parameter records", 120.0f, PtParameterData::lastShortVersion},
    };
    for (const Case& c : cases)
    {
        const auto full = engineWords(*f.engine, c.tempo);
        std::vector<size_t> cuts;
        // Every length up to 800 covers the version, the first rows and their record borders one
        // by one; after that a stride of 97 keeps the number of full reads bearable. The exact
        // full length is added below because the stride may miss it.
        for (size_t keep = 0; keep <= full.size(); keep += keep < 800 ? 1 : 97)
            cuts.push_back(keep);
        cuts.push_back(full.size());
        for (size_t keep : cuts)
        {
            const std::vector<uint32_t> words(full.begin(), full.begin() + long(keep));
            auto quick = wordReader(words, c.version, c.tempo);
            auto probed = wordReader(words, c.version, c.tempo);
            probed->sourceKind = kKvSourceFile; // files are checked by a full read
            const bool quickOk = g.engine->checkEngineState(*quick);
            ASSERT_EQ(quickOk, g.engine->checkEngineState(*probed)) << c.what << " " << keep;
            if (quickOk)
            {
                // Compared on success only: where a failed check stops is left open.
                EXPECT_EQ(quick->cursor, probed->cursor) << c.what << " " << keep;
            }
        }
    }
    // A count far beyond the data, and one whose size overflows 32 bits.
    for (uint32_t count : {2u, 0x7FFFFFFFu, 0x00B00000u})
    {
        // A zone with its id takes 372 words, so 0x00B00000 zones would need about 17 billion
        // bytes. A size computed in 32 bits would wrap, and the quick check could then disagree
        // with the full read.
        auto words = engineWords(*f.engine);
        words[1] = count; // pattern 0, Looper A: two zones stored
        auto quick = wordReader(words);
        auto probed = wordReader(words);
        probed->sourceKind = kKvSourceFile;
        EXPECT_EQ(g.engine->checkEngineState(*quick), g.engine->checkEngineState(*probed)) << count;
    }
}

TEST(PatternEngineState, DamagedSettingsFallBackToDefaults)
{
    PtEngineFixture f;
    auto words = engineWords(*f.engine, 0.0f);
    const size_t settings = 1 + 168;
    // The order has to be a permutation. One repeated lane makes it unusable as a whole, so the
    // result is the plain order for all 14 lanes and not a repair of this entry.
    words[settings + 2 * 5] = 3; // lane 3 twice in the order
    words[settings + 2 * 2 + 1] = floatWord(std::nanf(""));
    words[settings + 2 * 4 + 1] = floatWord(7.0f);
    words[settings + 28] = 12; // current pattern
    const size_t loops = settings + 29;
    // Start, end and rate of patterns 0 to 4: an empty loop, a negative start, an end past 32, a
    // valid loop of one step with too high a rate, and a negative rate. A bad loop falls back to 0
    // to 8, whereas a bad rate is limited: 12 becomes 11 and -3 becomes 0.
    const int32_t stored[][3] = {{5, 5, 1}, {-1, 4, 1}, {3, 40, 1}, {31, 32, 12}, {0, 8, -3}};
    for (int p = 0; p < 5; ++p)
        for (int k = 0; k < 3; ++k)
            words[loops + 3 * p + k] = uint32_t(stored[p][k]);
    auto reader = wordReader(words, 24, 0.0f);
    ASSERT_TRUE(f.engine->readEngineState(*reader));
    PtPatternEngine& e = *f.engine;
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_EQ(e.order[lane], lane);
    EXPECT_EQ(e.laneOn[2], 1.0f);
    EXPECT_EQ(e.laneOn[4], 1.0f);
    EXPECT_EQ(e.currentPattern, 0);
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_EQ(e.loopStart[p], 0) << p;
        EXPECT_EQ(e.loopEnd[p], 8) << p;
    }
    EXPECT_EQ(e.loopStart[3], 31);
    EXPECT_EQ(e.loopEnd[3], 32);
    EXPECT_EQ(e.rateIndex[3], 11.0f); // kept, shown and used as 10 once selected
    EXPECT_EQ(e.rateIndex[4], 0.0f);
    e.selectPattern(3);
    EXPECT_EQ(e.rateIndex[3], 10.0f);
    EXPECT_EQ(f.context->stepsPerBeat, 3.0);
}

TEST(PatternEngine, ProductUnitsSeedTheirDefaults)
{
    // With a null argument the fixture fills the lanes with the product's units instead of spies,
    // so names, defaults and menus come from the real ones.
    PtEngineFixture f(nullptr);
    PtPatternEngine& e = *f.engine;
    const char* names[14] = {"Looper A",   "Looper B",  "Grain",  "Ring",   "Vinyl",
                             "Spectrum",   "Tonalizer", "Crush",  "Filter", "Phaser",
                             "Modulation", "Delay",     "Reverb", "Level"};
    for (int lane = 0; lane < 14; ++lane)
    {
        EXPECT_EQ(e.laneName(lane), names[lane]);
        KvEffect& unit = *e.laneEffects[lane];
        EXPECT_EQ(e.laneName(lane), ptLaneKinds[lane].name);
        const PtZone& defaults = f.row(0, lane).zones[PtEffectRow::defaultSlot];
        const int count = int(unit.parameterCount);
        for (int i = 0; i < std::min(count, 7); ++i)
        {
            EXPECT_EQ(defaults.params[i].value, unit.getDefault(i)) << lane << " " << i;
            KvStringList menu;
            unit.getOptionNames(i, menu);
            EXPECT_EQ(defaults.options[i], menu.empty() ? PtZone::noMenu : 0) << lane << " " << i;
            // The limits used to check stored options must match the menu the unit reports;
            // otherwise a load would discard valid choices or keep ones past the end.
            EXPECT_EQ(e.laneLimits(lane).menuSize[i], menu.size()) << lane << " " << i;
        }
    }
    // A full state of the product's units travels exactly.
    populate(f);
    const auto words = engineWords(e);
    PtEngineFixture g(nullptr);
    auto reader = wordReader(words);
    ASSERT_TRUE(g.engine->readEngineState(*reader));
    EXPECT_EQ(engineWords(*g.engine), words);
}

TEST(PatternEngine, EnvelopeCoefficientsFollowTheRunningRate)
{
    PtEngineFixture f;
    PtZone& z = f.addZone(2, 0, 1, 1);
    f.context->applySampleRate(96000.0);
    // Changing the rate does not refresh the coefficients stored in the zones by itself in this
    // test; the engine is asked to recompute them for the new rate.
    f.engine->updateEnvelopeCoefficients();
    for (const auto& record : z.params)
    {
        EXPECT_EQ(record.attackCoef, envelopeCoefficient(0.5f, 96000.0f));
        EXPECT_EQ(record.releaseCoef, envelopeCoefficient(0.5f, 96000.0f));
    }
    // Stored records take the running rate, whatever the data says.
    const auto words = rowWords(f.row(2, 0));
    PtEngineFixture g;
    g.context->applySampleRate(48000.0);
    auto reader = wordReader(words);
    // The data claims 44100 Hz and was written at 96000, while the engine runs at 48000. Only the
    // last may decide the coefficient.
    reader->sampleRate = 44100.0f;
    ASSERT_TRUE(g.engine->readEffectRow(2, 0, *reader));
    EXPECT_EQ(g.row(2, 0).zones[0].params[3].attackCoef, envelopeCoefficient(0.5f, 48000.0f));
}

TEST(PatternEngineState, OldRecordLayoutReadsIntoTheRow)
{
    // A row stored by a format of version 17 or older: records without target and slope.
    PtEngineFixture f;
    populate(f);
    const auto full = rowWords(f.row(0, 0));
    std::vector<uint32_t> old{full[0]};
    size_t at = 1;
    for (int zone = 0; zone < 2; ++zone)
    {
        // Each zone starts with three words that are the same in both layouts, followed by eight
        // parameter records and the id.
        old.insert(old.end(), full.begin() + long(at), full.begin() + long(at + 3));
        at += 3;
        for (int k = 0; k < 8; ++k)
        {
            for (int w = 0; w < 46; ++w)
                if (w != 11 && w != 12) old.push_back(full[at + size_t(w)]);
            at += 46;
        }
        old.push_back(full[at++]); // id
    }
    // Confirms the sizes assumed above: 1 + 2 * (3 + 8 * 46 + 1) = 745 words, with no default set
    // after the zones.
    ASSERT_EQ(at, full.size());
    PtEngineFixture g;
    // Set beforehand because the old record has no such word: the value must come through the load
    // unchanged, while the stored fields around it are replaced.
    g.row(0, 0).zones[0].params[0].target = 0.125f;
    auto reader = wordReader(old, 17);
    ASSERT_TRUE(g.engine->readEffectRow(0, 0, *reader));
    EXPECT_EQ(reader->cursor, old.size());
    EXPECT_EQ(g.row(0, 0).zones[0].params[0].target, 0.125f) << "not stored, kept";
    EXPECT_EQ(g.row(0, 0).zones[0].params[0].value, 0.25f);
    EXPECT_EQ(g.row(0, 0).zones[0].params[3].steps[7], 2.5f);
    EXPECT_EQ(g.row(0, 0).zones[1].id, 3u);
}
