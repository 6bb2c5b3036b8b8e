#pragma once
// The whole core as a playing host drives it: 44,100 Hz, 120 BPM, fixed host blocks,
// the song position advancing with every block, with a private HOME.

#include "core/client/KvUniClient.h"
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

class KvCoreRender
{
public:
    /// A core resumed at 44,100 Hz for host blocks of `block` frames.
    explicit KvCoreRender(int block)
        : block(block), client(std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit))
    {
        client->setSampleRate(44100.0f);
        client->setBlockSize(block);
        client->resume();
        host.timeInfo.flags = timeInfoPlaying;
    }

    /// The pattern engine, to place zones before rendering.
    PtPatternEngine& engine() { return dynamic_cast<PtPatternEngine&>(client->getEngine()); }

    /// Plays `frames` frames from the song's start; input(at, left, right) gives the input
    /// frame at `at`. Returns the left output.
    template <class Input> std::vector<float> render(long long frames, Input input)
    {
        std::vector<float> out;
        const auto size = std::size_t(block);
        std::vector<float> inL(size), inR(size), outL(size), outR(size);
        for (long long done = 0; done < frames; done += block)
        {
            const int n = int(std::min<long long>(block, frames - done));
            for (int i = 0; i < n; ++i)
                input(done + i, inL[std::size_t(i)], inR[std::size_t(i)]);
            host.timeInfo.ppqPos = double(done) / 22050.0;
            host.timeInfo.samplePos = double(done);
            float* inputs[2] = {inL.data(), inR.data()};
            float* outputs[2] = {outL.data(), outR.data()};
            client->processReplacing(inputs, outputs, n);
            out.insert(out.end(), outL.begin(), outL.begin() + n);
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
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client;
};
