#pragma once
// The whole core as a playing host drives it: 44,100 Hz (or another rate), 120 BPM, fixed
// host blocks, the song position advancing with every block, with a private HOME.

#include "core/client/KvUniClient.h"
#include "core/effect/KvEffect.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvFakeHost.h"
#include "support/KvTempHome.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// A test signal with pitch and noise, so repeats and their envelopes show.
inline float kvPitchedNoise(long long i)
{
    uint32_t x = uint32_t(i) * 2654435761u;
    x ^= x >> 15;
    return 0.5f * std::sin(float(i) * 0.031f) + 0.25f * (float(x & 0xFFFF) / 65535.0f - 0.5f);
}

/// A zone over steps first..last of pattern 0 with its lane switched on, at the unit's
/// defaults, as drawn in the editor.
inline PtZone& ptDrawnZone(PtPatternEngine& engine, int lane, int first, int last)
{
    engine.laneOn[lane] = 1.0f;
    PtZone* z = engine.rows[0][lane].findOrCreateZone(first);
    z->end = uint64_t(last);
    KvEffect* unit = engine.laneEffects[lane];
    for (uint32_t j = 0; j < unit->parameterCount && j < 7; ++j)
        z->params[j].value = unit->getDefault(int32_t(j));
    return *z;
}

class KvCoreRender
{
public:
    /// A core resumed at `rate` for host blocks of `block` frames.
    explicit KvCoreRender(int block, double rate = 44100.0)
        : block(block), samplesPerBeat(rate / 2.0),
          client(std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit))
    {
        client->setSampleRate(float(rate));
        client->setBlockSize(block);
        client->resume();
        host.timeInfo.flags = timeInfoPlaying;
    }

    /// The pattern engine, to place zones before rendering.
    PtPatternEngine& engine() { return dynamic_cast<PtPatternEngine&>(client->getEngine()); }

    /// Plays `frames` frames from the song's start; input(at, left, right) gives the input
    /// frame at `at`. Returns the left output; the right one goes to `right` if given.
    template <class Input>
    std::vector<float> render(long long frames, Input input, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        const auto size = std::size_t(block);
        std::vector<float> inL(size), inR(size), outL(size), outR(size);
        for (long long done = 0; done < frames; done += block)
        {
            const int n = int(std::min<long long>(block, frames - done));
            for (int i = 0; i < n; ++i)
                input(done + i, inL[std::size_t(i)], inR[std::size_t(i)]);
            host.timeInfo.ppqPos = double(done) / samplesPerBeat;
            host.timeInfo.samplePos = double(done);
            float* inputs[2] = {inL.data(), inR.data()};
            float* outputs[2] = {outL.data(), outR.data()};
            client->processReplacing(inputs, outputs, n);
            out.insert(out.end(), outL.begin(), outL.begin() + n);
            if (right != nullptr) right->insert(right->end(), outR.begin(), outR.begin() + n);
        }
        return out;
    }

    /// The state a host saves (the component's chunk).
    std::vector<char> state()
    {
        void* data = nullptr;
        const int32_t size = client->getChunk(&data, false);
        if (size <= 0 || data == nullptr) return {};
        const auto* bytes = static_cast<const char*>(data);
        return std::vector<char>(bytes, bytes + size);
    }
    /// Loads a state as a host restores it; false when refused.
    bool restore(std::vector<char> bytes)
    {
        return client->setChunk(bytes.data(), int32_t(bytes.size()), false) != 0;
    }

private:
    int block;
    double samplesPerBeat;
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client;
};
