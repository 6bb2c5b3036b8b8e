// The README's demo as a new user hears it: ptdemo's state rendered through the built
// bundle at 48 kHz and 120 BPM over the "demo" signal. Every lane must be heard in its
// step, and nothing else may touch the signal: outside the zones (once a lane's fade
// or, for Delay and Reverb, its ring-out is over) the output is the input to the bit.
#include "support/KvBundleFixture.h"
#include "support/PtMeasure.h"

#include "core/model/PtLaneKinds.h"
#include "tools/KvRender.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr std::size_t kStep = 48000; // a step is two beats at 120 BPM
constexpr std::size_t kSteps = 32;

struct DemoLane
{
    int lane;
    std::size_t step;
    double ringOutSeconds; // how long the lane may still sound after its zone
};

// The README's timetable: one step per lane, a dry step before each. An ordinary lane
// fades to the dry signal within a few milliseconds of its zone's end.
constexpr DemoLane kTimetable[] = {
    {0, 1, 0.02},   {1, 3, 0.02},   {2, 5, 0.02},  {3, 7, 0.02},  {4, 9, 0.02},
    {5, 11, 0.02},  {6, 13, 0.02},  {7, 15, 0.02}, {8, 17, 0.02}, {9, 19, 0.02},
    {10, 21, 0.02}, {13, 23, 0.02}, {12, 25, 3.0}, {11, 27, 3.0},
};

std::vector<uint8_t> demoState()
{
    const char* dir = std::getenv("PT_BINARY_DIR");
    const std::string path = testing::TempDir() + "demo-lanes.state";
    const std::string command = std::string(dir ? dir : ".") + "/tools/ptdemo " + path;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Level of a - b relative to b over [from, to), both channels, in dB.
double differenceDb(const KvStereoAudio& a, const KvStereoAudio& b, std::size_t from,
                    std::size_t to)
{
    double diff = 0.0, ref = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        const double l = double(a.left[i]) - double(b.left[i]);
        const double r = double(a.right[i]) - double(b.right[i]);
        diff += l * l + r * r;
        ref += double(b.left[i]) * double(b.left[i]) + double(b.right[i]) * double(b.right[i]);
    }
    return diff > 0.0 ? ptmeasure::decibels(std::sqrt(diff / ref)) : -300.0;
}

class DemoRender : public BundleTest
{
protected:
    // Renders the demo's first `steps` steps on a fresh instance; lane `off` (if any)
    // switched off by the host.
    KvStereoAudio render(std::size_t steps, int off = -1)
    {
        KvStereoAudio out;
        std::string error;
        host = std::make_unique<KvTestHost>(module);
        EXPECT_TRUE(host->create(error)) << error;
        if (state.empty()) state = demoState();
        EXPECT_GT(state.size(), 10u) << "ptdemo wrote no state";
        EXPECT_EQ(host->setState(state), Steinberg::kResultOk);
        start(kRate, 512);
        EXPECT_TRUE(makeTestSignal("demo", double(steps * kStep) / kRate, kRate, in));
        KvRenderOptions options;
        options.blockSize = 512;
        if (off >= 0) options.parameters = {{0, Steinberg::Vst::ParamID(ptLaneHostBase(off)), 0.0}};
        EXPECT_TRUE(kvRender(*host, in, options, out, error)) << error;
        EXPECT_EQ(out.frames(), in.frames());
        return out;
    }

    std::vector<uint8_t> state;
    KvStereoAudio in;
};
} // namespace

TEST_F(DemoRender, EveryLaneIsHeardInItsStepAndTheRestIsTheInput)
{
    const KvStereoAudio out = render(kSteps);
    ASSERT_EQ(out.frames(), kSteps * kStep);
    std::vector<bool> mayDiffer(out.frames(), false);
    for (const DemoLane& d : kTimetable)
    {
        const std::size_t from = d.step * kStep, to = from + kStep;
        // A tenth of the signal's level is plainly audible; the lanes reach -9 dB or more.
        EXPECT_GT(differenceDb(out, in, from, to), -20.0) << ptLaneKinds[d.lane].name;
        const std::size_t end = std::min(out.frames(), to + std::size_t(d.ringOutSeconds * kRate));
        for (std::size_t i = from; i < end; ++i)
            mayDiffer[i] = true;
    }
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < out.frames(); ++i)
        if (!mayDiffer[i] && (out.left[i] != in.left[i] || out.right[i] != in.right[i]))
            if (differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at sample " << first << " (step " << first / kStep << ")";
    // The demo ends as it starts: the last second is the dry signal.
    EXPECT_LT(differenceDb(out, in, (kSteps - 1) * kStep, kSteps * kStep), -299.0);
}

TEST_F(DemoRender, EachLaneMakesItsOwnSound)
{
    // A lane heard only through another's tail would pass the test above; switched off,
    // each lane must change what its own step sounds like. Renders start at sample 0 on
    // a fresh instance, so a shorter render is the start of the full one.
    const KvStereoAudio full = render(kSteps);
    for (const DemoLane& d : kTimetable)
    {
        const KvStereoAudio without = render(d.step + 1, d.lane);
        ASSERT_EQ(without.frames(), (d.step + 1) * kStep);
        EXPECT_GT(differenceDb(full, without, d.step * kStep, (d.step + 1) * kStep), -20.0)
            << ptLaneKinds[d.lane].name;
    }
}
