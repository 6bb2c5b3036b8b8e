#include "effects/PtLevel.h"

#include "core/effect/KvBalance.h"
#include "core/effect/KvFollowStep.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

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

namespace
{
constexpr int32_t kChunk = 64;

/// n samples of a slide, read back as values[i & mask]. One on its target gives the
/// target throughout and ends as next leaves it (snapped): one value, mask 0.
int32_t slideValues(KvSlide& s, float target, float rate, float* values, int32_t n)
{
    if (s.current == target)
    {
        s.snap(target);
        values[0] = target;
        return 0;
    }
    for (int32_t i = 0; i < n; ++i)
        values[i] = s.next(target, rate);
    return -1;
}
} // namespace

void PtLevel::process(float* left, float* right, int32_t frames)
{
    const float volumeTarget = unit01(value(volume));
    const float panTarget = unit01(value(pan));
    const float limiterTarget = unit01(value(limiter));
    const float gainTarget = unit01(value(gain));
    const float stereoTarget = unit01(value(stereo));
    // The two channels side by side, left in lane 0; the envelopes pick attack or release
    // bitwise, since on noise a branch would guess wrong half the time.
    __m128d envelope = _mm_set_pd(envelopeRight, envelopeLeft);
    const __m128d attack = _mm_set_pd(attackRight, attackLeft);
    const __m128d flip = _mm_xor_pd(attack, _mm_set_pd(releaseRight, releaseLeft));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d one = _mm_set1_pd(1.0);
    const float rate = slideRate;
    for (int32_t done = 0; done < frames; done += kChunk)
    {
        const int32_t n = std::min(kChunk, frames - done);
        float* l = left + done;
        float* r = right + done;
        // The slides do not hear the signal: their values for the piece come first.
        alignas(16) float boost[kChunk], amount[kChunk], width[kChunk], volumes[kChunk];
        alignas(16) float pans[kChunk], balanceLeft[kChunk], balanceRight[kChunk];
        const int32_t b = slideValues(slides[gainSlide], gainTarget, rate, boost, n);
        const int32_t a = slideValues(slides[limiterSlide], limiterTarget, rate, amount, n);
        const int32_t w = slideValues(slides[stereoSlide], stereoTarget, rate, width, n);
        const int32_t v = slideValues(slides[volumeSlide], volumeTarget, rate, volumes, n);
        const int32_t p = slideValues(slides[panSlide], panTarget, rate, pans, n);
        for (int32_t i = 0, end = b != 0 ? n : 1; i < end; ++i)
            boost[i] = 1.0f + 3.0f * boost[i];
        for (int32_t i = 0, end = p != 0 ? n : 1; i < end; ++i)
        {
            balanceLeft[i] = kvbalance::left(pans[i]);
            balanceRight[i] = kvbalance::right(pans[i]);
        }
        // The gain and the limiter, sample by sample for the envelopes.
        for (int32_t i = 0; i < n; ++i)
        {
            __m128 x = _mm_mul_ps(_mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i)),
                                  _mm_set1_ps(boost[i & b]));
            envelope = followStep(envelope, _mm_and_pd(_mm_cvtps_pd(x), magnitude), attack, flip);
            // Above 1 the limiter divides by envelope + amount, rounded to float.
            const __m128d sum = _mm_add_pd(envelope, _mm_set1_pd(double(amount[i & a])));
            const __m128 over = _mm_castpd_ps(_mm_cmpgt_pd(sum, one));
            const __m128 pick = _mm_shuffle_ps(over, over, _MM_SHUFFLE(2, 2, 2, 0));
            const __m128 divided = _mm_div_ps(x, _mm_cvtpd_ps(sum));
            x = _mm_or_ps(_mm_and_ps(pick, divided), _mm_andnot_ps(pick, x));
            _mm_store_ss(l + i, x);
            _mm_store_ss(r + i, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        // Width, volume and balance, four samples at a time:
        // m = (l + r) / 2, d = r - l; l = (m - w d) v bl, r = (m + w d) v br.
        const auto four = [](const float* values, int32_t mask, int32_t i)
        { return mask != 0 ? _mm_loadu_ps(values + i) : _mm_set1_ps(values[0]); };
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps(l + i), y = _mm_loadu_ps(r + i);
            const __m128 m = _mm_mul_ps(_mm_add_ps(x, y), _mm_set1_ps(0.5f));
            const __m128 wd = _mm_mul_ps(four(width, w, i), _mm_sub_ps(y, x));
            const __m128 gain = four(volumes, v, i);
            _mm_storeu_ps(l + i,
                          _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(m, wd), gain), four(balanceLeft, p, i)));
            _mm_storeu_ps(
                r + i, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(m, wd), gain), four(balanceRight, p, i)));
        }
        for (; i < n; ++i)
        {
            const float m = (l[i] + r[i]) * 0.5f;
            const float wd = width[i & w] * (r[i] - l[i]);
            const float gain = volumes[i & v];
            l[i] = (m - wd) * gain * balanceLeft[i & p];
            r[i] = (m + wd) * gain * balanceRight[i & p];
        }
    }
    alignas(16) double e[2];
    _mm_store_pd(e, envelope);
    envelopeLeft = e[0];
    envelopeRight = e[1];
}
