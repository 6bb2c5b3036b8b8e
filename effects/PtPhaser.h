#pragma once
// Phaser (lane kind 9): chains of up to 16 allpass stages swept by an LFO,
// with feedback; it outputs only the chains' signal. The two "Bode" shapes run
// two chains half a cycle apart on a saw, each faded by its sweep position, for
// an endless rise or fall.
//
// Threads: setParameter and setOption may come from any thread and only store;
// the control tick (updateTargets) and restart derive everything else on the
// audio thread.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"

/// One pair of allpass chains (channels A and B) sharing a swept coefficient per channel.
class alignas(32) PtPhaserCore
{
public:
    static constexpr int kStages = 16;

    explicit PtPhaserCore(const KvSystemInfo* context);
    void sampleRateChanged();
    /// Sweep targets for the LFO values a and b (0..1), from "Frequency" and "LFO Amt".
    void update(float a, float b, float frequency, float amount);
    /// Runs the chains of count cores (1 or 2) in place, each core on its own a and b;
    /// inverse flips the feedback's sign. The chains share vector lanes, so two cores
    /// cost about what one does.
    static void process(PtPhaserCore* const* cores, int count, float* const* a, float* const* b,
                        int32_t frames, bool inverse);
    /// Clears the chains; the sweep and feedback stand at their targets.
    void clear();
    /// The stages to run from this control tick: those the stage count, its ramp and the
    /// pole count it glides to can reach (each pole count also reads the stage after
    /// it). The stages beyond are cleared and rest; a rising pole count starts them from
    /// silence while the glide is still below them.
    void setReach(float poles);

    float states[2][kStages] = {};
    /// Stages that run, 2..kStages; a sample whose stage count reads further runs further.
    int32_t reach = kStages;
    float lastOutputs[2] = {};
    float edgeLow = 0.0f, edgeHigh = 0.0f;
    double envelope = 0.0, rise = 0.0, fall = 0.0;
    KvLinearRamp feedback, coefficientA, coefficientB, gainA, gainB, stageCount;
    bool plain = true;

private:
    const KvSystemInfo* context;
};

class alignas(32) PtPhaser : public KvTableEffect
{
public:
    /// Feedback carries the polarity menu, LFO Amt the shape, LFO Speed the rate mode.
    struct Parameter
    {
        enum : uint32_t
        {
            frequency,
            feedback,
            poles,
            lfoAmount,
            lfoSpeed,
            stereo,
        };
    };

    static constexpr int32_t kChunk = 32;

    PtPhaser(int32_t kind, KvSystemInfo* context);

    void sampleRateChanged() override;
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// @name Read by tests
    const PtPhaserCore& core(int i) const { return cores[i & 1]; }
    float glidedPoles() const { return polesGlide.current; }
    double lfoPhase() const { return phase; }
    /// The LFO shape's value at a phase, 0..1.
    static float shapeValue(int32_t shape, float x);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    void computeIncrement();
    void processChunk(float* left, float* right, int32_t frames);

    PtPhaserCore cores[2];
    float stereoOffset = 0.0f;
    float feedback = 0.0f;
    KvGlide polesGlide;
    KvDeclickFade declick;
    float poles = 0.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    bool inverse = false;
    bool bode = false;
    bool restartPending = true;
};
