// The parameter-facing side of the fourteen lane units, against tables
// transcribed from the units' descriptions: names, counts, defaults, menus,
// steps, bipolar flags, randomizer hints, tail flags and display texts.

#include "effects/PtEffectFactory.h"

#include "core/effect/KvEffect.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using Menu = std::vector<std::string>;

// One expected row. The last three members have defaults, so a plain parameter needs just a name
// and two values, as in {"Pan", 0.0f, 0.0f}: not bipolar, no menu, and -1 as its randomizer hint.
struct ParameterExpect
{
    std::string name;
    float defaultValue;
    float initialValue; // what the constructor leaves in values[]
    bool bipolar = false;
    Menu menu = {};
    float avoid = -1.0f;
};

// One expected unit. The place of an entry in parameters is the parameter's index, so the order of
// the rows is part of what is tested.
struct UnitExpect
{
    int kind;
    std::string name;
    bool tail;
    bool listed; // joins the host context's effect list
    std::vector<ParameterExpect> parameters;
};

const Menu kSizeModes = {"Sync Plain", "Sync All", "Milliseconds"};
const Menu kNormalInverse = {"Normal", "Inverse"};

const std::vector<UnitExpect>& units()
{
    // Built once and shared by the tests, which get a reference to it. Where the two numbers after
    // a name differ, the unit starts with another value than its default: Grain's Width starts at
    // 0 though its default is 0.5. Products such as 0.5f * 0.98f are left as float arithmetic,
    // because the values are compared exactly.
    static const std::vector<UnitExpect> table = {
        {0,
         "Looper A",
         false,
         true,
         {{"Size", 0.28f, 0.28f, false, kSizeModes},
          {"Size +/-",
           0.5f,
           0.5f,
           true,
           {"Regular", "Reverse", "Double Reverse", "Tripple Reverse", "Long Reverse", "Get Slow",
            "Get Fast", "Wonky", "Wonky 2"}},
          {"Pitch +/-", 0.5f, 0.5f, true, {"Up/Down", "Static", "Wonky"}},
          {"Pan", 0.0f, 0.0f},
          {"Decay", 1.0f, 1.0f},
          {"Swing", 0.0f, 0.0f},
          {"Volume", 1.0f, 1.0f, false, {"Normal", "Endless"}}}},
        {1,
         "Looper B",
         true,
         true,
         {{"Size", 0.2f, 0.2f, false, kSizeModes},
          {"Speed Start", 1.0f, 1.0f, false, {"Loop", "Continues", "Endless"}},
          {"Speed End", 0.75f, 0.75f, false, {"Forward", "Ping Pong"}},
          {"Slope", 0.0f, 0.0f},
          {"Decay", 1.0f, 1.0f},
          {"Swing", 0.0f, 0.0f},
          {"Volume", 1.0f, 1.0f, false, {}, 1.0f}}},
        {2,
         "Grain",
         true,
         true,
         {{"Tempo", 0.5f, 0.5f, true},
          {"Grainsize",
           0.4f,
           0.4f,
           false,
           {"Sine", "Triangular", "Quadratic", "Sigmoid", "Slow", "Fast", "Square"}},
          {"Density", 0.7f, 0.7f, false, {"Forward", "Backward", "Ping Pong"}},
          {"Pitch", 0.5f, 0.5f, true, {"Stepped", "Free"}},
          {"Width", 0.5f, 0.0f},
          {"Jitter", 0.5f, 0.0f}}},
        {3,
         "Ring",
         false,
         false,
         {{"Ring Freq", 0.2f, 0.2f, false, {"Standard", "High Quality"}},
          {"Lfo Speed", 0.2f, 0.2f},
          {"Lfo Amt", 0.2f, 0.2f, false, {"Sine", "Sine Squared", "Square", "Stairway"}},
          {"Width", 0.0f, 0.0f},
          {"Drive", 0.0f, 0.0f},
          {"WaveForm", 0.5f, 0.0f, true}}},
        {4,
         "Vinyl",
         false,
         true,
         {{"Time",
           0.6f,
           0.6f,
           false,
           {"Tape Stop", "Tape Start", "Tape Stop MSec", "Tape Start MSec"}},
          {"Slope", 0.0f, 0.0f},
          {"Scratch", 0.0f, 0.0f},
          {"Speed", 0.5f, 0.5f},
          {"Curve", 0.5f, 0.5f},
          {"Pattern", 0.0f, 0.0f, false, {"Abrupt", "Smooth", "Very Smooth"}}}},
        {5,
         "Spectrum",
         true,
         true,
         {{"Delay",
           0.3f,
           0.3f,
           false,
           {"Normal", "Synced 1", "Synced 2", "Synced 3", "Narrow 1", "Narrow 2"}},
          {"Diffusion", 0.5f, 0.5f, true},
          {"Input", 0.5f, 0.5f, false, {"No Reset", "Reset"}},
          {"Frequency",
           0.5f,
           0.5f,
           false,
           {"Regular", "Inverse Mix", "Upward", "Single Freq", "Center Up", "Center Down",
            "Narrow Down", "Narrow Up"}},
          {"Resonance", 0.5f, 0.5f},
          {"Bands", 0.6f, 0.6f, false, {"Off", "2nd", "3rd"}},
          {"Pan", 0.0f, 0.0f, false, {"Pan", "Pan 2", "Pan 3"}}}},
        {6,
         "Tonalizer",
         false,
         true,
         {{"Note", 0.2f, 0.2f, false, {"Chromatic", "Free"}},
          {"Spread",
           0.8f,
           0.8f,
           false,
           {"Major", "Minor", "Major 7", "Minor 7", "Chromatic", "Whole-tone", "Diminished",
            "Augmented", "Fourth", "Octave", "Unisono"}},
          {"Feedback", 0.87f, 0.87f, false, kNormalInverse, 0.0f},
          {"Stereo", 0.0f, 0.0f, false, {"Classic", "Chord Pan"}},
          {"Input", 0.5f, 0.5f, false, {}, 0.0f},
          {"Cutoff", 0.0f, 0.0f, false, {"Highpass", "Bandpass", "Lowpass", "Comb"}},
          {"Resonance", 0.5f, 0.5f}}},
        {7,
         "Crush",
         false,
         true,
         {{"Drive", 0.5f, 0.5f},
          {"Low", 0.5f, 0.5f, true},
          {"Mid", 0.5f, 0.5f, true},
          {"High", 0.5f, 0.5f, true},
          {"Bit Depth", 0.0f, 0.0f, false, {"Normal", "High", "Low", "Clip", "Progressive"}, 1.0f},
          {"Sample Rate", 0.0f, 0.0f, false, {"Normal", "Dynamic", "Absurd", "Smooth"}, 1.0f}}},
        {8,
         "Filter",
         false,
         true,
         {{"Cutoff",
           0.0f,
           0.0f,
           false,
           {"Highpass", "Bandpass", "Lowpass", "Comb", "12dB LP", "12dB HP", "12dB BR", "12dB BP",
            "24dB LP", "24dB HP", "24dB BR", "24dB BP", "Moog 1", "Moog 2", "Moog 3", "Moog 4"}},
          {"Resonance", 0.5f, 0.5f},
          {"Filter/Vowel", 0.0f, 0.0f},
          {"Vowel A", 0.2f, 0.2f, false, {"Highpass", "Lowpass", "Bandpass", "Comb"}},
          {"Vowel B", 0.8f, 0.8f},
          {"Vowel Reso", 0.8f, 0.8f},
          {"Vowel A/B", 0.5f, 0.5f, true}}},
        {9,
         "Phaser",
         false,
         true,
         {{"Frequency", 0.5f, 0.5f},
          {"Feedback", 0.7f, 0.7f, false, kNormalInverse},
          {"Poles", 0.5f, 0.5f},
          {"LFO Amt",
           0.5f,
           0.5f,
           false,
           {"Sine", "Triangular", "Saw Up", "Saw Down", "Square", "4 Step", "BodeUp", "Bode Down"}},
          {"LFO Speed", 0.2f, 0.2f, false, {"Sync", "Free"}},
          {"Stereo", 0.7f, 0.7f}}},
        {10,
         "Modulation",
         true,
         true,
         {{"Rate", 0.2f, 0.2f, false, {"Sync", "Free"}},
          {"Depth",
           0.72f,
           0.72f,
           false,
           {"Sine", "Triangular", "Quadratic", "Parabol", "Sine Down", "Sine Up"}},
          {"Offset", 0.58f, 0.58f, false, {"Flanger", "Chorus"}},
          {"Feedback", 0.7f, 0.7f, false, kNormalInverse},
          {"Width", 0.5f, 0.5f},
          {"Cutoff", 0.5f, 0.5f, true},
          {"Resonance", 0.0f, 0.0f}}},
        {11,
         "Delay",
         true,
         true,
         {{"Delay Left",
           0.75f,
           0.75f,
           false,
           {"Sync Plain", "Sync All", "Sync 16", "Milliseconds"}},
          {"Delay Right",
           0.75f,
           0.75f,
           false,
           {"Sync Plain", "Sync All", "Sync 16", "Milliseconds"}},
          {"Feedback", 0.5f, 0.5f * 0.98f},
          {"Pitch", 0.5f, 0.5f, true},
          {"Pan", 0.5f, 0.5f, true, {"Input", "Feedback", "Cross", "Ping Pong"}},
          {"Cutoff", 0.75f, 0.75f * 0.98f, false, {"Lowpass", "Highpass", "Comb"}},
          {"Resonance", 0.15f, 0.15f},
          {"Wet", 0.5f, 0.0f}}},
        {12,
         "Reverb",
         true,
         true,
         {{"Size", 0.5f, 0.5f},
          {"Damp", 0.75f, 0.75f},
          {"Width", 1.0f, 1.0f},
          {"Pre-Delay", 0.0f, 0.0f, false, {}, 1.0f},
          {"Pan", 0.5f, 0.5f, true},
          {"Low Cut", 0.2f, 0.2f, false, {}, 1.0f},
          {"High Cut", 0.8f, 0.8f, false, {}, 0.0f},
          {"Wet", 0.5f, 0.0f}}},
        {13,
         "Level",
         false,
         true,
         {{"Volume", 1.0f, 1.0f, false, {}, 0.0f},
          {"Pan", 0.5f, 0.5f, true},
          {"Gain", 0.0f, 0.0f},
          {"Limiter", 0.0f, 0.0f, false, {"Fast", "Normal", "Slow"}},
          {"Stereo", 0.5f, 0.5f, true}}},
    };
    return table;
}

// Returns the whole menu as one value, so a single comparison checks the number, order and
// spelling of its entries; a parameter with no menu gives an empty list.
Menu optionNames(KvEffect& e, int32_t index)
{
    KvStringList list;
    e.getOptionNames(index, list);
    return list;
}

// The option is passed in along with the value, so a text can be asked for without first setting
// either on the unit. The buffer starts as an empty string, so a unit that writes nothing reads as
// "".
std::string display(KvEffect& e, int32_t index, int32_t option, float v)
{
    char out[KvEffect::kDisplaySize] = "";
    e.getParameterDisplay(index, option, v, out, sizeof(out));
    return out;
}

// GoogleTest makes a new fixture for each test, so each one starts with its own host and effect
// list. Units held in local variables of a test go before the fixture does, so the host outlives
// them and they can still leave its list.
struct Units : ::testing::Test
{
    PtTestHost host;
    std::unique_ptr<KvEffect> make(int kind)
    {
        // A failed creation is reported here but does not stop the test, because GoogleTest's
        // ASSERT macros need a function that returns void. The caller then gets null.
        auto e = ptCreateLaneEffect(kind, host.info.get());
        EXPECT_NE(e, nullptr) << kind;
        return e;
    }
};
} // namespace

TEST_F(Units, NamesCountsDefaultsMenusAndFlags)
{
    // Stops the test if a kind is added without a row in the table, which would otherwise go
    // untested without notice.
    ASSERT_EQ(units().size(), size_t(ptLaneKindCount));
    for (const UnitExpect& u : units())
    {
        SCOPED_TRACE(u.name);
        auto e = make(u.kind);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, u.kind);
        EXPECT_EQ(std::string(e->name), u.name);
        // The tail flag and the host's parameter count come from the kind table, which is read
        // without asking the unit; the count has to agree with the unit's own.
        EXPECT_EQ(ptLaneKinds[u.kind].tail, u.tail);
        EXPECT_EQ(e->parameterCount, uint32_t(ptLaneKinds[u.kind].hostParameters));
        // Fatal, because the loop counts to the unit's number and would run past the end of a
        // shorter table row.
        ASSERT_EQ(e->parameterCount, u.parameters.size());
        for (uint32_t i = 0; i < e->parameterCount; ++i)
        {
            const ParameterExpect& p = u.parameters[i];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(std::string(e->getParameterName(i)), p.name);
            // Three sources for one parameter: the query, the stored table of defaults and the
            // current value. The first two must agree; the third may differ before any value is
            // set, as for the Delay's Feedback with 0.5 against 0.49.
            EXPECT_EQ(e->getDefault(int32_t(i)), p.defaultValue);
            EXPECT_EQ(e->defaults[i], p.defaultValue);
            EXPECT_EQ(e->value(i), p.initialValue);
            EXPECT_EQ(e->isBipolar(int32_t(i)), p.bipolar);
            EXPECT_EQ(optionNames(*e, int32_t(i)), p.menu);
            EXPECT_EQ(e->randomAvoidValue(int32_t(i)), p.avoid);
            // The Delay's filter menu answers the filter type (Lowpass is type 2).
            EXPECT_EQ(e->getOption(int32_t(i)), u.kind == 11 && i == 5 ? 2 : 0);
        }
        // The lane factory's extra pass asks one index past the end.
        const int32_t past = int32_t(e->parameterCount);
        // The answers for an index equal to parameterCount are fixed as well: an empty menu, 0, -1
        // and the name "fail".
        EXPECT_TRUE(optionNames(*e, past).empty());
        EXPECT_EQ(e->getDefault(past), 0.0f);
        EXPECT_EQ(e->randomAvoidValue(past), -1.0f);
        EXPECT_STREQ(e->getParameterName(uint32_t(past)), "fail");
    }
}

TEST_F(Units, FactoryRejectsUnknownKindsAndMissingContext)
{
    for (int kind : {-1, 14, 1000})
        EXPECT_EQ(ptCreateLaneEffect(kind, host.info.get()), nullptr) << kind;
    EXPECT_EQ(ptCreateLaneEffect(0, nullptr), nullptr);
    // A refused request must leave no entry behind in the host's list.
    EXPECT_TRUE(host.effects.empty());
}

TEST_F(Units, UnitsJoinAndLeaveTheEffectListExceptRing)
{
    // Keeps the units alive to the end, so the list grows from unit to unit and back() can be
    // checked against the newest one.
    std::vector<std::unique_ptr<KvEffect>> all;
    for (const UnitExpect& u : units())
    {
        const size_t before = host.effects.size();
        all.push_back(make(u.kind));
        // A search rather than a look at the size: it shows whether this very unit is in the list.
        // For Ring the size must also stay the same.
        const bool listed = std::find(host.effects.begin(), host.effects.end(), all.back().get()) !=
                            host.effects.end();
        EXPECT_EQ(listed, u.listed) << u.name;
        if (u.listed)
            EXPECT_EQ(host.effects.back(), all.back().get()) << u.name;
        else
            EXPECT_EQ(host.effects.size(), before) << u.name;
    }
    // Destroying the units has to take each of them out of the list; an entry left behind would
    // lead to a unit that is gone.
    all.clear();
    EXPECT_TRUE(host.effects.empty());
}

TEST_F(Units, StepsFollowTheMenuChoice)
{
    struct Case
    {
        int kind, index, option;
        float steps;
    };
    // The step count follows the option passed in, not one stored in the unit. Looper A's Size
    // answers 9 for "Sync Plain", 18 for "Sync All" and 0 for "Milliseconds", while Looper B's
    // Size, with the same menu, answers 0 for the synced choices too. The last two rows use
    // options outside the menu, 7 and -1, which must answer 0.
    const Case cases[] = {
        {0, 0, 0, 9},  {0, 0, 1, 18}, {0, 0, 2, 0},   {0, 1, 0, 0},   {1, 0, 0, 0},  {1, 0, 1, 0},
        {4, 0, 0, 13}, {4, 0, 1, 13}, {4, 0, 2, 0},   {4, 0, 3, 0},   {4, 3, 0, 20}, {4, 3, 2, 20},
        {4, 5, 0, 0},  {5, 5, 0, 31}, {5, 5, 2, 31},  {5, 0, 0, 0},   {6, 0, 0, 60}, {6, 0, 1, 0},
        {8, 3, 0, 9},  {8, 4, 0, 9},  {8, 0, 0, 0},   {9, 4, 0, 20},  {9, 4, 1, 0},  {10, 0, 0, 20},
        {10, 0, 1, 0}, {11, 0, 0, 8}, {11, 0, 1, 18}, {11, 1, 2, 16}, {11, 1, 3, 0}, {11, 2, 0, 0},
        {12, 0, 0, 0}, {13, 3, 0, 0}, {0, 0, 7, 0},   {0, 0, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.index << "/" << c.option);
        auto e = make(c.kind);
        EXPECT_EQ(e->getSteps(c.index, c.option), c.steps);
    }
}

TEST_F(Units, MenuChoicesAreClampedToTheMenu)
{
    for (const UnitExpect& u : units())
    {
        SCOPED_TRACE(u.name);
        auto e = make(u.kind);
        for (uint32_t i = 0; i < e->parameterCount; ++i)
        {
            const int32_t entries = int32_t(u.parameters[i].menu.size());
            if (entries == 0) continue;
            // The answer to the last entry is noted instead of being expected as entries - 1,
            // because the Delay's filter menu answers a type: its last entry, 2, answers 3.
            e->setOption(int32_t(i), entries - 1);
            const int32_t last = e->getOption(int32_t(i));
            // Far beyond the end means the last entry: on Grain's three-entry Density menu, 127
            // must read back just as 2 does.
            e->setOption(int32_t(i), 127);
            EXPECT_EQ(e->getOption(int32_t(i)), last) << i;
            // A negative choice is not pulled up to the first entry; the one made before it
            // stands.
            e->setOption(int32_t(i), -1); // no menu: ignored
            EXPECT_EQ(e->getOption(int32_t(i)), last) << i;
            e->setOption(int32_t(i), 0);
            EXPECT_EQ(e->getOption(int32_t(i)), u.kind == 11 && i == 5 ? 2 : 0) << i;
        }
        e->setOption(int32_t(e->parameterCount), 1);
        EXPECT_EQ(e->getOption(int32_t(e->parameterCount)), 0);
    }
}

TEST_F(Units, MenulessChoicesAreKeptOnlyWhereTheUnitKeepsThem)
{
    // Spectrum's Diffusion and the Tonalizer's Input have no menu but must still give back the 9
    // they are sent; the Resonance of either unit, also without a menu, must stay at 0.
    const struct
    {
        int kind, index;
        bool kept;
    } cases[] = {{5, 1, true}, {6, 4, true}, {5, 4, false}, {6, 6, false}};
    for (const auto& c : cases)
    {
        auto e = make(c.kind);
        e->setOption(c.index, 9);
        EXPECT_EQ(e->getOption(c.index), c.kept ? 9 : 0) << c.kind << "/" << c.index;
    }
}

TEST_F(Units, DelayFilterMenuAnswersTheFilterType)
{
    auto e = make(11);
    // For Lowpass, Highpass and Comb in menu order. The numbers match the places of these names in
    // the Tonalizer's Cutoff menu, where 1 is Bandpass, which the Delay does not offer.
    const int32_t types[] = {2, 0, 3};
    for (int32_t choice = 0; choice < 3; ++choice)
    {
        e->setOption(5, choice);
        EXPECT_EQ(e->getOption(5), types[choice]);
    }
}

TEST_F(Units, DisplayTexts)
{
    // Texts are compared whole, with their leading blanks. Grain's Tempo shows a bipolar value as
    // its distance from the middle: 0.75 gives "50.0 %" and 0 gives "-100 %". Options outside a
    // menu and indexes past the last parameter have rows too: Looper A's Size answers "." to
    // option 9, and the Phaser's index 6 answers an empty text.
    struct Case
    {
        int kind, index, option;
        float value;
        const char* text;
    };
    // 120 BPM, 44100 Hz.
    const Case cases[] = {
        {0, 0, 0, 0.28f, "1/4"},      {0, 0, 0, 1.0f, "1/256"},     {0, 0, 1, 0.0f, "1/2P"},
        {0, 0, 1, 1.0f, "1/64T"},     {0, 0, 2, 1.0f, "2.00 ms"},   {0, 0, 2, 0.0f, "100 ms"},
        {0, 0, 9, 0.5f, "."},         {0, 1, 0, 0.75f, "   50.00"}, {0, 2, 0, 0.0f, " -100.00"},
        {0, 3, 0, 0.5f, "50.00"},     {1, 0, 0, 0.2f, "1/4"},       {1, 0, 2, 0.0f, "500 ms"},
        {1, 0, 2, 1.0f, "24.00 ms"},  {1, 1, 0, 0.75f, "0.00%"},    {1, 2, 0, 0.5f, "-100.00%"},
        {1, 6, 0, 1.0f, "100.00"},    {2, 0, 0, 0.0f, "-100 %"},    {2, 0, 0, 1.0f, "100 %"},
        {2, 0, 0, 0.75f, "50.0 %"},   {2, 1, 0, 0.4f, "86 ms"},     {2, 2, 0, 0.7f, "0.70"},
        {2, 3, 0, 0.0f, "-12.00"},    {2, 3, 0, 0.52f, "0.00"},     {2, 3, 1, 0.52f, "0.48"},
        {2, 5, 0, 0.5f, "50.00"},     {3, 0, 0, 0.2f, "339Hz"},     {3, 0, 0, 0.0f, "20Hz"},
        {3, 1, 0, 0.2f, "8.09 Hz"},   {3, 1, 0, 1.0f, "39.8 Hz"},   {3, 2, 0, 0.2f, "20.00%"},
        {3, 5, 0, 0.5f, "0.0 %"},     {4, 0, 0, 0.6f, "1/4"},       {4, 0, 1, 0.0f, "OFF"},
        {4, 0, 2, 0.0f, "Off"},       {4, 0, 2, 0.5f, "1.26 s"},    {4, 0, 3, 0.9f, " 60 ms"},
        {4, 3, 0, 0.5f, "1/16P"},     {4, 3, 0, 1.0f, "1/128P"},    {4, 5, 0, 0.5f, "Front Cut 2"},
        {4, 5, 0, 1.0f, "Dbl Cut 2"}, {4, 1, 0, 0.5f, "50.00"},     {5, 0, 1, 0.3f, "3"},
        {5, 0, 2, 1.0f, "16"},        {5, 0, 3, 0.0f, "1"},         {5, 0, 9, 0.5f, ""},
        {5, 1, 0, 0.5f, "0.0 %"},     {5, 5, 0, 0.6f, "20"},        {5, 5, 0, 0.0f, "2"},
        {5, 6, 0, 0.5f, "50.00"},     {6, 0, 0, 0.2f, "C1"},        {6, 0, 0, 0.6f, "C3"},
        {6, 0, 0, 0.35f, "A1"},       {6, 2, 0, 0.87f, "87.0 %"},   {6, 4, 0, 0.5f, "100 %"},
        {6, 4, 0, 0.04f, "8.00 %"},   {6, 6, 0, 0.05f, "5.00 %"},   {7, 0, 0, 0.5f, "50.00%"},
        {7, 1, 0, 0.0f, "-100 %"},    {7, 3, 0, 0.75f, "50.0 %"},   {7, 4, 0, 1.0f, "100.00%"},
        {8, 0, 0, 1.0f, "100.00"},    {8, 3, 0, 0.2f, "A:"},        {8, 4, 0, 0.8f, "AE"},
        {8, 3, 0, 0.0f, "U"},         {8, 4, 0, 1.0f, "I"},         {8, 3, 0, 1.2f, ""},
        {8, 5, 0, 0.8f, "80.00"},     {8, 6, 0, 0.0f, "-100 %"},    {8, 6, 0, 0.5f, "0.0 %"},
        {8, 6, 0, 0.75f, "50.0 %"},   {8, 6, 0, 1.0f, "100 %"},     {9, 0, 0, 0.5f, "2460.0Hz"},
        {9, 1, 0, 0.7f, "70.00"},     {9, 2, 0, 0.5f, "  9"},       {9, 2, 0, 0.0f, "  3"},
        {9, 3, 0, 0.5f, "50.00%"},    {9, 4, 0, 0.0f, "1/1"},       {9, 4, 0, 1.0f, "1/128P"},
        {9, 4, 1, 0.0f, "1.00 s"},    {9, 4, 1, 1.0f, "10.00 ms"},  {9, 6, 0, 0.5f, ""},
        {10, 0, 0, 0.0f, "Off"},      {10, 0, 0, 0.2f, "1/4P"},     {10, 0, 1, 0.5f, "505 ms"},
        {10, 5, 0, 0.5f, "0.0 %"},    {10, 6, 0, 0.25f, "25.00"},   {11, 0, 0, 0.75f, "1/32"},
        {11, 0, 0, 1.0f, "1/64"},     {11, 1, 1, 0.0f, "1/2P"},     {11, 0, 2, 1.0f, "16/16"},
        {11, 0, 2, 0.0f, "1/16"},     {11, 0, 3, 1.0f, "23.00 ms"}, {11, 0, 3, 0.0f, "500 ms"},
        {11, 0, 8, 0.5f, "."},        {11, 2, 0, 0.5f, "50.00"},    {11, 3, 0, 0.75f, "50.0 %"},
        {11, 7, 0, 0.5f, ""},         {12, 0, 0, 0.5f, "50.00"},    {12, 3, 0, 1.0f, "250.0 ms"},
        {12, 4, 0, 0.0f, "L100"},     {12, 4, 0, 0.5f, "Center"},   {12, 4, 0, 1.0f, "R100"},
        {13, 0, 0, 1.0f, "100.00"},   {13, 1, 0, 0.25f, "L50"},     {13, 1, 0, 0.75f, "R50"},
        {13, 2, 0, 1.0f, "12.0 db"},  {13, 3, 0, 1.0f, "-12.0 db"}, {13, 4, 0, 0.5f, "0.0 %"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.kind << "/" << c.index << "/" << c.option << " at " << c.value);
        auto e = make(c.kind);
        EXPECT_EQ(display(*e, c.index, c.option, c.value), c.text);
    }
}

TEST_F(Units, FrequencyTextsFollowTheNoteTable)
{
    struct Case
    {
        int kind, index, option;
        float value, hertz;
        const char* unit;
    };
    // These texts are split into number and unit, and the number is checked against its note. MIDI
    // 69 is 440 Hz and each note is a factor of 2^(1/12): MIDI 25 lies 44 notes lower, 440 *
    // 2^(-44/12) = 34.648.
    const Case cases[] = {
        {5, 0, 0, 0.0f, 34.648f, " Hz"},   // MIDI 25
        {5, 0, 5, 0.55f, 440.0f, " Hz"},   // MIDI 69: int(60 x 0.55 + 36)
        {5, 0, 4, 0.25f, 11.5623f, " Hz"}, // MIDI 72 x 0.25 - 12 = 6
        {6, 0, 1, 0.75f, 440.0f, "Hz"},    // MIDI 69
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.option << " at " << c.value);
        auto e = make(c.kind);
        const std::string text = display(*e, c.index, c.option, c.value);
        char* end = nullptr;
        // strtof stops at the first character that is not part of the number and leaves end there,
        // so end is the unit text: " Hz" with a blank for Spectrum, "Hz" without one for the
        // Tonalizer.
        const float hz = std::strtof(text.c_str(), &end);
        // A tolerance of 0.1 percent allows for rounding in the text, yet a note one semitone off,
        // about 6 percent, still fails.
        EXPECT_NEAR(hz, c.hertz, c.hertz * 0.001f) << text;
        EXPECT_EQ(std::string(end), c.unit);
    }
}

TEST_F(Units, DisplaysTakeAnyStoredValue)
{
    // Besides values just outside 0 to 1 there are numbers far too large for an int, and NaN, for
    // which less-than and greater-than are both false, so it can slip through a clamp made of
    // comparisons.
    const float odd[] = {-1e30f, -2.0f, 1.5f, 1e30f, std::nanf(""), INFINITY, -INFINITY};
    for (const UnitExpect& u : units())
    {
        auto e = make(u.kind);
        // One index past the end is included, and the options run from -1 to 19 although the
        // longest menu, the Filter's Cutoff, ends at 15.
        for (uint32_t i = 0; i <= e->parameterCount; ++i)
            for (int option = -1; option < 20; ++option)
                for (float v : odd)
                {
                    // Too small for texts such as "-100.00%", so they have to be cut: at most five
                    // characters and the closing zero.
                    char small[6];
                    e->getParameterDisplay(int32_t(i), option, v, small, sizeof(small));
                    EXPECT_LT(std::strlen(small), sizeof(small));
                }
    }
}

// The lane protocol at defaults over noisy input: every unit stays finite and bounded.
TEST_F(Units, AllUnitsAtDefaultsGiveBoundedOutput)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (const UnitExpect& u : units())
    {
        SCOPED_TRACE(u.name);
        auto e = make(u.kind);
        // The order of calls matters: reset, rest, wake, then values and menu choices, and only
        // then the zone. Processing follows in blocks, with updateTargets after each.
        e->restart();
        e->setActive(false);
        e->setActive(true);
        for (uint32_t i = 0; i < e->parameterCount; ++i)
        {
            e->setParameter(i, e->getDefault(int32_t(i)));
            KvStringList menu;
            e->getOptionNames(int32_t(i), menu);
            if (!menu.empty()) e->setOption(int32_t(i), 0);
        }
        e->startZone(88200.0, 0);
        float left[32], right[32];
        float peak = 0.0f;
        bool finite = true;
        // 88200 / 32 leaves 2756 whole blocks, 88192 frames, just inside the 88200 given to
        // startZone.
        for (int piece = 0; piece < 44100 * 2 / 32; ++piece)
        {
            for (int i = 0; i < 32; ++i)
            {
                left[i] = noise(random);
                right[i] = noise(random);
            }
            e->process(left, right, 32);
            for (int i = 0; i < 32; ++i)
            {
                // Kept apart from the peak, because std::max would miss a NaN here: comparing with
                // it is false, so the peak found before it stays.
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
            e->updateTargets();
        }
        e->setActive(false);
        EXPECT_TRUE(finite);
        // The input stays within 0.5, so the output may reach just under eight times its peak.
        EXPECT_LT(peak, 4.0f);
    }
}

// Hosts may send any float through a lane parameter: no unit may index past a table,
// divide by zero into its state or stop giving finite output once the value is sane.
TEST_F(Units, ParameterValuesOutsideTheirRangeStaySafe)
{
    const float odd[] = {-1e30f, -2.0f, -0.25f, 1.5f, 7.0f, 1e30f, INFINITY, -INFINITY};
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (const UnitExpect& u : units())
    {
        SCOPED_TRACE(u.name);
        // One unit serves for all parameters and values below, so lasting damage done by one of
        // them would also show in later rounds.
        auto e = make(u.kind);
        for (uint32_t i = 0; i < e->parameterCount; ++i)
            for (float v : odd)
            {
                SCOPED_TRACE(testing::Message() << "parameter " << i << " = " << v);
                // Puts all parameters back first, so just one is out of range at a time.
                for (uint32_t k = 0; k < e->parameterCount; ++k)
                    e->setParameter(k, e->getDefault(int32_t(k)));
                e->setParameter(i, v);
                e->setActive(true);
                e->startZone(4410.0, 0);
                float left[32], right[32];
                // 40 blocks of 32 frames, 1280 in all. The output is not checked while the odd
                // value is set; the unit just has to get through.
                for (int piece = 0; piece < 40; ++piece)
                {
                    for (int s = 0; s < 32; ++s)
                        left[s] = right[s] = noise(random);
                    e->process(left, right, 32);
                    e->updateTargets();
                }
                // Back at its default the unit must recover.
                e->setParameter(i, e->getDefault(int32_t(i)));
                // Switched off and on and given a new zone: from here on, no infinity or NaN that
                // the odd value left in the unit's state may reach the output.
                e->setActive(false);
                e->setActive(true);
                e->startZone(4410.0, 0);
                // Finite samples are all that is asked after the recovery; there is no limit on
                // the level as in the test at defaults.
                bool finite = true;
                for (int piece = 0; piece < 40; ++piece)
                {
                    for (int s = 0; s < 32; ++s)
                        left[s] = right[s] = noise(random);
                    e->process(left, right, 32);
                    e->updateTargets();
                    for (int s = 0; s < 32; ++s)
                        finite = finite && std::isfinite(left[s]) && std::isfinite(right[s]);
                }
                EXPECT_TRUE(finite);
                e->setActive(false);
            }
    }
}
