#include "effects/PtLevel.h"

#include "core/effect/KvBalance.h"
#include "core/effect/KvFollowStep.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kLimiterSpeeds[] = {"Fast", "Normal", "Slow"};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Volume", .defaultValue = 1.0f, .avoid = 0.0f},
    {.name = "Pan", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Balance},
    {.name = "Gain", .defaultValue = 0.0f, .format = "%3.1f db", .scale = 12.0f},
    {.name = "Limiter",
     .defaultValue = 0.0f,
     .menu = kLimiterSpeeds,
     .format = "%3.1f db",
     .scale = -12.0f},
    {.name = "Stereo", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
};

// Attack and release in milliseconds per limiter speed; any other speed is "Slow".
constexpr double kAttackMs[] = {0.04, 0.1, 1.0};
constexpr double kReleaseMs[] = {0.1, 1.0, 3.0};

// Stored values come from files and automation; the sound only uses 0..1 (NaN: 0).
float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

enum Slide
{
    volumeSlide,
    panSlide,
    limiterSlide,
    gainSlide,
    stereoSlide,
};

// 2^-6.643856 = 0.01: the envelope covers 99 % of a step in the given time.
double envelopeCoefficient(int32_t rate, double ms)
{
    const double samples = double(rate) * 0.001 * ms + 0.001;
    return std::exp2(-6.643856 / samples);
}
} // namespace

PtLevel::PtLevel(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Level", kParameters, context_)
{
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
    restart();
}

void PtLevel::sampleRateChanged()
{
    const float perMs = context != nullptr ? float(context->samplesPerMs) : 44.1f;
    slideRate = 1.0f / std::max(perMs, 1.0f);
}

int32_t PtLevel::restart()
{
    if (restartPending)
    {
        slides[volumeSlide].snap(unit01(value(volume)));
        slides[panSlide].snap(unit01(value(pan)));
        slides[limiterSlide].snap(unit01(value(limiter)));
        slides[gainSlide].snap(unit01(value(gain)));
        slides[stereoSlide].snap(unit01(value(stereo)));
        envelopeLeft = envelopeRight = 0.0;
        restartPending = false;
    }
    computeCoefficients();
    return 1;
}

void PtLevel::setActive(bool on)
{
    if (!on) restartPending = true;
}

void PtLevel::computeCoefficients()
{
    limiterSpeed = choice(limiter);
    const int speed = limiterSpeed >= 0 && limiterSpeed < 2 ? limiterSpeed : 2;
    const int32_t rate = context != nullptr ? int32_t(context->sampleRate) : 44100;
    attackLeft = attackRight = envelopeCoefficient(rate, kAttackMs[speed]);
    releaseLeft = releaseRight = envelopeCoefficient(rate, kReleaseMs[speed]);
}

void PtLevel::process(float* left, float* right, int32_t frames)
{
    const float volumeTarget = unit01(value(volume));
    const float panTarget = unit01(value(pan));
    const float limiterTarget = unit01(value(limiter));
    const float gainTarget = unit01(value(gain));
    const float stereoTarget = unit01(value(stereo));
    // Locals: a store to left or right could otherwise be a store to the slides, which
    // would then go through memory every sample.
    KvSlide slide[5];
    std::copy(std::begin(slides), std::end(slides), slide);
    double envelopeL = envelopeLeft, envelopeR = envelopeRight;
    const double attackL = attackLeft, releaseL = releaseLeft;
    const double attackR = attackRight, releaseR = releaseRight;
    const float rate = slideRate;
    for (int32_t i = 0; i < frames; ++i)
    {
        const float boost = 1.0f + 3.0f * slide[gainSlide].next(gainTarget, rate);
        float l = left[i] * boost;
        float r = right[i] * boost;

        const double al = std::abs(double(l));
        const double ar = std::abs(double(r));
        envelopeL = followStep(envelopeL, al, attackL, releaseL);
        envelopeR = followStep(envelopeR, ar, attackR, releaseR);

        const double amount = slide[limiterSlide].next(limiterTarget, rate);
        if (envelopeL + amount > 1.0) l /= float(envelopeL + amount);
        if (envelopeR + amount > 1.0) r /= float(envelopeR + amount);

        const float w = slide[stereoSlide].next(stereoTarget, rate);
        const float m = (l + r) * 0.5f;
        const float d = r - l;
        l = m - w * d;
        r = m + w * d;

        const float v = slide[volumeSlide].next(volumeTarget, rate);
        const float p = slide[panSlide].next(panTarget, rate);
        left[i] = l * v * kvbalance::left(p);
        right[i] = r * v * kvbalance::right(p);
    }
    std::copy(std::begin(slide), std::end(slide), slides);
    envelopeLeft = envelopeL;
    envelopeRight = envelopeR;
}
