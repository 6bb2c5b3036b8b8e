// The open-source peers of our units, timed like them: 48 kHz, noise input, working
// settings, host blocks of 64 and 512. Skipped when lilv or the plug-ins are missing.

#include "KvBenchSupport.h"

#if defined(PT_HAVE_LILV)
#include "KvLv2Peer.h"

static void CalfRingModulator(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/RingModulator",
                  {{"mod_freq", 339.0f}, {"mod_amount", 1.0f}, {"lfo1_mod_freq_active", 1.0f}});
}
BENCHMARK(CalfRingModulator)->Arg(64)->Arg(512);

static void CalfCrusher(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Crusher",
                  {{"bits", 4.0f}, {"samples", 4.0f}});
}
BENCHMARK(CalfCrusher)->Arg(64)->Arg(512);

// Three bands on: both shelves and the middle peak.
static void CalfEqualizer5Band(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Equalizer5Band",
                  {{"ls_active", 1.0f},
                   {"ls_level", 2.0f},
                   {"p2_active", 1.0f},
                   {"p2_level", 0.5f},
                   {"hs_active", 1.0f},
                   {"hs_level", 1.5f}});
}
BENCHMARK(CalfEqualizer5Band)->Arg(64)->Arg(512);

// Three bands of the parametric EQ on (band type 1), at 100 Hz, 1 kHz and 5 kHz.
static void LspParaEqualizer(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
                  {{"ft_0", 1.0f},
                   {"f_0", 100.0f},
                   {"g_0", 2.0f},
                   {"ft_1", 1.0f},
                   {"f_1", 1000.0f},
                   {"g_1", 0.5f},
                   {"ft_2", 1.0f},
                   {"f_2", 5000.0f},
                   {"g_2", 1.5f}});
}
BENCHMARK(LspParaEqualizer)->Arg(64)->Arg(512);

static void CalfFilter(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Filter",
                  {{"freq", 3327.5f}, {"res", 2.0f}});
}
BENCHMARK(CalfFilter)->Arg(64)->Arg(512);
#endif
