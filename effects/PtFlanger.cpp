#include "effects/PtFlanger.h"

#include "core/effect/KvDelayLine.h"
#include "core/effect/KvFollowStep.h"
#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSystemInfo.h"
#include "effects/PtLfoRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kRateModes[] = {"Sync", "Free"};
constexpr const char* kLfoShapes[] = {"Sine",    "Triangular", "Quadratic",
                                      "Parabol", "Sine Down",  "Sine Up"};
constexpr const char* kRanges[] = {"Flanger", "Chorus"};
constexpr const char* kPolarities[] = {"Normal", "Inverse"};
constexpr float kRateSteps[] = {20.0f, 0.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Rate",
     .defaultValue = 0.2f,
     .menu = kRateModes,
     .steps = kRateSteps,
     .display = KvDisplay::Custom},
    {.name = "Depth", .defaultValue = 0.72f, .menu = kLfoShapes},
    {.name = "Offset", .defaultValue = 0.58f, .menu = kRanges},
    {.name = "Feedback", .defaultValue = 0.7f, .menu = kPolarities},
    {.name = "Width", .defaultValue = 0.5f},
    {.name = "Cutoff", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Resonance", .defaultValue = 0.0f},
};

// Row 0 stops the LFO; then dotted, triplet one size larger, straight, per size.
constexpr auto kSyncRows = []
{
    auto rows =
        kvNoteRows<20>({0, 18, 9, 2, 19, 10, 3, 20, 11, 4, 21, 12, 5, 22, 13, 6, 23, 14, 7, 24});
    rows[0] = kvNoteRow(0.0, "Off");
    return rows;
}();
constexpr KvNoteValueList modulationSyncRows = kvNoteList(kSyncRows);
} // namespace

PtFlanger::PtFlanger(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Modulation", kParameters, context_, userData_), lowPass(context_),
      highPass(context_)
{
    for (KvLinearRamp& r : delays)
        r.host = context;
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
}

void PtFlanger::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    ptFormatLfoRate(modulationSyncRows, option, value, *context, out, size);
}

// ---------------------------------------------------------------------------------------
// Sound

namespace
{
// What the lines hold: NaN and Inf as silence, and no more than +36 dBFS, or a huge
// input would circle in the feedback for seconds while the limiter hands it out at full
// scale all that time.
float lineValue(float v)
{
    constexpr float ceiling = 64.0f;
    if (!(std::fabs(v) <= 3.0e38f)) return 0.0f;
    return std::clamp(v, -ceiling, ceiling);
}
// Values far outside 0..1 (never sent by the lane) stay at its ends; NaN counts as 0.
float unit(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}
float lowPassCutoff(float c)
{
    const float x = c < 0.5f ? 2.0f * c : 1.0f;
    return x * x;
}
float highPassCutoff(float c)
{
    const float x = c >= 0.5f ? 2.0f * c - 1.0f : 0.0f;
    return x * x;
}
} // namespace

float PtFlanger::Limiter::apply(float y)
{
    // Rise and fall are equal here; a selection by the signal would be a branch the
    // processor mispredicts on every other sample of noise.
    const double a = std::fabs(double(y));
    envelope = followStep(envelope, a, rise);
    if (!(envelope < 1.0e30)) envelope = 0.0;
    // The envelope stays on one side of 1 for long stretches: this branch predicts well.
    return envelope > 1.0 ? float(double(y) / envelope) : y;
}

int32_t PtFlanger::rangeMin(int32_t range) const
{
    return kvTruncate((range == 0 ? 0.001f : 0.02f) * context->sampleRate);
}

int32_t PtFlanger::rangeMax(int32_t range) const
{
    return kvTruncate((range == 0 ? 0.020000001f : 0.049000002f) * context->sampleRate);
}

void PtFlanger::sampleRateChanged()
{
    const float sr = context->sampleRate;
    smoothing = KvOnePole::coefficientFor(KvOnePole::k200Hz, sr);
    const double k =
        std::exp2(-6.643856 / (0.0028 * double(int32_t(context->sampleRateInt)) + 0.001));
    for (Limiter& l : limiters)
        l.rise = l.fall = k;
    for (KvGlide* g : {&tiltGlide, &delayGlides[0], &delayGlides[1]})
        g->rate = context->controlTicksPerMs;
    lowPass.sampleRateChanged();
    highPass.sampleRateChanged();
    // The fade measures jumps in units of 2 ms.
    declick.samplesPerMs = 0.002f * sr;
    declick.step = 500.0f / sr;
    inputLimiter.setSampleRate(sr);
    // The length follows the rate only, so the lines are sized here and never on a
    // tempo change.
    const int32_t wanted = std::max(4096, 4 * rangeMax(1));
    for (auto& pair : lines)
        for (KvFloatBuffer& line : pair)
            line.resize(wanted + 1);
    int64_t capacity = wanted + 1;
    for (auto& pair : lines)
        for (KvFloatBuffer& line : pair)
            capacity = std::min(capacity, line.data ? line.capacity : 0);
    length = capacity > 4 ? int32_t(capacity - 1) : 0;
    tempoChanged();
}

void PtFlanger::tempoChanged()
{
    if (writeIndex >= length) writeIndex = 0;
    if (recordIndex >= length) recordIndex = 0;
}

void PtFlanger::setActive(bool on)
{
    if (!on) restartPending = true;
    active = on;
}

void PtFlanger::computeIncrement()
{
    const float rate = value(Parameter::rate);
    double inc = increment;
    if (choice(Parameter::rate) == 0)
    {
        const auto samples =
            kvTruncate(double(context->samplesPerBeat) * modulationSyncRows.rowAt(rate).beats);
        inc = samples > 0 ? double(context->controlInterval) / double(samples) : 0.0;
    }
    else
        inc = std::min(1.0, double(context->controlInterval) /
                                (double(1.0001f - 0.99f * rate) * double(context->sampleRate)));
    // Far-out values would run the phase backwards or stop it on NaN.
    increment = inc >= 0.0 && inc <= 1.0 ? inc : 0.0;
}

float PtFlanger::shapeValue(int32_t shape, double p)
{
    const auto x = float(p);
    switch (shape)
    {
    case 0:
    {
        // A parabolic sine: 0 at phase 0, 1 at phase 0.5.
        const float u = (x + 0.25f) - float(int32_t(x + 0.75f));
        return 0.5f * u * (16.0f * std::fabs(u) - 8.0f) + 0.5f;
    }
    case 1:
        return x > 0.5f ? 2.0f - 2.0f * x : 2.0f * x;
    case 2:
    {
        const float t = x > 0.5f ? 2.0f - 2.0f * x : 2.0f * x;
        return t * t;
    }
    case 3:
    {
        const float t = 1.0f - 2.0f * x;
        return 1.0f - t * t;
    }
    default:
    {
        const float u = shape == 4 ? 1.0f - x : x;
        if (u > 0.25f)
        {
            const float w = 1.25f - 1.25f * u;
            return 1.0666666f * w * w;
        }
        const float w = 0.5f - 2.5f * u;
        return 1.0f - 4.0f * w * w;
    }
    }
}

void PtFlanger::tiltTick(int32_t samples)
{
    const float r = value(Parameter::resonance);
    lowGlide.tick(KvDirectFilter::lowPass, lowPassCutoff(glidedTilt), r, samples);
    highGlide.tick(KvDirectFilter::highPass, highPassCutoff(glidedTilt), r, samples);
}

void PtFlanger::updateTargets()
{
    feedbackSign = choice(Parameter::feedback) == 1 ? -1.0f : 1.0f;
    computeIncrement();
    phase += increment;
    if (phase >= 1.0) phase -= 1.0;
    const int32_t range = choice(Parameter::offset);
    const auto lo = float(rangeMin(range)), hi = float(rangeMax(range));
    const float depth = unit(value(Parameter::depth));
    const float h = unit(value(Parameter::offset)) * 0.5f * (hi - lo) + lo;
    const float g = depth * depth * (hi - h);
    double q = phase + 0.5 * double(unit(value(Parameter::width)));
    if (q > 1.0) q -= 1.0;
    const double phases[2] = {phase, q};
    for (int c = 0; c < 2; ++c)
    {
        const float target = shapeValue(choice(Parameter::depth), phases[c]) * g + h;
        lfoTargets[c] = target;
        delays[c].setTarget(delayGlides[c].tick(target, 100.0f));
    }
    glidedTilt = tiltGlide.tick(value(Parameter::cutoff), 10.0f);
    tiltTick(context->controlIntervalInt);
}

int32_t PtFlanger::startZone(double, int32_t)
{
    if (restartPending)
    {
        smoothedFeedback = 0.0f;
        const float c = value(Parameter::cutoff), r = value(Parameter::resonance);
        tiltGlide.stand(c);
        glidedTilt = c;
        lowPass.setFilter(KvDirectFilter::lowPass, lowPassCutoff(c), r);
        highPass.setFilter(KvDirectFilter::highPass, highPassCutoff(c), r);
        lowGlide.standAt(KvDirectFilter::lowPass, lowPassCutoff(c), r);
        highGlide.standAt(KvDirectFilter::highPass, highPassCutoff(c), r);
        restartPending = false;
        inputLimiter.reset();
        writeIndex = recordIndex;
        activePair ^= 1u;
    }
    else
        declick.start();
    phase = 0.0;
    updateTargets();
    phase = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        delays[c].snap();
        delayGlides[c].stand(float(delays[c].target));
    }
    return 1;
}

namespace
{
/// lineValue on four lanes.
__m128 lineLanes(__m128 v)
{
    const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(3.0e38f));
    // Past the NaN test, max and min answer what std::clamp does.
    return _mm_min_ps(_mm_max_ps(_mm_and_ps(v, finite), _mm_set1_ps(-64.0f)), _mm_set1_ps(64.0f));
}
} // namespace

void PtFlanger::record(const float* left, const float* right, int32_t frames, bool limit)
{
    if (frames > length) return;
    float* standby[2] = {lines[activePair ^ 1u][0].data, lines[activePair ^ 1u][1].data};
    const int32_t first = std::min(frames, length - recordIndex);
    // What is recorded is played after the next swap: keep NaN and Inf out of it.
    if (limit)
        for (int32_t i = 0; i < frames; ++i)
        {
            float s[2] = {left[i], right[i]};
            inputLimiter.limit(s[0], s[1]);
            const int32_t at = i < first ? recordIndex + i : i - first;
            for (int c = 0; c < 2; ++c)
                standby[c][at] = lineValue(s[c]);
        }
    else
    {
        // Playing, the block has been through the limiter: a plain copy, four at a time.
        const float* in[2] = {left, right};
        auto copy = [](const float* from, float* to, int32_t n)
        {
            int32_t i = 0;
            for (; i + 4 <= n; i += 4)
                _mm_storeu_ps(to + i, lineLanes(_mm_loadu_ps(from + i)));
            for (; i < n; ++i)
                to[i] = lineValue(from[i]);
        };
        for (int c = 0; c < 2; ++c)
        {
            copy(in[c], standby[c] + recordIndex, first);
            copy(in[c] + first, standby[c], frames - first);
        }
    }
    recordIndex = (recordIndex + frames) % length;
}

namespace
{
/// True when every sample lies within the input limiter's ceiling: at rest it passes such
/// a block as it came. NaN answers false (the limiter then decides).
bool withinCeiling(const float* left, const float* right, int32_t frames, float limit)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 ceiling = _mm_set1_ps(limit);
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
        inside = _mm_and_ps(
            inside,
            _mm_and_ps(_mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(left + i), magnitude), ceiling),
                       _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(right + i), magnitude), ceiling)));
    bool ok = _mm_movemask_ps(inside) == 0xf;
    for (; i < frames; ++i)
        ok = ok && std::fabs(left[i]) <= limit && std::fabs(right[i]) <= limit;
    return ok;
}
} // namespace

class PtFlanger::Taps
{
public:
    Taps(PtFlanger& unit_, float target_)
        : unit(unit_), line0(unit_.lines[unit_.activePair][0].data),
          line1(unit_.lines[unit_.activePair][1].data), length(unit_.length),
          write(unit_.writeIndex), target(target_), smoothing(unit_.smoothing),
          smoothed(unit_.smoothedFeedback), longest(_mm_set1_ps(float(unit_.length - 2))),
          delay(_mm_setr_pd(unit_.delays[0].current, unit_.delays[1].current)),
          delayStep(_mm_setr_pd(unit_.delays[0].step, unit_.delays[1].step))
    {
    }
    /// Hands the state back to the unit.
    ~Taps()
    {
        unit.writeIndex = write;
        unit.smoothedFeedback = smoothed;
        double d[2];
        _mm_storeu_pd(d, delay);
        unit.delays[0].current = d[0];
        unit.delays[1].current = d[1];
    }
    Taps(const Taps&) = delete;
    Taps& operator=(const Taps&) = delete;

    /// One sample: in holds the input in lanes 0 and 1 (2 and 3 at 0); answers the wet
    /// signal the same way. Each sample's taps are read before it is written: at low rates
    /// the shortest delay is shorter than a piece.
    __m128 next(__m128 in)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        delay = _mm_add_pd(delay, delayStep);
        const __m128 glided = _mm_cvtpd_ps(delay);
        // glided >= 1 ? min(glided, longest) : 1, a NaN answering 1 (max answers its
        // second operand on NaN and on equal values; longest is at least 2).
        const __m128 d = _mm_min_ps(longest, _mm_max_ps(glided, one));
        const __m128i whole = _mm_cvttps_epi32(d);
        const __m128 frac = _mm_sub_ps(d, _mm_cvtepi32_ps(whole));
        int32_t k0 = write - _mm_cvtsi128_si32(whole);
        int32_t k1 = write - _mm_cvtsi128_si32(_mm_srli_si128(whole, 4));
        if (k0 < 0) k0 += length;
        if (k1 < 0) k1 += length;
        const int32_t b0 = k0 > 0 ? k0 - 1 : length - 1;
        const int32_t b1 = k1 > 0 ? k1 - 1 : length - 1;
        const __m128 at = _mm_unpacklo_ps(_mm_load_ss(line0 + k0), _mm_load_ss(line1 + k1));
        const __m128 before = _mm_unpacklo_ps(_mm_load_ss(line0 + b0), _mm_load_ss(line1 + b1));
        const __m128 wet = kvdelay::interpolate(at, before, frac);
        smoothed = KvOnePole::step(smoothed, target, smoothing);
        const __m128 v = lineLanes(_mm_add_ps(_mm_mul_ps(wet, _mm_set1_ps(smoothed)), in));
        _mm_store_ss(line0 + write, v);
        _mm_store_ss(line1 + write, _mm_shuffle_ps(v, v, 1));
        if (++write >= length) write = 0;
        return wet;
    }

private:
    PtFlanger& unit;
    float* const line0;
    float* const line1;
    const int32_t length;
    int32_t write;
    const float target, smoothing;
    float smoothed;
    const __m128 longest;
    __m128d delay;
    const __m128d delayStep;
};

// The lines, the tilt and the limiter in one pass, so their recursions overlap; the
// two channels share vector lanes in the lines, the filters and the limiter (the same
// arithmetic per channel as the separate passes).
void PtFlanger::playTilted(float* left, float* right, int32_t frames, float target)
{
    KvDirectFilter::SvfLanes lowA, lowB, high;
    lowPass.loadLowPass(lowA, lowB);
    highPass.loadHighPass(high);
    // The four coefficient ramps in one vector: each lane adds its own step, as the
    // separate floats did.
    __m128 coefficients =
        _mm_setr_ps(lowPass.currentA, lowPass.currentB, highPass.currentA, highPass.currentB);
    const __m128 steps = _mm_setr_ps(lowPass.stepA, lowPass.stepB, highPass.stepA, highPass.stepB);
    __m128d envelope = _mm_set_pd(limiters[1].envelope, limiters[0].envelope);
    const __m128d k = _mm_set_pd(limiters[1].rise, limiters[0].rise);
    __m128 wet = _mm_setzero_ps();
    {
        Taps taps(*this, target);
        for (int32_t i = 0; i < frames; ++i)
        {
            wet = taps.next(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
            coefficients = _mm_add_ps(coefficients, steps);
            const __m128 c = coefficients;
            __m128 y = KvDirectFilter::lowPassStep(lowA, lowB, _mm_shuffle_ps(c, c, 0x00),
                                                   _mm_shuffle_ps(c, c, 0x55), wet);
            y = KvDirectFilter::highPassStep(high, _mm_shuffle_ps(c, c, 0xaa),
                                             _mm_shuffle_ps(c, c, 0xff), y);
            // Limiter::apply on both lanes.
            const __m128 out = limitLanes(envelope, k, y);
            _mm_store_ss(left + i, out);
            _mm_store_ss(right + i, _mm_shuffle_ps(out, out, 1));
        }
    }
    lowPass.storeLowPass(lowA, lowB);
    highPass.storeHighPass(high);
    alignas(16) float c[4];
    _mm_store_ps(c, coefficients);
    lowPass.currentA = c[0];
    lowPass.currentB = c[1];
    highPass.currentA = c[2];
    highPass.currentB = c[3];
    double e[2];
    _mm_storeu_pd(e, envelope);
    limiters[0].envelope = e[0];
    limiters[1].envelope = e[1];
    declick.lastLeft = _mm_cvtss_f32(wet);
    declick.lastRight = _mm_cvtss_f32(_mm_shuffle_ps(wet, wet, 1));
}

void PtFlanger::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0 || length < 4) return;
    // The lines circle what enters them: a louder burst circles as a full-scale one does.
    // Playing, the wet path itself is limited (the lane mixer keeps the dry signal); else
    // only what is recorded, and the block passes as it came.
    const bool playing = active && frames <= kMaxPiece;
    if (playing &&
        !(inputLimiter.atRest() && withinCeiling(left, right, frames, inputLimiter.ceiling)))
        inputLimiter.run(left, right, left, right, frames);
    record(left, right, frames, !playing);
    if (!playing) return;
    const float target = feedbackSign * 0.9f * unit(value(Parameter::feedback));
    if (!declick.running() && lowGlide.filterType() == KvDirectFilter::lowPass &&
        highGlide.filterType() == KvDirectFilter::highPass)
    {
        // Pieces end where a coefficient glide ends.
        for (int32_t done = 0; done < frames;)
        {
            int32_t n = frames - done;
            for (const KvFilterGlide* g : {&lowGlide, &highGlide})
                if (g->glideLeft() > 0) n = std::min(n, g->glideLeft());
            playTilted(left + done, right + done, n, target);
            lowGlide.passed(n);
            highGlide.passed(n);
            done += n;
        }
        return;
    }
    {
        Taps taps(*this, target);
        for (int32_t i = 0; i < frames; ++i)
        {
            const __m128 wet =
                taps.next(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
            _mm_store_ss(left + i, wet);
            _mm_store_ss(right + i, _mm_shuffle_ps(wet, wet, 1));
        }
    }
    declick.apply(left, right, frames);
    lowGlide.run(left, right, frames);
    highGlide.run(left, right, frames);
    for (int32_t i = 0; i < frames; ++i)
    {
        left[i] = limiters[0].apply(left[i]);
        right[i] = limiters[1].apply(right[i]);
    }
}
