// The loose open-source anchors of Looper B, Vinyl and Grain, timed like them: Calf
// Vintage Delay (a ring with interpolated reads) and Calf Multi Chorus (many modulated
// voices), 48 kHz, noise input, working settings, host blocks of 64 and 512.
// Skipped when lilv or the plug-ins are missing.

#include "KvBenchSupport.h"

#if defined(PT_HAVE_LILV)
#include "KvLv2Peer.h"

static void CalfVintageDelay(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/VintageDelay",
                  {{"bpm", 120.0f}, {"feedback", 0.5f}, {"amount", 0.5f}});
}
BENCHMARK(CalfVintageDelay)->Arg(64)->Arg(512);

static void CalfMultiChorus(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/MultiChorus",
                  {{"voices", 8.0f}, {"amount", 0.5f}});
}
BENCHMARK(CalfMultiChorus)->Arg(64)->Arg(512);
#endif
