// Looper B, Grain and Vinyl zones saved into a host state, loaded into the built bundle
// and rendered at 48 kHz and 120 BPM over a 1 kHz sine with quiet noise, as a musician
// would hear them. The renders are written as WAV files next to the test's temp files.
#include "support/KvBundleFixture.h"
#include "support/PtMeasure.h"

#include "core/sequencer/PtPatternEngine.h"
#include "tools/KvRender.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr size_t kStep = 6000; // 1/16 at 120 BPM
constexpr double kPi = 3.141592653589793;

/// The host state of a fresh plug-in with one zone over steps first..last of a lane,
/// fully wet, its records and menus set by the caller.
std::vector<uint8_t> stateWithZone(int lane, int first, int last,
                                   const std::function<void(PtZone&)>& edit)
{
    KvTestHost maker(kvGetPluginFactory());
    std::string error;
    std::vector<uint8_t> state;
    if (!maker.create(error)) return state;
    KvUniClient& core = *static_cast<KvVST3WrapperComponent*>(maker.component())->getCore();
    PtPatternEngine* engine = core.getPatternEngine();
    if (!engine) return state;
    engine->setPatternResolution(3.0f * 0.09090909f + 0.04545455f); // 1/16
    engine->loopEnd[0] = 16;                                        // two seconds
    PtZone* zone = engine->rows[0][lane].findOrCreateZone(first);
    if (!zone) return state;
    zone->end = uint64_t(last);
    zone->params[7].value = 1.0f;
    edit(*zone);
    engine->laneOn[lane] = 1.0f;
    maker.getState(state);
    return state;
}

KvStereoAudio toneWithNoise(double seconds)
{
    KvStereoAudio a;
    a.sampleRate = kRate;
    const auto frames = size_t(seconds * kRate);
    a.left.resize(frames);
    a.right.resize(frames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (size_t i = 0; i < frames; ++i)
    {
        const float tone = 0.5f * float(std::sin(2.0 * kPi * 1000.0 * double(i) / kRate));
        a.left[i] = tone + noise(random);
        a.right[i] = tone + noise(random);
    }
    return a;
}

/// Level of the component at hz over [from, from + n).
double level(const std::vector<float>& x, size_t from, size_t n, double hz)
{
    return ptmeasure::amplitude(x.data() + from, n, hz, kRate);
}

using ptmeasure::rms;

/// Frequency from zero crossings over [from, from + n).
double crossingsHz(const std::vector<float>& x, size_t from, size_t n)
{
    int crossings = 0;
    for (size_t i = from + 1; i < from + n; ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return double(crossings) * 0.5 * kRate / double(n);
}

class RecordingUnitsRender : public BundleTest
{
protected:
    /// Renders 2 seconds (16 steps) with the state loaded; writes name.wav.
    KvStereoAudio render(const std::vector<uint8_t>& state, const std::string& name)
    {
        KvStereoAudio out;
        EXPECT_GT(state.size(), 10u);
        EXPECT_EQ(host->setState(state), Steinberg::kResultOk);
        start(kRate, 512);
        input = toneWithNoise(2.0);
        KvRenderOptions options;
        options.blockSize = 512;
        std::string error;
        EXPECT_TRUE(kvRender(*host, input, options, out, error)) << error;
        EXPECT_TRUE(writeAudioFile(testing::TempDir() + name + ".wav", out, error)) << error;
        return out;
    }
    /// Outside [first, last] steps the output is the input.
    void expectDryOutside(const KvStereoAudio& out, size_t first, size_t last)
    {
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            // The lane's fade back to dry takes up to about 3,800 samples.
            if (i >= first * kStep && i < (last + 1) * kStep + 4000) continue;
            ASSERT_NEAR(out.left[i], input.left[i], 1e-6f) << i;
        }
    }
    KvStereoAudio input;
};
} // namespace

TEST_F(RecordingUnitsRender, LooperBContinuesReproducesTheInputBetweenEdgeFades)
{
    const KvStereoAudio out = render(stateWithZone(1, 4, 11,
                                                   [](PtZone& z)
                                                   {
                                                       z.params[0].value = 1.0f; // 0.05 beat
                                                       z.params[2].value = 1.0f; // speed +1
                                                       z.options[0] = 2;         // "Milliseconds"
                                                       z.options[1] = 1;         // "Continues"
                                                   }),
                                     "looperB-continues");
    expectDryOutside(out, 4, 11);
    // Inside: repeats of 1,201 samples; only their 34-sample edges differ.
    size_t differing = 0;
    for (size_t i = 4 * kStep + 200; i < 12 * kStep; ++i)
        differing += std::fabs(out.left[i] - input.left[i]) > 1e-5f ? 1 : 0;
    const size_t repeats = (8 * kStep) / 1201 + 1;
    EXPECT_GT(differing, repeats * 20);
    EXPECT_LE(differing, repeats * 70);
}

TEST_F(RecordingUnitsRender, LooperBDefaultsLowerThePitchWithinEachRepeat)
{
    // Defaults: "1/4" repeats (24,001 samples) slowing from speed 1 to 0.
    const KvStereoAudio out = render(stateWithZone(1, 4, 11, [](PtZone&) {}), "looperB-defaults");
    const size_t repeat = 4 * kStep;
    const double early = crossingsHz(out.left, repeat + 100, 960);
    const double middle = crossingsHz(out.left, repeat + 8000, 2400);
    const double late = crossingsHz(out.left, repeat + 18000, 2400);
    EXPECT_GT(early, 850.0);
    EXPECT_LT(middle, early);
    EXPECT_LT(late, middle);
    EXPECT_LT(late, 200.0);
}

TEST_F(RecordingUnitsRender, GrainPutsTheLineAtItsPitchRatio)
{
    struct Case
    {
        int pitchMode;
        float pitch;
        double hz;
        const char* name;
    };
    for (const Case c :
         {Case{1, 1.0f, 2000.0, "grain-free-2k"}, Case{0, 0.0f, 500.0, "grain-stepped-500"}})
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const KvStereoAudio out = render(stateWithZone(2, 4, 11,
                                                       [&](PtZone& z)
                                                       {
                                                           z.params[0].value = 0.5f; // frozen
                                                           z.params[3].value = c.pitch;
                                                           z.options[3] = uint8_t(c.pitchMode);
                                                       }),
                                         c.name);
        expectDryOutside(out, 4, 11);
        // Grains overlap with unrelated phases: measure the line over short frames.
        double line = 0.0, original = 0.0;
        for (size_t from = 6 * kStep; from < 11 * kStep; from += 960)
        {
            line += level(out.left, from, 960, c.hz);
            original += level(out.left, from, 960, 1000.0);
        }
        EXPECT_GT(line, 4.0 * original);
        const double gain =
            rms(out.left, 6 * kStep, 5 * kStep) / rms(input.left, 6 * kStep, 5 * kStep);
        EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 6.0);
    }
}

TEST_F(RecordingUnitsRender, VinylStopsWithinOneBeatAndFrontCutGates)
{
    {
        // "Tape Stop" at "1/4": down to silence within one beat (24,000 samples).
        const KvStereoAudio out =
            render(stateWithZone(4, 4, 11, [](PtZone&) {}), "vinyl-tape-stop");
        expectDryOutside(out, 4, 11);
        const size_t start = 4 * kStep;
        EXPECT_GT(crossingsHz(out.left, start + 500, 2400), 900.0);
        EXPECT_LT(crossingsHz(out.left, start + 14000, 2400), 500.0);
        EXPECT_GT(rms(out.left, start + 18000, 1000), rms(out.left, start + 22500, 1000));
        EXPECT_LT(rms(out.left, start + 25000, 20000), 0.01);
    }
    TearDown();
    SetUp();
    {
        // "Front Cut 2", no stop: closed for the first 40 % of each 9,000-sample row.
        const KvStereoAudio out = render(stateWithZone(4, 4, 11,
                                                       [](PtZone& z)
                                                       {
                                                           z.params[0].value = 0.0f;
                                                           z.params[5].value = 0.5f;
                                                       }),
                                         "vinyl-front-cut");
        const size_t start = 4 * kStep;
        for (size_t cycle = 1; cycle < 4; ++cycle)
        {
            const size_t at = start + cycle * 9000;
            EXPECT_LT(rms(out.left, at + 300, 3000), 0.01) << cycle;
            EXPECT_GT(rms(out.left, at + 4000, 4500), 0.3) << cycle;
        }
    }
}
