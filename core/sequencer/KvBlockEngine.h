#pragma once
// What the core's audio path needs of the pattern engine. The core owns one engine and
// drives it only through these calls; until the sequencer is attached the core runs a
// KvIdleEngine, whose lanes are all empty (the wet signal equals the dry one).

#include <cstdint>

class KvBlockEngine
{
public:
    virtual ~KvBlockEngine() = default;

    /// Audio thread: processes frames samples of the stereo work buffers in place.
    virtual void processPatternBlock(float* left, float* right, int32_t frames) = 0;
    /// Transport started or the internal clock restarted: the next block begins a new step
    /// (the current step becomes "none").
    virtual void restartSteps() = 0;
    /// Transport stopped or the rate changed: every lane stops.
    virtual void stopAllLanes() = 0;
    /// After a sample-rate change, off the audio thread with processing held out.
    virtual void updateEnvelopeCoefficients() = 0;
};

class KvIdleEngine final : public KvBlockEngine
{
public:
    void processPatternBlock(float*, float*, int32_t) override {}
    void restartSteps() override {}
    void stopAllLanes() override {}
    void updateEnvelopeCoefficients() override {}
};
