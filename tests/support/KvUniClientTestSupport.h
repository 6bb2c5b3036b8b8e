#pragma once
// Doubles shared by the core's tests: an engine that records what the audio path hands it
// and a core whose MIDI seam replays scripted event deltas.

#include "core/client/KvUniClient.h"
#include "effects/PtEffectFactory.h"
#include "support/KvFakeHost.h"

#include <functional>
#include <memory>
#include <vector>
#include <xmmintrin.h>

struct SpyEngineRecord
{
    int32_t frames;
    double position;
    float playing;
    bool flushToZero;
};

class SpyEngine : public KvBlockEngine
{
public:
    explicit SpyEngine(const KvSystemInfo& context) : context(context) { calls.reserve(4096); }
    ~SpyEngine() override
    {
        if (onDestroy) onDestroy();
    }

    void processPatternBlock(float* left, float* right, int32_t frames) override
    {
        calls.push_back(
            {frames, context.ppqPosition, context.playing, (_mm_getcsr() & 0x8000u) != 0});
        if (render) render(left, right, frames);
    }
    void restartSteps() override { ++restarts; }
    void stopAllLanes() override { ++stops; }
    void updateEnvelopeCoefficients() override { ++envelopeUpdates; }

    int totalFrames() const
    {
        int total = 0;
        for (const auto& call : calls)
            total += call.frames;
        return total;
    }

    const KvSystemInfo& context;
    std::vector<SpyEngineRecord> calls;
    std::function<void(float*, float*, int32_t)> render;
    std::function<void()> onDestroy;
    int restarts = 0;
    int stops = 0;
    int envelopeUpdates = 0;
};

/// Core whose pending MIDI events are given as relative deltas (like the real queue).
class ScriptedEventClient : public KvUniClient
{
public:
    ScriptedEventClient() : KvUniClient(KvFakeHost::callback, ptMakeLaneUnit) {}

    std::vector<int32_t> pendingDeltas; // relative to the previous event
    std::vector<int32_t> executedAt;    // frame of the block at which each event ran
    int32_t frameInBlock = 0;

protected:
    int32_t executeDueEvents() override
    {
        frameInBlock = 0;
        return runDue();
    }
    int32_t elapseEventFrames(int32_t frames) override
    {
        frameInBlock += frames;
        if (!pendingDeltas.empty()) pendingDeltas.front() -= frames;
        return runDue();
    }

private:
    int32_t runDue()
    {
        while (!pendingDeltas.empty() && pendingDeltas.front() <= 0)
        {
            executedAt.push_back(frameInBlock);
            pendingDeltas.erase(pendingDeltas.begin());
        }
        return pendingDeltas.empty() ? kNoPendingEvent : pendingDeltas.front();
    }
};

/// Stereo block of host buffers.
struct StereoBlock
{
    explicit StereoBlock(int32_t frames, float value = 0.0f)
        : inL(frames, value), inR(frames, value), outL(frames, -7.0f), outR(frames, -7.0f)
    {
    }
    float* ins[2] = {};
    float* outs[2] = {};
    float** inputs()
    {
        ins[0] = inL.data();
        ins[1] = inR.data();
        return ins;
    }
    float** outputs()
    {
        outs[0] = outL.data();
        outs[1] = outR.data();
        return outs;
    }
    void process(KvUniClient& client)
    {
        client.processReplacing(inputs(), outputs(), static_cast<int32_t>(inL.size()));
    }
    std::vector<float> inL, inR, outL, outR;
};

/// Installs a spy engine into client and returns it (owned by the client).
inline SpyEngine* installSpyEngine(KvUniClient& client)
{
    auto engine = std::make_unique<SpyEngine>(client.systemInfo);
    SpyEngine* spy = engine.get();
    client.replaceEngine(std::move(engine));
    return spy;
}
