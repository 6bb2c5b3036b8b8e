// The adapter's cost per block over a direct call of the core: the same core
// instance, once through IAudioProcessor::process (time, parameter and event
// conversion) and once through processReplacing alone.
#include "tools/KvAudioFile.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include <benchmark/benchmark.h>

namespace
{
struct AdapterRig
{
    explicit AdapterRig(int32_t frames) : factory(kvGetPluginFactory()), host(factory), in(frames)
    {
        std::string error;
        host.create(error);
        host.setup(48000.0, frames);
        host.setActive(true);
        KvStereoAudio noise;
        makeTestSignal("noise", 1.0, 48000.0, noise);
        std::copy_n(noise.left.begin(), frames, in.begin());
        inR = in;
        outL.resize(size_t(frames));
        outR.resize(size_t(frames));
    }
    ~AdapterRig()
    {
        host.destroy();
        factory->release();
    }
    KvUniClient* core() const
    {
        return static_cast<KvVST3WrapperComponent*>(host.component())->getCore();
    }

    Steinberg::IPluginFactory* factory;
    KvTestHost host;
    std::vector<float> in, inR, outL, outR;
};

void BM_AdapterProcess(benchmark::State& state)
{
    const int32_t frames = int32_t(state.range(0));
    const int events = int(state.range(1));
    AdapterRig rig(frames);
    const float* ins[2] = {rig.in.data(), rig.inR.data()};
    float* outs[2] = {rig.outL.data(), rig.outR.data()};
    for (auto _ : state)
    {
        for (int e = 0; e < events; ++e)
            rig.host.events().addNoteOn(e % frames, int16_t(e % 128), 0.5f);
        rig.host.process(ins, outs, frames);
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_CoreDirect(benchmark::State& state)
{
    const int32_t frames = int32_t(state.range(0));
    AdapterRig rig(frames);
    float* ins[2] = {rig.in.data(), rig.inR.data()};
    float* outs[2] = {rig.outL.data(), rig.outR.data()};
    KvUniClient* core = rig.core();
    for (auto _ : state)
    {
        core->processReplacing(ins, outs, frames);
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
// The whole parameter list made again, as after every state or preset load.
void BM_RebuildParameters(benchmark::State& state)
{
    AdapterRig rig(512);
    auto* controller = static_cast<KvVST3WrapperEditController*>(rig.host.controller());
    for (auto _ : state)
        benchmark::DoNotOptimize(controller->rebuildParameters());
}

// A host's state load on an instance that is prepared but not processing: no block
// will run a fade, so none is waited for.
void BM_SetStateIdle(benchmark::State& state)
{
    AdapterRig rig(512);
    rig.host.processor()->setProcessing(false);
    std::vector<uint8_t> saved;
    rig.host.getState(saved);
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.host.setState(saved));
}
} // namespace

BENCHMARK(BM_SetStateIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildParameters);
BENCHMARK(BM_CoreDirect)->Arg(32)->Arg(512);
BENCHMARK(BM_AdapterProcess)->Args({32, 0})->Args({512, 0})->Args({32, 16})->Args({512, 256});
