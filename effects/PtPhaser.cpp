#include "effects/PtPhaser.h"

#include "core/effect/KvFollowStep.h"
#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSignalBounds.h"
#include "core/effect/KvSystemInfo.h"
#include "effects/PtLfoRate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace
{
constexpr const char* kPolarities[] = {"Normal", "Inverse"};
constexpr const char* kLfoShapes[] = {"Sine",   "Triangular", "Saw Up", "Saw Down",
                                      "Square", "4 Step",     "BodeUp", "Bode Down"};
constexpr const char* kRateModes[] = {"Sync", "Free"};
constexpr float kSpeedSteps[] = {20.0f, 0.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Frequency",
     .defaultValue = 0.5f,
     .format = "%4.1fHz",
     .scale = 4500.0f,
     .offset = 210.0f},
    {.name = "Feedback", .defaultValue = 0.7f, .menu = kPolarities},
    {.name = "Poles", .defaultValue = 0.5f, .format = "%3.0f", .scale = 12.0f, .offset = 3.0f},
    {.name = "LFO Amt", .defaultValue = 0.5f, .menu = kLfoShapes, .format = "%3.2f%%"},
    {.name = "LFO Speed",
     .defaultValue = 0.2f,
     .menu = kRateModes,
     .steps = kSpeedSteps,
     .display = KvDisplay::Custom},
    {.name = "Stereo", .defaultValue = 0.7f},
};

// The modulation list with "1/1" in place of "Off".
constexpr auto kSyncRows =
    kvNoteRows<20>({1, 18, 9, 2, 19, 10, 3, 20, 11, 4, 21, 12, 5, 22, 13, 6, 23, 14, 7, 24});
constexpr KvNoteValueList phaserSyncRows = kvNoteList(kSyncRows);
} // namespace

PtPhaser::PtPhaser(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Phaser", kParameters, context_), cores{PtPhaserCore(context_),
                                                                   PtPhaserCore(context_)}
{
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
    restart();
}

void PtPhaser::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    ptFormatLfoRate(phaserSyncRows, option, value, *context, out, size);
}

// ---------------------------------------------------------------------------------------
// Allpass chains

namespace
{
float unit(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}
} // namespace

PtPhaserCore::PtPhaserCore(const KvSystemInfo* context_) : context(context_)
{
    for (KvLinearRamp* r : {&feedback, &coefficientA, &coefficientB, &gainA, &gainB, &stageCount})
        r->host = context;
    sampleRateChanged();
}

void PtPhaserCore::sampleRateChanged()
{
    const auto s = double(kvTruncate(context->sampleRate));
    rise = std::exp2(-6.643856 / (0.001 * s + 0.001));
    fall = std::exp2(-6.643856 / (0.005 * s + 0.001));
}

void PtPhaserCore::update(float a, float b, float frequency, float amount)
{
    const float d = 0.9f * frequency + 0.02f;
    const float spread = 0.99f * amount + 0.01f;
    const float w = d < 0.5f ? d * spread : (0.98f - 0.9f * frequency) * spread;
    const float half = 0.5f * context->sampleRate;
    const float hi = (110.0f + 5000.0f * (d + w)) / half;
    const float lo = (110.0f + 5000.0f * (d - w)) / half;
    const float xA = a * (hi - lo) + lo;
    const float xB = b * (hi - lo) + lo;
    coefficientA.setTarget((1.0f - xA) / (1.0f + xA));
    coefficientB.setTarget((1.0f - xB) / (1.0f + xB));
    edgeLow = (1.0f - lo) / (1.0f + lo);
    edgeHigh = (1.0f - hi) / (1.0f + hi);
    if (plain) return;
    // A saw that wrapped jumps while its window hides it.
    const double jump = 0.5 * double(edgeLow - edgeHigh) * double(context->controlFactor);
    for (KvLinearRamp* c : {&coefficientA, &coefficientB})
        if (std::fabs(c->step) > jump) c->snap();
    const double span = double(edgeLow - edgeHigh);
    KvLinearRamp* gains[2] = {&gainA, &gainB};
    const KvLinearRamp* coefficients[2] = {&coefficientA, &coefficientB};
    for (int k = 0; k < 2; ++k)
    {
        const double u = span != 0.0 ? (coefficients[k]->target - double(edgeHigh)) / span : 0.5;
        gains[k]->setTarget(u < 0.5 ? 2.0 * u : 2.0 - 2.0 * u);
    }
}

void PtPhaserCore::clear()
{
    std::memset(states, 0, sizeof states);
    lastOutputs[0] = lastOutputs[1] = 0.0f;
    for (KvLinearRamp* r : {&coefficientA, &coefficientB, &gainA, &gainB, &feedback})
        r->snap();
    if (!(envelope < 1.0e30)) envelope = 0.0;
}

void PtPhaserCore::setReach(float poles)
{
    const double top = std::max({stageCount.current, stageCount.target, double(poles)});
    const float at = std::clamp(float(top), 0.0f, float(kStages));
    reach = std::min(int32_t(at) + 2, kStages);
    for (float* chain : states)
        std::fill(chain + reach, chain + kStages, 0.0f);
}

namespace
{
constexpr int kStages = PtPhaserCore::kStages;

__m128 select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

/// The stages a sample runs: the core's reach, or as far as its stage count reads.
int32_t stagesToRun(int32_t reach, int32_t last)
{
    return std::max(reach, std::min(last + 2, kStages));
}

/// One allpass stage on every lane: y = s - c x, s = c y + x.
__m128 stage(float* s, __m128 c, __m128 x)
{
    const __m128 y = _mm_sub_ps(_mm_load_ps(s), _mm_mul_ps(c, x));
    _mm_store_ps(s, _mm_add_ps(_mm_mul_ps(c, y), x));
    return y;
}

/// True when the lanes 0 and 1 of x and y hold the same bits.
bool sameLowPair(__m128 x, __m128 y)
{
    return (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(y))) & 0xff) ==
           0xff;
}

/// One core, its two channels side by side in the lanes A, B (the other two idle at 0).
/// Only the stages the core reaches run; the output waits for the stage after the pole
/// count, the stages past it run beside the next sample.
///
/// Each sample waits for the one before through the feedback, so the chain up to the
/// pole count sets the pace. With guess, the pole count stands on a whole stage for the
/// block: the next sample starts from the stage's output as it is, guessing the blend
/// with the stage after it (by 0), the limiter (below 1) and the finite test change
/// none of its bits; the exact value is worked out beside it, and where the guess was
/// wrong (a zero's sign, a loud stretch) the exact one is taken. The guess is a branch
/// the processor predicts, so the exact value's work leaves the chain's path. With a
/// fixed stage (the count's whole stage, known to the compiler) the chain up to it
/// unrolls.
template <bool guess, int fixed = -1>
void runOne(PtPhaserCore& core, float* a, float* b, int32_t frames, bool inverse)
{
    alignas(16) float s[kStages][4] = {};
    for (int j = 0; j < kStages; ++j)
    {
        s[j][0] = core.states[0][j];
        s[j][1] = core.states[1][j];
    }
    __m128 previous = _mm_setr_ps(core.lastOutputs[0], core.lastOutputs[1], 0.0f, 0.0f);
    const int32_t reach = core.reach;
    // The ramps in registers, two to a vector: each lane adds its own step, as next() does.
    __m128d ramps = _mm_setr_pd(core.feedback.current, core.stageCount.current);
    const __m128d rampSteps = _mm_setr_pd(core.feedback.step, core.stageCount.step);
    __m128d coefficients = _mm_setr_pd(core.coefficientA.current, core.coefficientB.current);
    const __m128d coefficientSteps = _mm_setr_pd(core.coefficientA.step, core.coefficientB.step);
    double envelope = core.envelope;
    const double fall = core.fall, rise = core.rise;
    int32_t last = 0, run = 0;
    float frac = 0.0f;
    auto countAt = [&](__m128d at)
    {
        const __m128 fp = _mm_cvtpd_ps(at);
        const float p = _mm_cvtss_f32(_mm_shuffle_ps(fp, fp, 1));
        last = std::clamp(int32_t(p), 0, kStages - 1);
        frac = p - float(int32_t(p));
        run = stagesToRun(reach, last);
    };
    // Standing on a whole stage the count is the same every sample.
    if constexpr (guess) countAt(_mm_add_pd(ramps, rampSteps));
    for (int32_t i = 0; i < frames; ++i)
    {
        ramps = _mm_add_pd(ramps, rampSteps);
        const float f = _mm_cvtss_f32(_mm_cvtpd_ps(ramps));
        if constexpr (!guess) countAt(ramps);
        coefficients = _mm_add_pd(coefficients, coefficientSteps);
        const __m128 c = _mm_movelh_ps(_mm_cvtpd_ps(coefficients), _mm_setzero_ps());
        const float fs = inverse ? -f : f;
        __m128 x =
            _mm_add_ps(_mm_setr_ps(a[i], b[i], 0.0f, 0.0f), _mm_mul_ps(_mm_set1_ps(fs), previous));
        const int32_t upTo = fixed >= 0 ? fixed : last;
        int32_t j = 0;
#pragma GCC unroll 16
        for (; j < upTo; ++j)
            x = stage(s[j], c, x);
        const __m128 at = x = stage(s[j++], c, x);
        __m128 o = at;
        if ((fixed >= 0 ? fixed + 1 : j) < kStages)
        {
            x = stage(s[j++], c, x);
            o = _mm_add_ps(_mm_mul_ps(o, _mm_set1_ps(1.0f - frac)),
                           _mm_mul_ps(x, _mm_set1_ps(frac)));
        }
        // run never passes the last stage; the bound says so to the compiler.
        for (; j < std::min(run, kStages); ++j)
            x = stage(s[j], c, x);
        __m128 guessed = at;
        if (f > 0.7f)
        {
            const __m128 g = _mm_set1_ps(1.462f - 0.66f * f);
            o = _mm_mul_ps(o, g);
            guessed = _mm_mul_ps(at, g);
        }
        alignas(16) float out[4];
        _mm_store_ps(out, o);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Selected by index, not by a branch the processor would mispredict on noise.
            const double m = std::fabs(double(out[ch]));
            const double k[2] = {fall, rise};
            envelope = followStep(envelope, m, k[m > envelope]);
            if (!(envelope < 1.0e30)) envelope = 0.0;
            // Dividing by 1 leaves a sample as it is.
            if (envelope > 1.0) out[ch] = float(double(out[ch]) / envelope);
        }
        const float lastA = std::isfinite(out[0]) ? out[0] : 0.0f;
        const float lastB = std::isfinite(out[1]) ? out[1] : 0.0f;
        const __m128 exact = _mm_setr_ps(lastA, lastB, 0.0f, 0.0f);
        if constexpr (guess)
        {
            previous = guessed;
            if (__builtin_expect(!sameLowPair(exact, guessed), 0)) previous = exact;
        }
        else
            previous = exact;
        if (core.plain)
        {
            a[i] = out[0];
            b[i] = out[1];
        }
        else
        {
            const auto ga = float(core.gainA.next());
            const auto gb = float(core.gainB.next());
            a[i] = out[0] * ga;
            b[i] = gb * out[1];
        }
    }
    for (int j = 0; j < kStages; ++j)
    {
        core.states[0][j] = s[j][0];
        core.states[1][j] = s[j][1];
    }
    alignas(16) float kept[4];
    _mm_store_ps(kept, previous);
    core.lastOutputs[0] = kept[0];
    core.lastOutputs[1] = kept[1];
    alignas(16) double d[2];
    _mm_store_pd(d, ramps);
    core.feedback.current = d[0];
    core.stageCount.current = d[1];
    _mm_store_pd(d, coefficients);
    core.coefficientA.current = d[0];
    core.coefficientB.current = d[1];
    core.envelope = envelope;
}

/// The pole count stands on a whole stage for the block (see runOne).
bool onWholeStage(const KvLinearRamp& stageCount)
{
    const auto p = float(stageCount.current);
    return stageCount.step == 0.0 && p >= 0.0f && p <= float(kStages) && p == float(int32_t(p));
}

// Two cores side by side in the lanes A0, B0, A1, B1 (channel A and B of core 0, then of
// core 1), the limiter's two envelopes in double lanes: each lane computes what the
// one-core loop computes, in its order, and the values stay in registers from one sample
// to the next. With guess, as in runOne.
template <bool guess>
void runPair(PtPhaserCore& core0, PtPhaserCore& core1, float* const* a, float* const* b,
             int32_t frames, bool inverse)
{
    alignas(16) float s[kStages][4];
    for (int j = 0; j < kStages; ++j)
        _mm_store_ps(s[j], _mm_setr_ps(core0.states[0][j], core0.states[1][j], core1.states[0][j],
                                       core1.states[1][j]));
    __m128 previous = _mm_setr_ps(core0.lastOutputs[0], core0.lastOutputs[1], core1.lastOutputs[0],
                                  core1.lastOutputs[1]);
    __m128d envelope = _mm_setr_pd(core0.envelope, core1.envelope);
    const __m128d rise = _mm_setr_pd(core0.rise, core1.rise);
    const __m128d fall = _mm_setr_pd(core0.fall, core1.fall);
    const __m128d huge = _mm_set1_pd(1.0e30), oneD = _mm_set1_pd(1.0), signD = _mm_set1_pd(-0.0);
    const __m128 signF = _mm_set1_ps(-0.0f), largest = _mm_set1_ps(FLT_MAX);
    auto limit = [&](__m128 o)
    {
        const __m128d x = _mm_cvtps_pd(o);
        const __m128d m = _mm_andnot_pd(signD, x);
        const __m128d rising = _mm_cmpgt_pd(m, envelope);
        const __m128d rate = _mm_or_pd(_mm_and_pd(rising, rise), _mm_andnot_pd(rising, fall));
        envelope = followStep(envelope, m, rate);
        envelope = _mm_and_pd(_mm_cmplt_pd(envelope, huge), envelope);
        const __m128d over = _mm_cmpgt_pd(envelope, oneD);
        // Dividing by 1 leaves a sample as it is: the division runs only while an
        // envelope stands above 1, which lasts long stretches.
        if (_mm_movemask_pd(over) == 0) return o;
        return _mm_cvtpd_ps(
            _mm_div_pd(x, _mm_or_pd(_mm_and_pd(over, envelope), _mm_andnot_pd(over, oneD))));
    };
    // The cores' ramps side by side: each lane adds its own step, as next() does.
    auto pair = [](const KvLinearRamp& x, const KvLinearRamp& y) {
        return std::pair{_mm_setr_pd(x.current, y.current), _mm_setr_pd(x.step, y.step)};
    };
    auto [feedbacks, feedbackSteps] = pair(core0.feedback, core1.feedback);
    auto [counts, countSteps] = pair(core0.stageCount, core1.stageCount);
    auto [coefficients0, coefficientSteps0] = pair(core0.coefficientA, core0.coefficientB);
    auto [coefficients1, coefficientSteps1] = pair(core1.coefficientA, core1.coefficientB);
    auto [gains0, gainSteps0] = pair(core0.gainA, core0.gainB);
    auto [gains1, gainSteps1] = pair(core1.gainA, core1.gainB);
    const bool plain0 = core0.plain, plain1 = core1.plain;
    const int32_t reaches[2] = {core0.reach, core1.reach};
    const __m128 flip = inverse ? _mm_set1_ps(-0.0f) : _mm_setzero_ps();
    // Channel A lanes take out x gain, channel B lanes gain x out; a plain core's lanes
    // take no gain.
    const __m128 channelA = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
    const __m128 gained = _mm_castsi128_ps(
        _mm_setr_epi32(plain0 ? 0 : -1, plain0 ? 0 : -1, plain1 ? 0 : -1, plain1 ? 0 : -1));
    float frac[2];
    int32_t last[2], run[2];
    auto countsAt = [&](__m128d at)
    {
        const __m128 p = _mm_cvtpd_ps(at);
        const float ps[2] = {_mm_cvtss_f32(p), _mm_cvtss_f32(_mm_shuffle_ps(p, p, 1))};
        for (int k = 0; k < 2; ++k)
        {
            last[k] = std::clamp(int32_t(ps[k]), 0, kStages - 1);
            frac[k] = ps[k] - float(int32_t(ps[k]));
            run[k] = stagesToRun(reaches[k], last[k]);
        }
    };
    // Standing on whole stages the counts are the same every sample.
    if constexpr (guess) countsAt(_mm_add_pd(counts, countSteps));
    for (int32_t i = 0; i < frames; ++i)
    {
        feedbacks = _mm_add_pd(feedbacks, feedbackSteps);
        const __m128 fv = _mm_cvtpd_ps(feedbacks);
        const __m128 f = _mm_unpacklo_ps(fv, fv); // f0, f0, f1, f1
        if constexpr (!guess)
        {
            counts = _mm_add_pd(counts, countSteps);
            countsAt(counts);
        }
        coefficients0 = _mm_add_pd(coefficients0, coefficientSteps0);
        coefficients1 = _mm_add_pd(coefficients1, coefficientSteps1);
        const __m128 cs = _mm_movelh_ps(_mm_cvtpd_ps(coefficients0), _mm_cvtpd_ps(coefficients1));
        // The unit gives both cores one reach; where they differ, the stages only the
        // further core runs leave the other core's states as they are.
        const int32_t common = std::min(run[0], run[1]), top = std::max(run[0], run[1]);
        const __m128 further = run[0] > run[1] ? _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0))
                                               : _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
        const __m128 input = _mm_setr_ps(a[0][i], b[0][i], a[1][i], b[1][i]);
        __m128 x = _mm_add_ps(input, _mm_mul_ps(_mm_xor_ps(f, flip), previous));
        // The output only waits for the stages up to the pole count: the rest run beside
        // the next sample.
        __m128 o = _mm_setzero_ps(), guessed = o;
        int32_t reached = common;
        if (last[0] == last[1])
        {
            const int at = last[0];
            const __m128 fr = _mm_setr_ps(frac[0], frac[0], frac[1], frac[1]);
            const __m128 keep =
                _mm_setr_ps(1.0f - frac[0], 1.0f - frac[0], 1.0f - frac[1], 1.0f - frac[1]);
            // Both cores run at least up to the stage after their count (or the last).
            int j = 0;
            for (; j < at; ++j)
                x = stage(s[j], cs, x);
            o = guessed = x = stage(s[j++], cs, x);
            if (j < common)
            {
                x = stage(s[j++], cs, x);
                o = _mm_add_ps(_mm_mul_ps(o, keep), _mm_mul_ps(x, fr));
            }
            for (; j < common; ++j)
                x = stage(s[j], cs, x);
        }
        else
        {
            alignas(16) float ys[kStages][4];
            // Each core reads up to its own count, which may lie past the other's reach.
            for (int j = 0; j < top; ++j)
            {
                const __m128 kept = _mm_load_ps(s[j]);
                const __m128 y = stage(s[j], cs, x);
                if (j >= common) _mm_store_ps(s[j], select(further, _mm_load_ps(s[j]), kept));
                _mm_store_ps(ys[j], y);
                x = y;
            }
            reached = top;
            alignas(16) float picked[4];
            for (int lane = 0; lane < 4; ++lane)
            {
                const int k = lane / 2;
                picked[lane] = ys[last[k]][lane];
                if (last[k] + 1 < kStages)
                    picked[lane] =
                        picked[lane] * (1.0f - frac[k]) + ys[last[k] + 1][lane] * frac[k];
            }
            o = guessed = _mm_load_ps(picked);
        }
        for (int j = reached; j < top; ++j)
        {
            const __m128 kept = _mm_load_ps(s[j]);
            x = stage(s[j], cs, x);
            _mm_store_ps(s[j], select(further, _mm_load_ps(s[j]), kept));
        }
        if (const __m128 loud = _mm_cmpgt_ps(f, _mm_set1_ps(0.7f)); _mm_movemask_ps(loud) != 0)
        {
            // x 1 leaves a lane as it is: o is an arithmetic result, never a denormal
            // under flush-to-zero, and exact without it.
            const __m128 g =
                select(loud, _mm_sub_ps(_mm_set1_ps(1.462f), _mm_mul_ps(_mm_set1_ps(0.66f), f)),
                       _mm_set1_ps(1.0f));
            o = _mm_mul_ps(o, g);
            guessed = _mm_mul_ps(guessed, g);
        }
        // Channel A of both cores, then channel B, continuing each core's envelope.
        const __m128 limitedA = limit(_mm_shuffle_ps(o, o, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 limitedB = limit(_mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 1, 3, 1)));
        o = _mm_unpacklo_ps(limitedA, limitedB);
        const __m128 exact = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(signF, o), largest), o);
        if constexpr (guess)
        {
            previous = guessed;
            if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(
                                     _mm_castps_si128(exact), _mm_castps_si128(guessed))) != 0xffff,
                                 0))
                previous = exact;
        }
        else
            previous = exact;
        if (!plain0) gains0 = _mm_add_pd(gains0, gainSteps0);
        if (!plain1) gains1 = _mm_add_pd(gains1, gainSteps1);
        const __m128 g = _mm_movelh_ps(_mm_cvtpd_ps(gains0), _mm_cvtpd_ps(gains1));
        const __m128 withGain = select(channelA, _mm_mul_ps(o, g), _mm_mul_ps(g, o));
        alignas(16) float out[4];
        _mm_store_ps(out, select(gained, withGain, o));
        a[0][i] = out[0];
        b[0][i] = out[1];
        a[1][i] = out[2];
        b[1][i] = out[3];
    }
    if constexpr (guess)
        if (frames > 0) counts = _mm_add_pd(counts, countSteps);
    auto keep = [](KvLinearRamp& x, KvLinearRamp& y, __m128d v)
    {
        alignas(16) double d[2];
        _mm_store_pd(d, v);
        x.current = d[0];
        y.current = d[1];
    };
    keep(core0.feedback, core1.feedback, feedbacks);
    keep(core0.stageCount, core1.stageCount, counts);
    keep(core0.coefficientA, core0.coefficientB, coefficients0);
    keep(core1.coefficientA, core1.coefficientB, coefficients1);
    keep(core0.gainA, core0.gainB, gains0);
    keep(core1.gainA, core1.gainB, gains1);
    for (int j = 0; j < kStages; ++j)
    {
        core0.states[0][j] = s[j][0];
        core0.states[1][j] = s[j][1];
        core1.states[0][j] = s[j][2];
        core1.states[1][j] = s[j][3];
    }
    alignas(16) float kept[4];
    _mm_store_ps(kept, previous);
    core0.lastOutputs[0] = kept[0];
    core0.lastOutputs[1] = kept[1];
    core1.lastOutputs[0] = kept[2];
    core1.lastOutputs[1] = kept[3];
    alignas(16) double envelopes[2];
    _mm_store_pd(envelopes, envelope);
    core0.envelope = envelopes[0];
    core1.envelope = envelopes[1];
}
} // namespace

void PtPhaserCore::process(PtPhaserCore* const* cores, int count, float* const* a, float* const* b,
                           int32_t frames, bool inverse)
{
    if (count > 1)
    {
        if (onWholeStage(cores[0]->stageCount) && onWholeStage(cores[1]->stageCount))
            runPair<true>(*cores[0], *cores[1], a, b, frames, inverse);
        else
            runPair<false>(*cores[0], *cores[1], a, b, frames, inverse);
    }
    else
    {
        if (onWholeStage(cores[0]->stageCount))
        {
            // The stage the count stands on, as runOne works it out.
            const KvLinearRamp& count = cores[0]->stageCount;
            const auto p = float(count.current + count.step);
            const int32_t last = std::clamp(int32_t(p), 0, kStages - 1);
            [&]<int... n>(std::integer_sequence<int, n...>)
            {
                ((last == n && (runOne<true, n>(*cores[0], a[0], b[0], frames, inverse), true)) ||
                 ...);
            }
            (std::make_integer_sequence<int, kStages>{});
        }
        else
            runOne<false>(*cores[0], a[0], b[0], frames, inverse);
    }
}

// ---------------------------------------------------------------------------------------
// The unit

float PtPhaser::shapeValue(int32_t shape, float x)
{
    switch (shape)
    {
    case 0:
        return 0.5f * std::sin(6.2831855f * x) + 0.5f;
    case 1:
        return x > 0.5f ? 2.0f - 2.0f * x : 2.0f * x;
    case 2:
    case 6:
        return x;
    case 3:
    case 7:
        return 1.0f - x;
    case 4:
        return x > 0.5f ? 1.0f : 0.0f;
    default:
        return x > 0.75f ? 1.0f : x > 0.5f ? 0.666f : x > 0.25f ? 0.333f : 0.0f;
    }
}

void PtPhaser::sampleRateChanged()
{
    for (PtPhaserCore& c : cores)
        c.sampleRateChanged();
    polesGlide.rate = context->controlTicksPerMs;
    declick.setSampleRate(context->sampleRate);
}

void PtPhaser::setActive(bool on)
{
    if (!on) restartPending = true;
}

void PtPhaser::computeIncrement()
{
    const float v = value(Parameter::lfoSpeed);
    double inc = 0.0;
    if (choice(Parameter::lfoSpeed) == 0)
    {
        const auto samples =
            kvTruncate(double(context->samplesPerBeat) * phaserSyncRows.rowAt(v).beats);
        inc = samples > 0 ? double(context->controlInterval) / double(samples) : 0.0;
    }
    else
        inc = std::min(1.0, double(context->controlInterval) /
                                (double(1.0001f - 0.99f * v) * double(context->sampleRate)));
    increment = inc >= 0.0 && inc <= 1.0 ? float(inc) : 0.0f;
}

void PtPhaser::updateTargets()
{
    feedback = 0.9f * unit(value(Parameter::feedback));
    poles =
        std::clamp(float(kvTruncate(12.0f * unit(value(Parameter::poles)) + 3.0f)), 3.0f, 15.0f);
    stereoOffset = 0.5f * unit(value(Parameter::stereo));
    inverse = choice(Parameter::feedback) == 1;
    const int32_t shape = choice(Parameter::lfoAmount);
    bode = shape >= 6;
    computeIncrement();
    const float glided = polesGlide.tick(poles, 100.0f);
    float q = phase + stereoOffset;
    if (q > 1.0f) q -= 1.0f;
    float a = shapeValue(shape, phase), b = shapeValue(shape, q);
    const float frequency = unit(value(Parameter::frequency)),
                amount = unit(value(Parameter::lfoAmount));
    for (int k = 0; k < (bode ? 2 : 1); ++k)
    {
        PtPhaserCore& core = cores[k];
        core.feedback.setTarget(feedback);
        core.plain = !bode;
        core.update(a, b, frequency, amount);
        core.stageCount.setTarget(glided);
        core.setReach(poles);
        a = a + 0.5f > 1.0f ? a - 0.5f : a + 0.5f;
        b = b + 0.5f > 1.0f ? b - 0.5f : b + 0.5f;
    }
    phase += increment;
    if (phase > 1.0f) phase -= 1.0f;
}

int32_t PtPhaser::restart()
{
    phase = 0.0f;
    updateTargets();
    phase = 0.0f;
    for (PtPhaserCore& c : cores)
        c.clear();
    if (restartPending)
        restartPending = false;
    else
        declick.start();
    return 1;
}

void PtPhaser::processChunk(float* left, float* right, int32_t frames)
{
    if (!bode)
    {
        PtPhaserCore* const core[1] = {&cores[0]};
        PtPhaserCore::process(core, 1, &left, &right, frames, inverse);
        return;
    }
    float a0[kChunk], b0[kChunk], a1[kChunk], b1[kChunk];
    const std::size_t bytes = std::size_t(frames) * sizeof(float);
    std::memcpy(a0, left, bytes);
    std::memcpy(b0, right, bytes);
    std::memcpy(a1, left, bytes);
    std::memcpy(b1, right, bytes);
    PtPhaserCore* const both[2] = {&cores[0], &cores[1]};
    float* const as[2] = {a0, a1};
    float* const bs[2] = {b0, b1};
    PtPhaserCore::process(both, 2, as, bs, frames, inverse);
    for (int32_t i = 0; i < frames; ++i)
    {
        left[i] = a0[i] + a1[i];
        right[i] = b0[i] + b1[i];
    }
}

void PtPhaser::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0) return;
    // The stages hand a huge sample on for a few milliseconds; up to +36 dBFS they settle
    // as fast as after a full-scale one.
    kvBound(left, right, frames, kvInputCeiling);
    for (int32_t done = 0; done < frames; done += kChunk)
        processChunk(left + done, right + done, std::min(kChunk, frames - done));
    declick.apply(left, right, frames);
}
