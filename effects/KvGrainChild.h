#pragma once
// Grain (lane kind 2): a 16-voice granulator over a ring of the last 16 beats.
// A tail unit: outside its zones it keeps recording and passes the signal through.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvStereoRing.h"
#include "core/effect/KvTableEffect.h"

/// One grain: an enveloped, panned slice of the ring played at a signed ratio.
struct KvGrainVoice
{
    int32_t total = 1;     ///< grain length in samples
    int32_t remaining = 0; ///< samples left
    double position = 0.0; ///< ring position
    double increment = 1.0;
    float leftGain = 1.0f;
    float rightGain = 1.0f;
    bool active = false;

    /// Envelope of a shape at remaining of total samples (t = remaining / total falls
    /// from 1 to 0 over the grain); unknown shapes give 0.
    static float envelope(int32_t shape, int32_t remaining, int32_t total);
    /// Writes up to frames samples and answers how many; stops when the grain ends.
    int32_t render(const KvStereoRing& ring, int32_t shape, float* left, float* right,
                   int32_t frames);
};

class KvGrainChild : public KvTableEffect
{
public:
    enum Parameter
    {
        Tempo,
        Grainsize, // menu: envelope shape
        Density,   // menu: direction
        Pitch,     // menu: pitch mode
        Width,
        Jitter
    };
    static constexpr int32_t kVoices = 16;
    /// Samples a piece's voice positions are walked for at once.
    static constexpr int32_t kWalk = 64;

    /// noteValues is kept as the base's user data; nothing reads it back.
    KvGrainChild(int32_t kind, KvSystemInfo* context, void* noteValues = nullptr);

    /// @name Broadcasts (off the audio thread, except tempo changes)
    void sampleRateChanged() override;
    void makeResident() override;
    /// Takes the new ring length; the play head and every voice fold into it.
    void tempoChanged() override;

    /// @name Audio thread
    /// Records always; renders grains only while a zone is active. Values sent
    /// by setParameter take effect at the next updateTargets or restart.
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// @name Derived settings (audio thread; read by tests)
    int32_t grainLength() const { return grainSamples; }
    int32_t grainInterval() const;
    double pitchRatio() const { return ratio; }
    int32_t activeVoices() const;
    double gainTarget() const { return gain.target; }
    int32_t ringLength() const { return ring.length; }
    int64_t reservedBytes() const;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    /// Off the audio thread: runs the render code once, so its pages are in.
    void rehearse() const;
    void deriveSettings();
    void startGrain();
    void renderVoices(float* left, float* right, int32_t frames);
    void advancePlayHead(int32_t frames);

    KvGrainVoice voices[kVoices];
    /// The busy voices' positions for a run, each row its voice's walk (8 KB: kept off
    /// the audio thread's stack).
    alignas(32) double walks[kVoices][kWalk + 1] = {};
    KvLinearRamp gain;
    KvDeclickFade fade;
    KvStereoRing ring;
    KvFloatBuffer scratchLeft;
    KvFloatBuffer scratchRight;
    int32_t scratchSize = 0;
    int32_t countdown = 0;
    int32_t nextVoice = 0;
    double ratio = 1.0;
    double playHead = 0.0;
    double tempo = 1.0;
    int32_t grainSamples = 1;
    int32_t pad = 0;
    bool active = false;
    bool pingPongToggle = false;
    bool restartPending = true;
};
