#pragma once
// Ring (lane kind 3): a stereo ring modulator. Optional soft-clip drive, then each
// channel times a carrier (20..8000 Hz, held at or above 100 Hz) that an LFO of four
// shapes wobbles; the right carrier runs up to half a cycle ahead (Width), and the
// waveform morphs from a rounded square through a sine to a phase-distorted sine. In
// "High Quality" the multiplication runs at four times the rate.
// It stays out of the host context's effect list: its fade length is set once, at
// construction, and the carrier reads the rate every block.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"
#include "core/effect/PtOversampler.h"

class PtRing : public KvTableEffect
{
public:
    enum Parameter
    {
        RingFreq,
        LfoSpeed,
        LfoAmount,
        Width,
        Drive,
        WaveForm
    };
    enum Quality
    {
        standard,
        highQuality
    };
    enum LfoShape
    {
        sine,
        sineSquared,
        square,
        stairway
    };

    PtRing(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    /// Sets the fade's measure: three times the standard one.
    void sampleRateChanged() override;

    /// @name Audio thread
    /// Calls longer than 32 frames run in 32-frame pieces.
    void process(float* left, float* right, int32_t frames) override;
    /// Ramp targets from the stored values, and their steps.
    void updateTargets() override;
    /// Snaps the ramps and zeroes both phases; fades in when it follows another zone.
    int32_t restart() override;
    void setActive(bool on) override;

    /// Carrier frequency in Hz for a Ring Freq value (held at or above 100 Hz).
    static float carrierHz(float ringFreq);
    /// Carrier value at phase p (cycles, 0..1) for a WaveForm value w.
    static float carrier(float p, float w);
    /// carrier() for n phases and waveforms at once (out may be p).
    static void carriers(const float* p, const float* w, float* out, int32_t n);

    /// @name State, read by tests
    float carrierPhase = 0.0f; ///< cycles
    float lfoPhase = 0.0f;     ///< radians
    KvDeclickFade fade;

    /// The carrier's inputs, worked out whenever the ramps advance.
    struct Derived
    {
        float lfoIncrement = 0.0f;
        float depth = 0.0f; ///< 0.9 x Lfo Amt
        float hz = 100.0f;
        float width = 0.0f;
        float waveForm = 0.5f;
    };

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    enum Ramp
    {
        driveRamp,
        freqRamp,
        speedRamp,
        widthRamp,
        amountRamp,
        waveRamp,
        rampCount
    };

    void readTargets();
    void processPiece(float* left, float* right, int32_t frames);
    void drive(float* left, float* right, int32_t frames);
    Derived advanceRamps(float rateDivisor);
    template <int32_t Shape>
    void modulate(float* left, float* right, int32_t frames, bool intervalStart);
    template <int32_t Shape> void runStandard(float* left, float* right, int32_t frames);
    /// Turns phases into carriers and multiplies the channels by them.
    void multiplyByCarriers(float* left, float* right, int32_t frames);
    template <int32_t Shape>
    void runHighQuality(float* left, float* right, int32_t frames, bool intervalStart);

    PtOversampler oversamplers[2];
    alignas(16) float work[2][PtOversampler::maxFrames * PtOversampler::factor] = {};
    /// Per sample of a piece: the two carriers' phases (then values) and the waveform.
    alignas(16) float phases[2][PtOversampler::maxFrames * PtOversampler::factor] = {};
    alignas(16) float shapes[PtOversampler::maxFrames * PtOversampler::factor] = {};
    /// Per sample of a standard piece: the LFO increment, depth, carrier Hz and width (the
    /// first row holds a moving drive's amounts before that).
    alignas(16) float inputs[4][PtOversampler::maxFrames] = {};
    KvLinearRamp ramps[rampCount];
    Derived derived;
    int32_t countdown = 0;
    /// Samples of the current control interval already processed.
    int32_t intervalPosition = 0;
    uint8_t restartPending = 1;
};
