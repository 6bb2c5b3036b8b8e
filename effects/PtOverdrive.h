#pragma once
// Crush (lane kind 7), in place, in four stages: a soft-clip overdrive at four times
// the rate, the three-band EQ, bit-depth reduction with five quantiser shapes, and
// sample-rate reduction (sample and hold) with four hold behaviours. Drive glides at
// 50 Hz, bit depth and rate at 200 Hz. No de-click fade and no tail.

#include "core/effect/KvEQ.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"
#include "core/effect/PtOversampler.h"

#include <memory>

class PtOverdrive : public KvTableEffect
{
public:
    enum Parameter
    {
        Drive,
        Low,
        Mid,
        High,
        BitDepth,
        SampleRate
    };
    enum BitMode
    {
        bitsNormal,
        bitsHigh,
        bitsLow,
        bitsClip,
        bitsProgressive
    };
    enum RateMode
    {
        rateNormal,
        rateDynamic,
        rateAbsurd,
        rateSmooth
    };

    PtOverdrive(int32_t kind, KvSystemInfo* context);
    ~PtOverdrive() override;

    /// Off the audio thread: glide coefficients and the Smooth slide length.
    void sampleRateChanged() override;

    /// @name Audio thread
    /// Calls longer than 32 frames run in 32-frame pieces.
    void process(float* left, float* right, int32_t frames) override;
    /// After a gap: history, holds and glides start clean. Directly after another zone
    /// everything carries on.
    int32_t restart() override;
    void setActive(bool on) override;

    /// Any thread: stores the value; Low, Mid and High also go to the EQ.
    void setParameter(uint32_t index, float value) override;

    /// One sample through a quantiser; q is the step, reference the Progressive anchor.
    static float quantise(int32_t mode, float v, float q, float reference);

    /// @name State, read by tests
    KvEQ& eq() { return *equaliser; }
    float drive = 0.0f, bitDepth = 0.0f, rateAmount = 0.0f;
    int32_t holdCounter = 0;
    PtOversampler oversamplers[2];

private:
    void processPiece(float* left, float* right, int32_t frames);
    void overdrive(float* left, float* right, int32_t frames, float target);
    void reduceBits(float* left, float* right, int32_t frames, float target);
    void reduceRate(float* left, float* right, int32_t frames, float target);

    std::unique_ptr<KvEQ> equaliser;
    float bitGlide = 0.0f, rateGlide = 0.0f, driveGlide = 0.0f;
    float slideReciprocal = 1.0f;
    KvSlide slides[2];
    alignas(16) float work[2][PtOversampler::maxFrames * PtOversampler::factor] = {};
    float held[2] = {};
    float reference[2] = {};
    /// The last sample after the bit stage: the next interval's Progressive anchor.
    float lastBits[2] = {};
    int32_t intervalPosition = 0;
    uint8_t restartPending = 1;
};
