// The Filter playing a zone over noise, host blocks cut into 32-sample lane pieces with a
// control tick after each, as the lane feeds them. Arguments: host block, filter type
// (2 direct low-pass, 4 a 12 dB section, 8 two 24 dB sections, 12..15 the ladders),
// cutoff modulated by a 1 Hz sine LFO (1), cutoff, resonance and vowel mix on LFOs (2) or
// all constant (0), sample rate. The vowel path
// runs in its costliest kind (the comb) at Filter/Vowel 0.5. Calf's Filter (24 dB
// low-pass) and Envelope Filter are timed alongside, the same way.

#include "KvBenchSupport.h"
#include "support/PtTestHost.h"

#include "effects/PtFilter.h"

#include <cmath>
#include <vector>

static void FilterPlaying(benchmark::State& state)
{
    const int block = int(state.range(0));
    const auto rate = double(state.range(3));
    const bool modulated = state.range(2) == 1;
    // Mode 2: cutoff, resonance and the vowel mix all moving, as a modulated zone does.
    KvBenchLfos lfos({{PtFilter::Cutoff, 0.5f, 0.4f, 1.0f},
                      {PtFilter::Resonance, 0.6f, 0.3f, 0.7f},
                      {PtFilter::FilterVowel, 0.5f, 0.4f, 0.45f}},
                     rate);
    const bool moving = state.range(2) == 2;
    PtTestHost host(rate);
    PtFilter filter(8, host.info.get());
    filter.restart();
    filter.setActive(false);
    filter.setActive(true);
    const float values[] = {0.5f, 0.6f, 0.5f, 0.2f, 0.8f, 0.8f, 0.5f};
    for (uint32_t i = 0; i < 7; ++i)
        filter.setParameter(i, values[i]);
    filter.setOption(0, int32_t(state.range(1)));
    filter.vowelFilter.setOption(0, KvVowelFilter::kCombKind);
    filter.startZone(rate * 10.0, 0);

    KvBenchNoise noise;
    const auto n = static_cast<std::size_t>(block);
    std::vector<float> left(n), right(n);
    double phase = 0.0;
    const double phaseStep = 2.0 * 3.141592653589793 * 32.0 / rate;
    for (auto _ : state)
    {
        noise.fill(left.data(), right.data(), block);
        for (int at = 0; at < block; at += 32)
        {
            filter.process(left.data() + at, right.data() + at, 32);
            if (modulated)
            {
                phase += phaseStep;
                filter.setParameter(0, 0.5f + 0.4f * float(std::sin(phase)));
            }
            if (moving) lfos.tick(filter);
            filter.updateTargets();
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    kvReportCost(state, block, rate);
}
BENCHMARK(FilterPlaying)
    ->ArgsProduct({{64, 512}, {2, 4, 8, 12, 13, 14, 15}, {0, 1, 2}, {48000}})
    ->ArgsProduct({{64}, {8, 15}, {1}, {96000}});

#if defined(PT_HAVE_LILV)
#include "KvLv2Peer.h"

// Mode 1 is the 24 dB/oct low-pass.
static void CalfFilter24dbLowPass(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Filter",
                  {{"freq", 2000.0f}, {"res", 2.0f}, {"mode", 1.0f}});
}
BENCHMARK(CalfFilter24dbLowPass)->Arg(64)->Arg(512);

static void CalfEnvelopeFilter(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/EnvelopeFilter",
                  {{"res", 2.0f}, {"mode", 1.0f}});
}
BENCHMARK(CalfEnvelopeFilter)->Arg(64)->Arg(512);
#endif
