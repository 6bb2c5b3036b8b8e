#include "effects/PtOverdrive.h"

#include "core/effect/KvSmoother.h"
#include "core/effect/KvSystemInfo.h"
#include "core/effect/KvVectorPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kBitModes[] = {"Normal", "High", "Low", "Clip", "Progressive"};
constexpr const char* kRateModes[] = {"Normal", "Dynamic", "Absurd", "Smooth"};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Drive", .defaultValue = 0.5f, .format = "%3.2f%%"},
    {.name = "Low", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Mid", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "High", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Bit Depth",
     .defaultValue = 0.0f,
     .menu = kBitModes,
     .format = "%3.2f%%",
     .avoid = 1.0f},
    {.name = "Sample Rate",
     .defaultValue = 0.0f,
     .menu = kRateModes,
     .format = "%3.2f%%",
     .avoid = 1.0f},
};

constexpr int32_t kControlInterval = PtOversampler::maxFrames;

/// Stored values outside 0..1 (or NaN) would overflow the quantisers and the shaper.
float knob(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

/// Truncation toward zero; beyond 2^23 every float is whole already.
float cut(float x)
{
    return std::fabs(x) < 8388608.0f ? float(int32_t(x)) : x;
}
} // namespace

PtOverdrive::PtOverdrive(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Crush", kParameters, context_),
      equaliser(std::make_unique<KvEQ>(0, context_))
{
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
}

PtOverdrive::~PtOverdrive() = default;

void PtOverdrive::sampleRateChanged()
{
    const float sr = context->sampleRate;
    bitGlide = KvOnePole::coefficientFor(KvOnePole::k200Hz, sr);
    rateGlide = bitGlide;
    driveGlide = std::exp(-314.15924f / sr);
    slideReciprocal = 1.0f / std::max(0.1f * float(context->samplesPerMs), 1.0f);
}

void PtOverdrive::setParameter(uint32_t index, float v)
{
    KvEffect::setParameter(index, v);
    if (index >= Low && index <= High) equaliser->setParameter(index - Low, v);
}

void PtOverdrive::setActive(bool on)
{
    if (!on) restartPending = 1;
}

int32_t PtOverdrive::restart()
{
    intervalPosition = 0;
    if (restartPending == 0) return 1;
    restartPending = 0;
    // The step stays: a slide interrupted by the zone end resumes its pace.
    for (KvSlide& s : slides)
        s.current = s.lastTarget = 0.0f;
    held[0] = held[1] = 0.0f;
    reference[0] = reference[1] = 0.0f;
    lastBits[0] = lastBits[1] = 0.0f;
    holdCounter = 0;
    drive = knob(value(Drive));
    bitDepth = knob(value(BitDepth));
    rateAmount = knob(value(SampleRate));
    oversamplers[0].clear();
    oversamplers[1].clear();
    equaliser->snapToTargets();
    return 1;
}

namespace
{
/// One sample through quantiser mode (any other mode passes it).
template <int32_t mode>
[[gnu::always_inline]] inline float quantiseAs(float v, float q, float reference)
{
    if constexpr (mode == PtOverdrive::bitsNormal)
        return cut(v / q) * q;
    else if constexpr (mode == PtOverdrive::bitsHigh)
    {
        // Finer steps near zero.
        const float a = std::fabs(v);
        float w = a < FLT_MIN ? 0.0f : std::sqrt(a);
        w = cut(w / q) * q;
        return std::copysign(w * w, v);
    }
    else if constexpr (mode == PtOverdrive::bitsLow)
    {
        // Coarser steps near zero.
        const float w = cut(v * v / q) * q;
        return std::copysign(std::sqrt(w), v);
    }
    else if constexpr (mode == PtOverdrive::bitsClip)
    {
        const float g = 1.0f + 20.0f * q;
        return std::clamp(cut(v * g / q) * q, -1.0f, 1.0f) / g;
    }
    else if constexpr (mode == PtOverdrive::bitsProgressive)
        return std::clamp(reference + cut(4.0f * (v - reference) / q) * q / 4.0f, -1.0f, 1.0f);
    else
        return v;
}

/// The bit stage with its depth gliding; the mode chosen once for the block.
template <int32_t mode>
float reduceBitsAs(float* left, float* right, int32_t frames, float depth, float target,
                   float glide, const float* reference)
{
    for (int32_t i = 0; i < frames; ++i)
    {
        depth = KvOnePole::step(depth, target, glide);
        const float q = std::max(depth * depth, 0.001f);
        left[i] = quantiseAs<mode>(left[i], q, reference[0]);
        right[i] = quantiseAs<mode>(right[i], q, reference[1]);
    }
    return depth;
}
} // namespace

float PtOverdrive::quantise(int32_t mode, float v, float q, float reference)
{
    switch (mode)
    {
    case bitsNormal:
        return quantiseAs<bitsNormal>(v, q, reference);
    case bitsHigh:
        return quantiseAs<bitsHigh>(v, q, reference);
    case bitsLow:
        return quantiseAs<bitsLow>(v, q, reference);
    case bitsClip:
        return quantiseAs<bitsClip>(v, q, reference);
    case bitsProgressive:
        return quantiseAs<bitsProgressive>(v, q, reference);
    default:
        return v;
    }
}

namespace
{
/// Eight floats in one vector: two SSE2 registers, or one AVX register in the AVX2 copy.
/// Element-wise operators only, so each lane computes exactly PtOversampler's scalar
/// shape and shapeSample.
using V8 = float __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void shapeSample8(V8& x, const V8& k, const V8& gain)
{
    const V8 zero = {};
    const V8 ax = x < zero ? -x : x;
    x = (k + 1.0f) * x / (k * ax + 1.0f) * gain;
}

/// Both channels' oversampled values through the shaper while the drive glides: the
/// drive's steps are already taken (one per value), the shapes and the shaping run eight
/// values at a time.
[[gnu::always_inline]] inline void glideShapes(float* left, float* right, int32_t n,
                                               const float* drives)
{
    int32_t j = 0;
    for (; j + 8 <= n; j += 8)
    {
        V8 amount, l, r;
        std::memcpy(&amount, drives + j, sizeof amount);
        // PtOversampler::shape on every lane.
        const V8 rest = 1.0f - amount;
        const V8 s = 0.99f * rest * rest;
        const V8 a = 0.99f - s;
        const V8 k = 2.0f * a / (s + 0.00999999f);
        const V8 gain = 1.0f - 0.85f * a * a;
        std::memcpy(&l, left + j, sizeof l);
        std::memcpy(&r, right + j, sizeof r);
        shapeSample8(l, k, gain);
        shapeSample8(r, k, gain);
        std::memcpy(left + j, &l, sizeof l);
        std::memcpy(right + j, &r, sizeof r);
    }
    for (; j < n; ++j)
    {
        const PtOversampler::Shape shape = PtOversampler::shape(drives[j]);
        left[j] = PtOversampler::shapeSample(left[j], shape);
        right[j] = PtOversampler::shapeSample(right[j], shape);
    }
}

void glideShapesSse2(float* left, float* right, int32_t n, const float* drives)
{
    glideShapes(left, right, n, drives);
}

KV_TARGET_AVX2 void glideShapesAvx2(float* left, float* right, int32_t n, const float* drives)
{
    glideShapes(left, right, n, drives);
}
} // namespace

void PtOverdrive::overdrive(float* left, float* right, int32_t frames, float target)
{
    const int32_t n = frames * PtOversampler::factor;
    if (KvOnePole::step(drive, target, driveGlide) == drive)
    {
        oversamplers[0].upsample(left, frames, work[0]);
        oversamplers[1].upsample(right, frames, work[1]);
        // A settled glide (on its target, or stuck within rounding of it) gives the same
        // drive every sample, so the shape is the block's constant and the channels run
        // as plain vector loops.
        const PtOversampler::Shape shape = PtOversampler::shape(drive);
        for (float* w : work)
            PtOversampler::shapeBlock(w, n, shape);
    }
    else
    {
        // The glide's steps, one per oversampled value, are taken inside the interpolation.
        alignas(32) float drives[PtOversampler::maxFrames * PtOversampler::factor];
        drive = PtOversampler::upsamplePair(oversamplers[0], oversamplers[1], left, right, frames,
                                            work[0], work[1], drives, drive, target, driveGlide);
        if (kvVectorPath() == KvVectorPath::avx2)
            glideShapesAvx2(work[0], work[1], n, drives);
        else
            glideShapesSse2(work[0], work[1], n, drives);
    }
    oversamplers[0].downsample(work[0], frames, left);
    oversamplers[1].downsample(work[1], frames, right);
}

void PtOverdrive::reduceBits(float* left, float* right, int32_t frames, float target)
{
    if (bitDepth == 0.0f && target == 0.0f) return;
    const float g = bitGlide;
    const float* r = reference;
    switch (choice(BitDepth))
    {
    case bitsNormal:
        bitDepth = reduceBitsAs<bitsNormal>(left, right, frames, bitDepth, target, g, r);
        break;
    case bitsHigh:
        bitDepth = reduceBitsAs<bitsHigh>(left, right, frames, bitDepth, target, g, r);
        break;
    case bitsLow:
        bitDepth = reduceBitsAs<bitsLow>(left, right, frames, bitDepth, target, g, r);
        break;
    case bitsClip:
        bitDepth = reduceBitsAs<bitsClip>(left, right, frames, bitDepth, target, g, r);
        break;
    case bitsProgressive:
        bitDepth = reduceBitsAs<bitsProgressive>(left, right, frames, bitDepth, target, g, r);
        break;
    default:
        bitDepth = reduceBitsAs<-1>(left, right, frames, bitDepth, target, g, r);
        break;
    }
}

void PtOverdrive::reduceRate(float* left, float* right, int32_t frames, float target)
{
    if (rateAmount == 0.0f && target == 0.0f) return;
    const int32_t mode = choice(SampleRate);
    const float holdScale = 200.0f * float(context->rateFactor);
    float* io[2] = {left, right};
    // Locals: a store to left or right could otherwise be a store to the state, which would
    // then go through memory every sample.
    float amount = rateAmount;
    int32_t counter = holdCounter;
    float hold[2] = {held[0], held[1]};
    KvSlide slide[2] = {slides[0], slides[1]};
    const float glide = rateGlide, slideRate = slideReciprocal;
    for (int32_t i = 0; i < frames; ++i)
    {
        amount = KvOnePole::step(amount, target, glide);
        const int32_t c = counter;
        counter = c - 1;
        if (c <= 1)
        {
            // In "Dynamic" the left level sets the hold of both channels.
            const float length = mode == rateDynamic ? amount * holdScale * std::fabs(left[i])
                                                     : amount * amount * holdScale;
            counter = kvTruncate(double(length));
            hold[0] = left[i];
            hold[1] = right[i];
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            float& out = io[ch][i];
            if (mode == rateAbsurd)
            {
                hold[ch] = float(double(hold[ch]) * 0.95);
                out = hold[ch];
            }
            else if (mode == rateSmooth)
            {
                const float position = slide[ch].next(hold[ch], slideRate);
                out = out + (position - out) * amount;
            }
            else
            {
                out = hold[ch];
            }
        }
    }
    rateAmount = amount;
    holdCounter = counter;
    held[0] = hold[0], held[1] = hold[1];
    slides[0] = slide[0], slides[1] = slide[1];
}

void PtOverdrive::processPiece(float* left, float* right, int32_t frames)
{
    // The Progressive anchor moves once per control interval, whatever the host's blocks.
    if (intervalPosition == 0)
    {
        reference[0] = lastBits[0];
        reference[1] = lastBits[1];
    }
    overdrive(left, right, frames, knob(value(Drive)));
    equaliser->process(left, right, frames);
    reduceBits(left, right, frames, knob(value(BitDepth)));
    lastBits[0] = left[frames - 1];
    lastBits[1] = right[frames - 1];
    reduceRate(left, right, frames, knob(value(SampleRate)));
    intervalPosition += frames;
    if (intervalPosition >= kControlInterval) intervalPosition = 0;
}

void PtOverdrive::process(float* left, float* right, int32_t frames)
{
    for (int32_t done = 0; done < frames;)
    {
        const int32_t n = std::min(frames - done, kControlInterval - intervalPosition);
        processPiece(left + done, right + done, n);
        done += n;
    }
}
