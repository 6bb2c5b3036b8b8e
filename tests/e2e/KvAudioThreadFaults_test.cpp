// The audio thread must not wait on the kernel: after set-up no process call may fault a
// page in, neither when every lane's zones start for the first time, nor at the slowest
// tempo, where the tail units' rings reach their full length, nor when the tempo drops
// in the middle of a render. Counted as a host's audio thread would feel it: the minor
// and major faults of the calling thread around each process call, through the built
// bundle.
#include "support/KvBundleFixture.h"
#include "support/KvOfflineRender.h"

#include "core/model/PtLaneKinds.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Every lane plays two zones per loop, both starting after a silent step, with a
// parameter on a sine LFO; the reaching units at their longest settings.
std::vector<uint8_t> allLanesStarting()
{
    const std::string file = testing::TempDir() + "faults-all-lanes.state";
    std::string arguments;
    for (int lane = 0; lane < ptLaneKindCount; ++lane)
    {
        const std::string l = std::to_string(lane);
        arguments += " --zone " + l + ":1-3:0=1,1=1 --zone " + l + ":5-7:0=0.5,1=0.5";
        arguments += " --modulate " + l + ":2=6";
    }
    std::vector<uint8_t> state;
    if (!kvRun(kvBinary("tools/ptdemo") + arguments + " " + file)) return state;
    std::ifstream in(file, std::ios::binary);
    state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    return state;
}

class AudioThreadFaults : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        state = allLanesStarting();
        ASSERT_GT(state.size(), 10u);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (auto* channel : {&noiseLeft, &noiseRight})
        {
            channel->resize(size_t(kBlock) * 64);
            for (float& v : *channel)
                v = uniform(random);
        }
    }

    /// Renders seconds of noise at the tempo; returns the faults the process calls took.
    long render(double seconds, double tempo)
    {
        host->transport.tempo = tempo;
        float* out[2] = {outLeft, outRight};
        long faults = 0;
        const auto blocks = int64_t(seconds * kRate / kBlock);
        for (int64_t b = 0; b < blocks; ++b)
        {
            const size_t at = size_t(b % 64) * kBlock;
            const float* in[2] = {noiseLeft.data() + at, noiseRight.data() + at};
            const long before = threadFaults();
            host->process(in, out, kBlock);
            faults += threadFaults() - before;
        }
        return faults;
    }

    /// Set-up as a host does it, the state loaded, the transport at the song's start.
    void setUpAndLoad(double tempo)
    {
        start(kRate, kBlock);
        ASSERT_EQ(host->setState(state), Steinberg::kResultOk);
        host->transport.tempo = tempo;
        host->transport.playing = true;
        host->transport.samplePos = 0;
    }

    std::vector<uint8_t> state;
    std::vector<float> noiseLeft, noiseRight;
    float outLeft[kBlock] = {}, outRight[kBlock] = {};
};

// A sanitizer maps its shadow memory in on first touch, on whatever thread touches it:
// those faults are the tool's, not the plug-in's, so the count means something only in
// a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFaultsAreOurs = false;
#else
constexpr bool kFaultsAreOurs = true;
#endif
} // namespace

TEST_F(AudioThreadFaults, NoneWhileEveryLanesZonesStart)
{
    if (!kFaultsAreOurs) GTEST_SKIP() << "a sanitizer's shadow memory faults in by itself";
    for (const double tempo : {120.0, 45.0})
    {
        setUpAndLoad(tempo);
        // Two loops at 120 BPM (eight steps of a beat each), one at 45 BPM.
        EXPECT_EQ(render(tempo > 100.0 ? 16.5 : 11.0, tempo), 0) << tempo << " BPM";
        ASSERT_TRUE(host->setActive(false));
    }
}

TEST_F(AudioThreadFaults, NoneAcrossATempoDrop)
{
    if (!kFaultsAreOurs) GTEST_SKIP() << "a sanitizer's shadow memory faults in by itself";
    setUpAndLoad(120.0);
    EXPECT_EQ(render(4.5, 120.0), 0);
    // The rings now run at their slowest tempo's length.
    EXPECT_EQ(render(11.0, 45.0), 0);
    EXPECT_EQ(render(2.0, 90.0), 0);
}
