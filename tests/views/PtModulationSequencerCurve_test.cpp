// The step-curve editor draws what the lane plays: each type's curve against the values
// the pattern engine sends its unit for the same record over the same steps, and the
// shapes a musician checks by eye (ramps, pulses, the seeded walk).
#include "views/PtModulationSequencer.h"

#include "core/base/KvParkMiller.h"
#include "core/edit/PtGuiHelper.h"
#include "gui/base/COffscreenContext.h"

#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int kLane = 3; // a spy unit with the lane mixer, no tail
constexpr int kFirst = 2;
constexpr int kLength = 3;
constexpr int kStepSamples = 1664; // one control interval of 32 samples per pixel

float rateValue(int index)
{
    return float(index) * 0.09090909f + 0.04545455f;
}

class CurveAgainstEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 8 steps per beat at 150 BPM and 33,280 Hz: 1664 samples per step.
        f.context->applySampleRate(33280.0);
        f.context->applyTempo(150.0);
        f.engine->setPatternResolution(rateValue(4));
        context.connect(nullptr, nullptr, f.engine.get());
        context.selectedLane = kLane;
        context.laneSubParameter[kLane] = 0;
        view =
            new PtModulationSequencer(CRect(0, 0, 1664, 188), nullptr, 15, h.frame.get(), &context);
        h.frame->addView(view);
        view->onInform(PtGuiHelper::SelectionChanged, nullptr);
        zone = &f.addZone(0, kLane, kFirst, kFirst + kLength - 1);
    }
    void TearDown() override { context.connect(nullptr, nullptr, nullptr); }

    struct Sent
    {
        long long at; // samples into the zone
        float value;
    };
    /// Plays the pattern over the zone and one step after it; the values the lane sent
    /// parameter 0 while the zone played, by their distance from the zone's start.
    std::vector<Sent> play()
    {
        EXPECT_EQ(int(f.context->samplesPerStep), kStepSamples);
        f.context->playing = 1.0f;
        std::vector<float> l(32, 0.5f), r(32, 0.5f);
        long long position = 0;
        const long long end = static_cast<long long>(kStepSamples) * (kFirst + kLength + 1);
        for (; position < end; position += 32)
        {
            f.context->ppqPosition = double(position) / f.context->samplesPerBeat;
            f.engine->processPatternBlock(l.data(), r.data(), 32);
        }
        long long start = -1;
        std::vector<Sent> sent;
        for (const PtSpyCall& c : f.spy(kLane).calls)
        {
            if (c.what == "startZone" && start < 0) start = c.at;
            if (c.what == "setParameter" && c.index == 0 && start >= 0)
                sent.push_back({c.at - start, c.value});
            if (c.what == "setActive" && c.value == 0.0f && start >= 0) break;
        }
        return sent;
    }
    void render()
    {
        COffscreenContext image(1664, 188);
        view->renderCurve(&image);
    }
    PtParameterData& record() { return zone->params[0]; }

    // The frame (and the view in it) goes before the edit context it listens to.
    KvTempHome home;
    PtEngineFixture f;
    PtGuiHelper context;
    KvGuiHarness h{1700, 200};
    PtModulationSequencer* view = nullptr;
    PtZone* zone = nullptr;
};
} // namespace

TEST_F(CurveAgainstEngine, EveryTypeDrawsTheValuesTheLanePlays)
{
    struct Case
    {
        const char* name;
        std::function<void(PtParameterData&)> set;
    };
    auto type = [](PtParameterData& r, ModulationType t) { r.type = uint8_t(t); };
    const Case cases[] = {
        {"From To, one ramp",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::FromTo);
             r.value = 0.2f, r.target = 0.9f, r.slope = 0.3f, r.repeats = 0.0f;
         }},
        {"From To, four ramps",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::FromTo);
             r.value = 0.7f, r.target = 0.1f, r.slope = 0.8f, r.repeats = 1.0f;
         }},
        {"Attack and Release",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::AttackAndRelease);
             r.value = 0.8f, r.amount = -0.6f, r.offset = 0.4f, r.speed = 0.7f;
         }},
        {"LFO Sine",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::LfoSine);
             r.value = 0.3f, r.amount = 0.5f, r.offset = 0.1f, r.speed = 0.3f;
         }},
        {"LFO Square",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::LfoSquare);
             r.value = 0.2f, r.amount = 0.6f, r.offset = 0.0f, r.speed = 0.3f;
         }},
        {"LFO Triangular",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::LfoTriangular);
             r.value = 0.5f, r.amount = -0.4f, r.offset = 0.25f, r.speed = 0.55f;
         }},
        {"LFO Sawtooth",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::LfoSawtooth);
             r.value = 0.1f, r.amount = 0.8f, r.offset = 0.0f, r.speed = 0.3f;
         }},
        {"Random",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::Random);
             r.value = 0.2f, r.amount = 0.6f, r.offset = 0.3f, r.speed = 0.3f;
         }},
        {"Steptrain",
         [&](PtParameterData& r)
         {
             type(r, ModulationType::Steptrain);
             // Edges that meet: each pulse's top lies between two pixels.
             r.value = 0.1f, r.smooth = 0.7f, r.decay = 0.7f;
             r.steps[0] = 0.8f, r.steps[1] = 2.6f, r.steps[2] = 3.45f;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        f.spy(kLane).calls.clear();
        f.engine->restartSteps();
        c.set(record());
        const std::vector<Sent> sent = play();
        render(); // after playing: a Random zone draws the walk its start seeded
        ASSERT_GE(sent.size(), size_t(52 * kLength - 8));
        const float* drawn = view->overlay() + 52 * kFirst;
        const PtParameterData& r = record();
        int compared = 0;
        int peaks = 0;
        for (const Sent& s : sent)
        {
            // A value computed after n intervals lands on pixel n of the zone; step
            // boundaries are where the lane starts its step afresh.
            if (s.at % 32 != 0) continue;
            const long long n = s.at / 32;
            if (n % 52 == 0 || n >= 52 * kLength) continue;
            const float d = drawn[n];
            // At a jump (a ramp restarting, a square's edge) the lane's interval and
            // the pixel fall on either side of it.
            const bool jump =
                std::fabs(drawn[n + 1] - d) > 0.2f || std::fabs(d - drawn[n - 1]) > 0.2f;
            if (jump && r.modulation() != ModulationType::Steptrain) continue;
            if (r.modulation() == ModulationType::Steptrain && std::fabs(d - s.value) > 1e-5f)
            {
                // A pulse's top between two pixels is drawn at its full height.
                const float code = r.steps[n / 52];
                const float top = std::max(float(r.value), code - std::floor(code));
                EXPECT_FLOAT_EQ(d, top) << "pixel " << n;
                EXPECT_LE(s.value, top + 1e-6f);
                ++peaks;
                continue;
            }
            EXPECT_NEAR(d, s.value, 2e-5f) << "pixel " << n;
            ++compared;
        }
        EXPECT_GE(compared, 52 * kLength - 3 * 2 - 12);
        if (r.modulation() == ModulationType::Steptrain)
        {
            EXPECT_GT(peaks, 0);
        }
    }
}

TEST_F(CurveAgainstEngine, StepsequencerColumnsGlideAsTheLane)
{
    PtParameterData& r = record();
    r.type = uint8_t(ModulationType::Stepsequencer);
    r.value = 0.5f;
    r.smooth = 0.6f;
    r.steps[0] = 0.9f, r.steps[1] = 0.1f, r.steps[2] = 0.4f;
    const std::vector<Sent> sent = play();
    render();
    int compared = 0;
    for (const Sent& s : sent)
    {
        const long long n = s.at / 32;
        // Where the 52 intervals of a step meet the 48 pixels of its column.
        if (s.at % 32 != 0 || n % 13 != 0 || n % 52 == 0 || n >= 52 * kLength) continue;
        const long long step = n / 52;
        const float* column = view->stepColumn(int32_t(kFirst + step));
        EXPECT_NEAR(column[(n % 52) * 48 / 52], s.value, 1e-5f) << "interval " << n;
        ++compared;
    }
    EXPECT_EQ(compared, 9);
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(view->stepColumnShown(s), s >= kFirst && s < kFirst + kLength) << s;
    // The first step glides from the base value, the others from the step before.
    EXPECT_FLOAT_EQ(view->stepColumn(kFirst)[0], 0.5f);
    EXPECT_FLOAT_EQ(view->stepColumn(kFirst + 1)[0], 0.9f);
    EXPECT_FLOAT_EQ(view->stepColumn(kFirst + 2)[47], glideValue(0.1f, 0.4f, 47.0f / 48, 0.6f));
}

TEST_F(CurveAgainstEngine, ShapesAMusicianChecks)
{
    PtParameterData& r = record();
    const float* drawn = view->overlay() + 52 * kFirst;

    // From To: one ramp over the zone; with the most repeats four, each starting at the
    // base value again.
    r.type = uint8_t(ModulationType::FromTo);
    r.value = 0.2f, r.target = 0.8f, r.slope = 0.5f, r.repeats = 0.0f;
    render();
    for (int k = 1; k < 52 * kLength; ++k)
        EXPECT_GT(drawn[k], drawn[k - 1]) << k;
    r.repeats = 1.0f;
    render();
    const int ramp = 52 * kLength / 4;
    for (int k : {0, ramp, 2 * ramp, 3 * ramp})
        EXPECT_FLOAT_EQ(drawn[k], 0.2f) << k;
    EXPECT_GT(drawn[ramp - 1], 0.75f);

    // A one-step Attack and Release zone: the lower of the rising and falling edges.
    zone->end = uint64_t(kFirst);
    r.type = uint8_t(ModulationType::AttackAndRelease);
    r.value = 1.0f, r.amount = -1.0f, r.offset = 0.5f, r.speed = 0.5f;
    render();
    for (int px = 0; px < 52; ++px)
    {
        const float t = float(px) / 52;
        EXPECT_NEAR(
            drawn[px],
            std::min(glideValue(0.0f, 1.0f, t, 0.5f), glideValue(0.0f, 1.0f, 1.0f - t, 0.5f)),
            1e-5f)
            << px;
    }

    // Random from the zone-start seed 123456: the first target 2074924992 x 2^-32 + 0.5,
    // then -1870102976 (the product wraps), gliding with Smooth 0 at once.
    zone->end = uint64_t(kFirst + kLength - 1);
    r.type = uint8_t(ModulationType::Random);
    r.startSeed = 123456;
    r.value = 0.0f, r.amount = 1.0f, r.offset = 0.0f, r.speed = 0.0f; // 1/16 cycle per step
    render();
    EXPECT_EQ(kvParkMillerNext(123456), 2074924992);
    EXPECT_EQ(kvParkMillerNext(2074924992), -1870102976);
    EXPECT_NEAR(drawn[0], 0.98311f, 1e-5f);
    EXPECT_NEAR(drawn[52 * kLength - 1], 0.98311f, 1e-5f); // a target lasts 16 steps
    zone->end = uint64_t(31);
    render();
    EXPECT_NEAR(view->overlay()[52 * kFirst + 52 * 16 + 1], 0.06458f, 1e-5f);

    // Two zones with the same seed and settings draw the same walk.
    zone->end = uint64_t(kFirst + kLength - 1);
    r.speed = 0.8f;
    PtZone& twin = f.addZone(0, kLane, 20, 20 + kLength - 1);
    twin.params[0].copyModulationFrom(r);
    render();
    for (int k = 0; k < 52 * kLength; ++k)
        ASSERT_EQ(view->overlay()[52 * 20 + k], drawn[k]) << k;
}

TEST_F(CurveAgainstEngine, WritesStayInsideTheStripWhateverTheZoneSays)
{
    // Zones as damaged data could leave them: the strip's last step, one running past
    // it, one starting past it. Nothing is written outside the 1664 pixels and 32 steps.
    PtParameterData& r = record();
    r.type = uint8_t(ModulationType::LfoSawtooth);
    zone->start = 31;
    zone->end = 40;
    PtZone& past = f.addZone(0, kLane, 5, 5);
    past.start = 35;
    past.end = 36;
    past.params[0].type = uint8_t(ModulationType::Stepsequencer);
    render();
    EXPECT_GT(view->overlay()[1663], 0.0f);
    for (int s = 0; s < 32; ++s)
        EXPECT_FALSE(view->stepColumnShown(s)) << s;
}
