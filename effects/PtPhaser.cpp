#include "effects/PtPhaser.h"

#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSystemInfo.h"
#include "effects/PtLfoRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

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

namespace
{
/// One core, channel by channel: the processor overlaps the two chains by itself.
void runOne(PtPhaserCore& core, float* a, float* b, int32_t frames, bool inverse)
{
    float* io[2] = {a, b};
    for (int32_t i = 0; i < frames; ++i)
    {
        const auto f = float(core.feedback.next());
        const auto p = float(core.stageCount.next());
        const float c[2] = {float(core.coefficientA.next()), float(core.coefficientB.next())};
        const float fs = inverse ? -f : f;
        const int32_t last = std::clamp(int32_t(p), 0, PtPhaserCore::kStages - 1);
        const float frac = p - float(int32_t(p));
        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            float x = io[ch][i] + fs * core.lastOutputs[ch];
            float* s = core.states[ch];
            float o = 0.0f;
            for (int j = 0; j < PtPhaserCore::kStages; ++j)
            {
                const float y = s[j] - c[ch] * x;
                s[j] = c[ch] * y + x;
                x = y;
                if (j == last)
                    o = y;
                else if (j == last + 1)
                    o = o * (1.0f - frac) + y * frac;
            }
            if (f > 0.7f) o *= 1.462f - 0.66f * f;
            out[ch] = o;
        }
        for (float& o : out)
        {
            // Selected by index, not by a branch the processor would mispredict on noise.
            const double m = std::fabs(double(o));
            const double k[2] = {core.fall, core.rise};
            core.envelope = (core.envelope - m) * k[m > core.envelope] + m;
            if (!(core.envelope < 1.0e30)) core.envelope = 0.0;
            o = float(double(o) / (core.envelope > 1.0 ? core.envelope : 1.0));
        }
        core.lastOutputs[0] = std::isfinite(out[0]) ? out[0] : 0.0f;
        core.lastOutputs[1] = std::isfinite(out[1]) ? out[1] : 0.0f;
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
}

// Two cores side by side. Lanes: channel A and B of core 0, then of core 1; everything
// outside the allpass stages stays per lane, as in the one-core loop.
template <int count>
void runChains(PtPhaserCore* const* cores, float* const* a, float* const* b, int32_t frames,
               bool inverse)
{
    constexpr int kStages = PtPhaserCore::kStages;
    double envelope[count];
    for (int k = 0; k < count; ++k)
        envelope[k] = cores[k]->envelope;
    alignas(16) float s[kStages][4] = {};
    float previous[4] = {};
    for (int k = 0; k < count; ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int j = 0; j < kStages; ++j)
                s[j][2 * k + ch] = cores[k]->states[ch][j];
            previous[2 * k + ch] = cores[k]->lastOutputs[ch];
        }
    for (int32_t i = 0; i < frames; ++i)
    {
        alignas(16) float c[4] = {}, fs[4] = {}, in[4] = {};
        float f[2], frac[2];
        int32_t last[2];
#pragma GCC unroll 2
        for (int k = 0; k < count; ++k)
        {
            PtPhaserCore& core = *cores[k];
            f[k] = float(core.feedback.next());
            const auto p = float(core.stageCount.next());
            c[2 * k] = float(core.coefficientA.next());
            c[2 * k + 1] = float(core.coefficientB.next());
            fs[2 * k] = fs[2 * k + 1] = inverse ? -f[k] : f[k];
            last[k] = std::clamp(int32_t(p), 0, kStages - 1);
            frac[k] = p - float(int32_t(p));
            in[2 * k] = a[k][i];
            in[2 * k + 1] = b[k][i];
        }
        const __m128 cs = _mm_load_ps(c);
        // Built in registers: four narrow stores read back as one vector would stall.
        const __m128 fed = _mm_setr_ps(previous[0], previous[1], previous[2], previous[3]);
        __m128 x = _mm_add_ps(_mm_load_ps(in), _mm_mul_ps(_mm_load_ps(fs), fed));
        // Every stage runs (a later pole count reads their states), but the output only
        // waits for the stages up to the pole count: the rest run beside the next sample.
        alignas(16) float ys[kStages][4];
        for (int j = 0; j < kStages; ++j)
        {
            const __m128 y = _mm_sub_ps(_mm_load_ps(s[j]), _mm_mul_ps(cs, x));
            _mm_store_ps(s[j], _mm_add_ps(_mm_mul_ps(cs, y), x));
            _mm_store_ps(ys[j], y);
            x = y;
        }
#pragma GCC unroll 2
        for (int k = 0; k < count; ++k)
        {
            PtPhaserCore& core = *cores[k];
            float out[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const int lane = 2 * k + ch;
                float o = ys[last[k]][lane];
                if (last[k] + 1 < kStages)
                    o = o * (1.0f - frac[k]) + ys[last[k] + 1][lane] * frac[k];
                if (f[k] > 0.7f) o *= 1.462f - 0.66f * f[k];
                out[ch] = o;
            }
            for (float& o : out)
            {
                // Selected by index, not by a branch the processor would mispredict on noise.
                const double m = std::fabs(double(o));
                const double rate[2] = {core.fall, core.rise};
                envelope[k] = (envelope[k] - m) * rate[m > envelope[k]] + m;
                if (!(envelope[k] < 1.0e30)) envelope[k] = 0.0;
                o = float(double(o) / (envelope[k] > 1.0 ? envelope[k] : 1.0));
            }
            previous[2 * k] = std::isfinite(out[0]) ? out[0] : 0.0f;
            previous[2 * k + 1] = std::isfinite(out[1]) ? out[1] : 0.0f;
            if (core.plain)
            {
                a[k][i] = out[0];
                b[k][i] = out[1];
            }
            else
            {
                const auto ga = float(core.gainA.next());
                const auto gb = float(core.gainB.next());
                a[k][i] = out[0] * ga;
                b[k][i] = gb * out[1];
            }
        }
    }
    for (int k = 0; k < count; ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int j = 0; j < kStages; ++j)
                cores[k]->states[ch][j] = s[j][2 * k + ch];
            cores[k]->lastOutputs[ch] = previous[2 * k + ch];
        }
    for (int k = 0; k < count; ++k)
        cores[k]->envelope = envelope[k];
}
} // namespace

void PtPhaserCore::process(PtPhaserCore* const* cores, int count, float* const* a, float* const* b,
                           int32_t frames, bool inverse)
{
    if (count > 1)
        runChains<2>(cores, a, b, frames, inverse);
    else
        runOne(*cores[0], a[0], b[0], frames, inverse);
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
    const float v = value(4);
    double inc = 0.0;
    if (choice(4) == 0)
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
    feedback = 0.9f * unit(value(1));
    poles = std::clamp(float(kvTruncate(12.0f * unit(value(2)) + 3.0f)), 3.0f, 15.0f);
    stereoOffset = 0.5f * unit(value(5));
    inverse = choice(1) == 1;
    const int32_t shape = choice(3);
    bode = shape >= 6;
    computeIncrement();
    const float glided = polesGlide.tick(poles, 100.0f);
    float q = phase + stereoOffset;
    if (q > 1.0f) q -= 1.0f;
    float a = shapeValue(shape, phase), b = shapeValue(shape, q);
    const float frequency = unit(value(0)), amount = unit(value(3));
    for (int k = 0; k < (bode ? 2 : 1); ++k)
    {
        PtPhaserCore& core = cores[k];
        core.feedback.setTarget(feedback);
        core.plain = !bode;
        core.update(a, b, frequency, amount);
        core.stageCount.setTarget(glided);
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
    for (int32_t done = 0; done < frames; done += kChunk)
        processChunk(left + done, right + done, std::min(kChunk, frames - done));
    declick.apply(left, right, frames);
}
