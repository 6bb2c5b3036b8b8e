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

void PtFlanger::record(const float* left, const float* right, int32_t frames, bool limit)
{
    if (frames > length) return;
    float* standby[2] = {lines[activePair ^ 1u][0].data, lines[activePair ^ 1u][1].data};
    const int32_t first = std::min(frames, length - recordIndex);
    // What is recorded is played after the next swap: keep NaN and Inf out of it.
    for (int32_t i = 0; i < frames; ++i)
    {
        float s[2] = {left[i], right[i]};
        if (limit) inputLimiter.limit(s[0], s[1]);
        const int32_t at = i < first ? recordIndex + i : i - first;
        for (int c = 0; c < 2; ++c)
            standby[c][at] = lineValue(s[c]);
    }
    recordIndex = (recordIndex + frames) % length;
}

inline void PtFlanger::playSample(float* const line[2], float target, float in[2])
{
    const auto longest = float(length - 2);
    float wet[2];
    // Each sample's taps are read before it is written: at low rates the shortest
    // delay is shorter than a piece.
    for (int c = 0; c < 2; ++c)
    {
        const auto glided = float(delays[c].next());
        const float d = glided >= 1.0f ? std::min(glided, longest) : 1.0f;
        const auto whole = int32_t(d);
        int32_t k = writeIndex - whole;
        if (k < 0) k += length;
        const float before = line[c][k > 0 ? k - 1 : length - 1];
        wet[c] = kvdelay::interpolate(line[c][k], before, d - float(whole));
    }
    const float s = smoothedFeedback = KvOnePole::step(smoothedFeedback, target, smoothing);
    for (int c = 0; c < 2; ++c)
    {
        line[c][writeIndex] = lineValue(wet[c] * s + in[c]);
        in[c] = wet[c];
    }
    if (++writeIndex >= length) writeIndex = 0;
}

// The lines, the tilt and the limiter in one pass, so their recursions overlap; the
// two channels share vector lanes in the filters and the limiter (the same arithmetic
// per channel as the separate passes).
void PtFlanger::playTilted(float* left, float* right, int32_t frames, float target)
{
    float* const line[2] = {lines[activePair][0].data, lines[activePair][1].data};
    KvDirectFilter::SvfLanes lowA, lowB, high;
    lowPass.loadLowPass(lowA, lowB);
    highPass.loadHighPass(high);
    float lowF = lowPass.currentA, lowQ = lowPass.currentB;
    float highF = highPass.currentA, highQ = highPass.currentB;
    __m128d envelope = _mm_set_pd(limiters[1].envelope, limiters[0].envelope);
    const __m128d k = _mm_set_pd(limiters[1].rise, limiters[0].rise);
    float io[2] = {};
    for (int32_t i = 0; i < frames; ++i)
    {
        io[0] = left[i];
        io[1] = right[i];
        playSample(line, target, io);
        lowF += lowPass.stepA;
        lowQ += lowPass.stepB;
        highF += highPass.stepA;
        highQ += highPass.stepB;
        __m128 y = _mm_set_ps(0.0f, 0.0f, io[1], io[0]);
        y = KvDirectFilter::lowPassStep(lowA, lowB, _mm_set1_ps(lowF), _mm_set1_ps(lowQ), y);
        y = KvDirectFilter::highPassStep(high, _mm_set1_ps(highF), _mm_set1_ps(highQ), y);
        // Limiter::apply on both lanes.
        const __m128 out = limitLanes(envelope, k, y);
        left[i] = _mm_cvtss_f32(out);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
    }
    lowPass.storeLowPass(lowA, lowB);
    highPass.storeHighPass(high);
    lowPass.currentA = lowF;
    lowPass.currentB = lowQ;
    highPass.currentA = highF;
    highPass.currentB = highQ;
    double e[2];
    _mm_storeu_pd(e, envelope);
    limiters[0].envelope = e[0];
    limiters[1].envelope = e[1];
    declick.lastLeft = io[0];
    declick.lastRight = io[1];
}

void PtFlanger::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0 || length < 4) return;
    // The lines circle what enters them: a louder burst circles as a full-scale one does.
    // Playing, the wet path itself is limited (the lane mixer keeps the dry signal); else
    // only what is recorded, and the block passes as it came.
    const bool playing = active && frames <= kMaxPiece;
    if (playing) inputLimiter.run(left, right, left, right, frames);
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
    float* const line[2] = {lines[activePair][0].data, lines[activePair][1].data};
    for (int32_t i = 0; i < frames; ++i)
    {
        float io[2] = {left[i], right[i]};
        playSample(line, target, io);
        left[i] = io[0];
        right[i] = io[1];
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
