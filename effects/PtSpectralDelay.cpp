/*
 * Turns the knob values into per-band targets for 32 bands and moves the band state towards them
 * in steps. A control update settles the band count first, then the tuning, then the delay times,
 * and last works out the ramp steps, because each stage reads what the one before has written.
 * Delay times pass through two stages: a glide that advances once per update, and a ramp aimed at
 * the glide's present position. restart takes the same path, but after a pending restart it jumps
 * to the targets and clears the filter banks.
 */
#include "effects/PtSpectralDelay.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace
{
constexpr const char* kLayouts[] = {"Normal",   "Synced 1", "Synced 2",
                                    "Synced 3", "Narrow 1", "Narrow 2"};
constexpr const char* kResetModes[] = {"No Reset", "Reset"};
constexpr const char* kShapes[] = {"Regular",   "Inverse Mix", "Upward",      "Single Freq",
                                   "Center Up", "Center Down", "Narrow Down", "Narrow Up"};
constexpr const char* kHarmonics[] = {"Off", "2nd", "3rd"};
constexpr const char* kPanPatterns[] = {"Pan", "Pan 2", "Pan 3"};
constexpr float kBandSteps[] = {31.0f};

// The order is fixed by formatCustom, which knows "Bands" as index 5 and treats other indices as
// "Delay". Menu order matters too, since the code compares choices by number.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Delay", .defaultValue = 0.3f, .menu = kLayouts, .display = KvDisplay::Custom},
    {.name = "Diffusion",
     .defaultValue = 0.5f,
     .bipolar = true,
     .display = KvDisplay::Centred,
     .keepsChoice = true},
    {.name = "Input", .defaultValue = 0.5f, .menu = kResetModes},
    {.name = "Frequency", .defaultValue = 0.5f, .menu = kShapes},
    {.name = "Resonance", .defaultValue = 0.5f},
    {.name = "Bands",
     .defaultValue = 0.6f,
     .menu = kHarmonics,
     .steps = kBandSteps,
     .display = KvDisplay::Custom},
    {.name = "Pan", .defaultValue = 0.0f, .menu = kPanPatterns},
};
// Band tuning table: rows follow "Frequency", columns the position across the bands.
constexpr float kTuning[9][4] = {
    {0.01f, 0.1f, 0.2f, 0.3f},  {0.01f, 0.2f, 0.3f, 0.6f},  {0.1f, 0.15f, 0.35f, 0.6f},
    {0.15f, 0.25f, 0.4f, 0.6f}, {0.6f, 0.01f, 0.6f, 0.05f}, {0.55f, 0.35f, 0.2f, 0.11f},
    {0.5f, 0.3f, 0.2f, 0.01f},  {0.4f, 0.2f, 0.1f, 0.01f},  {0.1f, 0.5f, 0.1f, 0.01f},
};

// Values match the positions in kLayouts, so the two must be reordered together.
enum Layout
{
    normalLayout,
    synced1,
    synced2,
    synced3,
    narrow1,
    narrow2,
};

// Lines are sized for sixteen beats at the slowest tempo the host may set.
constexpr double kSlowestTempo = 45.0;
constexpr float kBeatsPerLine = 16.0f;
// Band times stay this far inside the line.
constexpr float kLineMargin = 64.0f;

// A NaN fails the comparison and comes out as 0, which keeps the float to integer casts on its
// results defined.
float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}
} // namespace

namespace
{
constexpr int kBands = PtSpectralDelay::kBands;
// Four floats or two doubles: the per-tick band updates work that many bands at once,
// lane by lane the scalar steps.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));
using L2 = int64_t __attribute__((vector_size(16)));
// Copies 16 bytes whatever T is, so the source needs no alignment but must hold four floats or two
// doubles from that point on.
template <class V, class T> void load(V& v, const T* at)
{
    std::memcpy(&v, at, sizeof v);
}
template <class V, class T> void store(T* at, const V& v)
{
    std::memcpy(at, &v, sizeof v);
}
} // namespace

// Works out the step and leaves current alone unless it lands. With factor 0.25, target 1 and
// current 0 the step becomes 0.25 and current stays 0.
void PtSpectralDelay::BandRamp::update(float factor)
{
    // step = factor x (target - current); a step inside +-1e-10 lands on the target.
    for (int j = 0; j < kBands; j += 4)
    {
        F4 t, c;
        load(t, target + j);
        load(c, current + j);
        F4 s = factor * (t - c);
        const I4 lands = (s < 1e-10f) & (s > -1e-10f);
        s = lands ? F4{} : s;
        c = lands ? t : c;
        store(step + j, s);
        store(current + j, c);
    }
}

void PtSpectralDelay::BandRamp::snap()
{
    std::copy(std::begin(target), std::end(target), std::begin(current));
    std::fill(std::begin(step), std::end(step), 0.0f);
}

// Both pieces give 0.9 at 0.5, so the curve has no jump. The top is 0.995, which keeps q = 1 -
// result at about 0.005 or more.
float PtSpectralDelay::mapResonance(float v)
{
    v = unit01(v);
    return v < 0.5f ? 1.8f * v : 0.19f * v + 0.80499995f;
}

// The order matters: the rate sets tuningScale and the initial values set the knobs,
// applyBandCount turns a knob into count, and retune needs all three.
PtSpectralDelay::PtSpectralDelay(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Spectrum", kParameters, context_)
{
    std::fill(std::begin(f), std::end(f), 0.5f);
    sampleRateChanged();
    applyInitialValues();
    applyBandCount();
    retune();
    enterEffectList();
}

void PtSpectralDelay::sampleRateChanged()
{
    if (context == nullptr) return;
    // At 48000 Hz this is 64000 samples a beat times 16, or 1024000 slots. Each slot takes two
    // floats, and the two extra slots leave room beyond the longest length. A line that is already
    // large enough is kept.
    const double longest = double(context->sampleRate) * 60.0 / kSlowestTempo * kBeatsPerLine;
    if (line.capacity < 2 * (int64_t(longest) + 2)) line.allocate(2 * (int64_t(longest) + 2));
    tempoChanged();
    // 2 to the power -6.643856 is 0.01, so multiplying by this once a sample leaves one hundredth
    // after 2.8 ms, about 134 samples at 48000 Hz. The 0.001 keeps the divisor above zero.
    limiterCoefficient =
        std::exp2(-6.643856 / (0.0028 * double(int32_t(context->sampleRateInt)) + 0.001));
    glideRate = context->controlTicksPerMs;
    fadeLength = 32.0f * context->rateFactor;
    const float a = KvOnePole::coefficientFor(KvOnePole::k200Hz, float(context->sampleRate));
    for (Smoother* s : {&bandsSmoother, &panSmoother, &resonanceSmoother, &inputSmoother})
        s->coefficient = a;
    declick.setSampleRate(context->sampleRate);
    inputLimiter.setSampleRate(context->sampleRate);
    tuningScale = 1.0f / context->rateFactor;
}

// May run on the audio thread: only the length in use and the write index change.
void PtSpectralDelay::tempoChanged()
{
    if (context == nullptr) return;
    // Capacity counts floats, so half of it is slots, and one slot is held back. An unallocated
    // line gives -1 here, which the max below turns into a length of 0.
    const auto capacity = float(line.capacity / 2 - 1);
    length =
        std::clamp(float(context->samplesPerBeatF) * kBeatsPerLine, 0.0f, std::max(capacity, 0.0f));
    // A faster tempo shortens the line and can leave the index past its end.
    if (float(writeIndex) >= length) writeIndex = 0;
}

void PtSpectralDelay::applyBandCount()
{
    // Gives 2 to 32 bands: the default 0.6 makes 18 + 2 = 20. The lower bound of 2 is what lets
    // shapeTuning use n - 1 and divide by n freely.
    const auto n = uint32_t(int32_t(30.0f * unit01(value(bands))) + 2);
    const int32_t harmonic = choice(bands);
    if (n == count && harmonic == lastHarmonic) return;
    lastHarmonic = harmonic;
    count = n;
    std::fill(std::begin(enable.target), std::end(enable.target), 0.0f);
    // "Off" gives step 1, "2nd" 2 and "3rd" 3. With 20 bands, "3rd" enables 0, 3, 6 and so on up
    // to 18, seven in all; the others fade out through the enable ramp.
    const uint32_t step = harmonic >= 0 ? uint32_t(harmonic) + 1 : 1;
    for (uint32_t j = 0; j < n; j += step)
        enable.target[j] = 1.0f;
    tunedShape = -1; // retune
}

void PtSpectralDelay::retune()
{
    const float position = unit01(value(frequency));
    const int32_t shape = choice(frequency);
    tuningPosition = position;
    tunedShape = shape;
    const uint32_t n = count;
    tableTuning(position, n);
    // Runs after the table because "Regular" keeps those values and "Inverse Mix" swaps them,
    // while the other shapes overwrite them.
    shapeTuning(shape, position, n);
    for (uint32_t j = n; j < kBands; ++j)
        tuning.target[j] = 0.0f;
    // Keeps the centre frequencies in hertz at other rates.
    if (tuningScale != 1.0f)
        for (uint32_t j = 0; j < n; ++j)
            tuning.target[j] = std::clamp(tuning.target[j] * tuningScale, 0.0f, 1.0f);
}

void PtSpectralDelay::tableTuning(float position, uint32_t n)
{
    // Position picks a pair of rows and x a pair of columns, blended bilinearly and halved. At
    // position 0.5, r is 3.75, so band 0 gets 0.5 x (0.15 x 0.25 + 0.6 x 0.75) = 0.24375. The caps
    // on i and k keep the i + 1 and k + 1 reads inside the table.
    const float r = position * 7.5f;
    const auto i = std::min(int32_t(r), 7);
    const float fr = r - float(i);
    float x = 0.0f;
    for (uint32_t j = 0; j < n; ++j)
    {
        const float c = x * 2.99f;
        const auto k = std::min(int32_t(c), 2);
        const float fc = c - float(k);
        tuning.target[j] =
            0.5f *
            (kTuning[i][k] * (1.0f - fc) * (1.0f - fr) + kTuning[i][k + 1] * fc * (1.0f - fr) +
             kTuning[i + 1][k] * (1.0f - fc) * fr + kTuning[i + 1][k + 1] * fc * fr);
        x += 1.0f / float(n);
    }
}

void PtSpectralDelay::shapeTuning(int32_t shape, float position, uint32_t n)
{
    float* t = tuning.target;
    const float F = position;
    // Lies between 0 and n - 1, so n - middle is at least 1 and can be divided by.
    const auto middle = uint32_t(float(n - 1) * F);
    switch (shape)
    {
    case 1: // "Inverse Mix"
        // Mirrors the odd bands of the lower half: with n = 20 it swaps 1 with 19, 3 with 17, up
        // to 9 with 11.
        if (n >= 4)
            for (uint32_t j = 1; j < n / 2; j += 2)
                std::swap(t[j], t[n - j]);
        break;
    case 2: // "Upward"
    {
        // e climbs almost linearly across the bands. F blends from its fourth power, which crowds
        // the bands low, at 0 to e itself at 1.
        float e = 0.005f;
        for (uint32_t j = 0; j < n; ++j)
        {
            const float e4 = e * e * e * e;
            t[j] = std::clamp(e4 + F * (e - e4), 0.01f, 0.85f);
            e += (0.095f * F + 0.66975f) / float(n);
        }
        break;
    }
    case 3: // "Single Freq"
        std::fill_n(t, n, F * 0.5f);
        break;
    case 4: // "Center Up"
    {
        // The peak is 0.8 squared = 0.64 at the middle band, falling to 0 at band 0. A middle of 0
        // is handled apart because the slope would be 0 / 0.
        for (uint32_t k = 0; k <= middle; ++k)
        {
            const float v = middle == 0 ? 0.8f : 0.8f - float(k) * 0.8f / float(middle);
            t[middle - k] = v * v;
        }
        // Above the middle, d stays positive: with n = 20 and middle 9 it ends at 0.6 / 11 before
        // squaring.
        float d = 0.6f;
        for (uint32_t j = middle + 1; j < n; ++j)
        {
            d -= 0.6f / float(n - middle);
            t[j] = d * d;
        }
        break;
    }
    case 5: // "Center Down"
        // Falls in a straight line from 0.84 at band 0 to 0.04 at the middle; the loop after it
        // rises again as a cube.
        for (uint32_t k = 0; k <= middle; ++k)
            t[middle - k] = middle == 0 ? 0.04f : 0.04f + float(k) * 0.8f / float(middle);
        for (uint32_t k = 1; middle + k < n; ++k)
        {
            const float v = float(k) * 0.8f / float(n - middle);
            t[middle + k] = v * v * v;
        }
        break;
    case 6: // "Narrow Down"
    {
        // Starts between 0.01 and 0.7225 and drops by just under 0.1 over the bands, so they stay
        // close together.
        float d = (0.75f * F + 0.1f) * (0.75f * F + 0.1f);
        for (uint32_t j = 0; j < n; ++j, d = std::max(d - 0.1f / float(n), 0.01f))
            t[j] = d;
        break;
    }
    case 7: // "Narrow Up"
    {
        float d = (0.65f * F + 0.01f) * (0.65f * F + 0.01f);
        for (uint32_t j = 0; j < n; ++j, d = std::min(d + 0.1f / float(n), 0.9f))
            t[j] = d;
        break;
    }
    default: // "Regular" keeps the table
        break;
    }
}

// Fills times with unclamped band delays in samples; setDelayTimes fits them to the line. The note
// lookups need a context.
void PtSpectralDelay::computeDelayTimes(const DelayInputs& in, double* times) const
{
    const double D = in.delay;
    const double S = in.diffusion;
    const double spb = in.samplesPerBeat;
    const double sr = in.rate;
    const int32_t layout = in.layout;
    const auto freq = [&](double midi)
    { return double(context->noteFrequency(float(midi) + 36.0f)); };
    const auto period = [&](double midi) { return sr / freq(midi); };
    if (layout == synced3)
    {
        // The span is 1 to 32 eighths of a beat: D = 0.3 gives 10, or 1.25 beats.
        const double span = spb * double(int32_t(31.5 * D + 1.0)) / 8.0;
        for (int i = 0; i < kBands; ++i)
        {
            const double e = double(i) / 32.0;
            // At S = 0.5 the bend is zero and the bands are evenly spaced. At S = 1 the curve is 1
            // - (1 - e)^3 and at S = 0 it is e^3, so band 16 sits at 0.875 or 0.125 of the span.
            const double w = S >= 0.5 ? (1.0 - std::pow(1.0 - e, 3.0) - e) * (2.0 * S - 1.0)
                                      : (e * e * e - e) * (1.0 - 2.0 * S);
            times[i] = span * (e + w);
        }
        return;
    }
    // The step before the tilt depends on the band only through the normal layout's four
    // note offsets: each is worked out once, as the band loop would.
    double incs[4];
    bool perOffset = false;
    switch (layout)
    {
    case synced1:
        incs[0] = spb * double(int32_t(7.5 * D + 1.0)) / 8.0;
        break;
    case synced2:
        incs[0] = spb * double(int32_t(15.5 * D + 1.0)) / 64.0;
        break;
    case narrow1:
        // The step is blended between two note periods, so a larger D means a shorter step and a
        // higher pitch.
        incs[0] = period(-12.0) + (period(60.0) - period(-12.0)) * D;
        break;
    case narrow2:
        incs[0] = period(36.0) + (period(96.0) - period(36.0)) * D;
        break;
    default:
    {
        // The cast keeps to whole notes: D = 0.3 gives notes 42, 45, 44 and 43 for the four groups
        // of bands.
        constexpr int kOffsets[4] = {24, 27, 26, 25};
        for (int k = 0; k < 4; ++k)
            incs[k] = sr / freq(double(int32_t(60.0 * D + double(kOffsets[k]))));
        perOffset = true;
        break;
    }
    }
    if (!perOffset) std::fill(incs + 1, incs + 4, incs[0]);
    times[0] = 0.0;
    for (int i = 0; i + 1 < kBands; ++i)
    {
        // The times are a running sum. S tilts the step along the bands: S = 1 stretches it to
        // 1.9375 times by the last one, S = 0 shrinks it to 0.0625. The floor of one sample keeps
        // the times rising.
        const double e = double(i) / 32.0;
        const double tilt = 1.0 + e * (2.0 * S - 1.0);
        const double inc = incs[i <= 8 ? 0 : i <= 16 ? 1 : i <= 24 ? 2 : 3];
        times[i + 1] = times[i] + std::max(inc * tilt, 1.0);
    }
    // After these swaps the times no longer rise with the band index.
    if (layout == narrow1)
        for (int j = 1; j <= 15; j += 2)
            std::swap(times[j], times[32 - j]);
}

void PtSpectralDelay::setDelayTimes(bool snap)
{
    const DelayInputs in{.delay = unit01(value(delay)),
                         .diffusion = unit01(value(diffusion)),
                         .samplesPerBeat = context->samplesPerBeatF,
                         .rate = context->sampleRate,
                         .layout = choice(delay)};
    // The times are recomputed only when an input differs. The cached ones are unclamped, so the
    // limit below can follow the line length on each call.
    if (!(in == timesFor))
    {
        computeDelayTimes(in, bandTimes);
        timesFor = in;
    }
    // Each band as KvGlide::stand or KvGlide::moveTo would take it there.
    const D2 limit = D2{} + double(std::max(length - kLineMargin, 0.0f));
    // The number of calls a glide takes, 100 ms of control ticks. At least 1, because the step
    // divides by it.
    const int32_t n = std::max(int32_t(glideRate * 100.0f), 1);
    DelayGlides& g = glides;
    for (int j = 0; j < kBands; j += 4)
    {
        D2 low, high;
        load(low, bandTimes + j);
        load(high, bandTimes + j + 2);
        // std::clamp(time, 0, limit), then to float.
        low = low < 0.0 ? D2{} : limit < low ? limit : low;
        high = high < 0.0 ? D2{} : limit < high ? limit : high;
        const F4 to = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        F4 target, step, current;
        I4 left;
        if (snap)
        {
            target = current = to;
            step = F4{};
            left = I4{};
        }
        else
        {
            load(target, g.target + j);
            load(step, g.step + j);
            load(current, g.current + j);
            load(left, g.stepsLeft + j);
            // A new target restarts the full count from wherever the band is now. From 100 to 200
            // with n = 10 the step is -10, and subtracting it takes current to 110 in this same
            // call.
            const I4 changed = to != target;
            target = changed ? to : target;
            left = changed ? I4{} + n : left;
            step = changed ? (current - target) / float(n) : step;
            const I4 moving = current != target;
            current = moving ? current - step : current;
            left = moving ? left - 1 : left;
            // The last step is replaced by the target itself, so rounding in the repeated steps
            // leaves no remainder.
            const I4 arrived = moving & (left <= 0);
            current = arrived ? target : current;
            step = arrived ? F4{} : step;
        }
        store(g.target + j, target);
        store(g.step + j, step);
        store(g.current + j, current);
        store(g.stepsLeft + j, left);
        // The ramp aims at where the glide is now, not at its end, so setDelayTimes must run
        // before the ramp steps are worked out.
        store(delayRamps.target + j, _mm_cvtps_pd(current));
        store(delayRamps.target + j + 2, _mm_cvtps_pd(_mm_movehl_ps(current, current)));
    }
}

void PtSpectralDelay::updateTargets()
{
    if (context == nullptr) return;
    applyBandCount();
    // Exact comparison works because retune stored these same expressions. applyBandCount sets
    // tunedShape to -1 to force a mismatch, so it has to come first.
    if (unit01(value(frequency)) != tuningPosition || choice(frequency) != tunedShape) retune();
    setDelayTimes(false);
    // KvLinearRamp::update for each band.
    const D2 rampFactor = D2{} + double(context->controlFactor);
    for (int j = 0; j < kBands; j += 2)
    {
        D2 t, c;
        load(t, delayRamps.target + j);
        load(c, delayRamps.current + j);
        D2 step = rampFactor * (t - c);
        const L2 lands = (step > -KvLinearRamp::kSnap) & (step < KvLinearRamp::kSnap);
        step = lands ? D2{} : step;
        c = lands ? t : c;
        store(delayRamps.step + j, step);
        store(delayRamps.current + j, c);
    }
    const float factor = context->controlFactor;
    tuning.update(factor);
    enable.update(factor);
}

int32_t PtSpectralDelay::restart()
{
    if (context == nullptr) return 1;
    applyBandCount();
    retune();
    // True after the unit was switched off; the delay glides then jump instead of moving over 100
    // ms.
    const bool snap = restartPending;
    if (choice(input) == 1)
    {
        gateCounter = 0;
        if (!restartPending) declick.start();
    }
    else
    {
        // Band times are held at least 64 samples below this length when the line is longer than
        // that, so the counter starts beyond them.
        gateCounter = int32_t(length);
    }
    std::copy(std::begin(tuning.current), std::end(tuning.current), std::begin(f));
    setDelayTimes(snap);
    if (restartPending)
    {
        banks[0] = Bank{};
        banks[1] = Bank{};
        // Relies on setDelayTimes having just written the snapped times into target.
        std::copy(std::begin(delayRamps.target), std::end(delayRamps.target),
                  std::begin(delayRamps.current));
        std::fill(std::begin(delayRamps.step), std::end(delayRamps.step), 0.0);
        tuning.snap();
        enable.snap();
        // Copied again because the snap has moved tuning.current since the first copy.
        std::copy(std::begin(tuning.current), std::end(tuning.current), std::begin(f));
        bandsSmoother.state = unit01(value(bands));
        panSmoother.state = unit01(value(pan));
        resonanceSmoother.state = mapResonance(value(resonance));
        inputSmoother.state = unit01(value(input));
        q = 1.0f - resonanceSmoother.state;
        inputLimiter.reset();
        restartPending = false;
    }
    return 1;
}

// All of it: a slower tempo reaches further, and the audio thread must meet no fresh page.
void PtSpectralDelay::makeResident()
{
    line.populate(line.capacity);
}

// Switching off only marks the restart; the state is cleared by the next call to restart.
void PtSpectralDelay::setActive(bool on)
{
    active = on;
    if (!on) restartPending = true;
}

int64_t PtSpectralDelay::reservedBytes() const
{
    return line.capacity * int64_t(sizeof(float));
}

void PtSpectralDelay::formatCustom(int32_t index, int32_t option, float v, char* out,
                                   std::size_t size)
{
    // At v = 0.42 the product is 12.6, so the text shows 15 while applyBandCount makes 14.
    if (index == 5)
    {
        // The display rounds; the band count itself truncates.
        std::snprintf(out, size, "%lld", static_cast<long long>(kvTruncate(30.0f * v + 0.5f)) + 2);
        return;
    }
    // Table index = MIDI note + 36.
    const KvSystemInfo& host = *context;
    // Options 1 to 3 show the same truncated multiplier that computeDelayTimes uses: v = 0.3 gives
    // 3, 5 and 10. Another option number leaves out untouched.
    switch (option)
    {
    case 0:
        std::snprintf(out, size, "%3.2f Hz",
                      double(host.noteFrequency(float(kvTruncate(60.0f * v + 25.0f)) + 36.0f)));
        break;
    case 1:
        std::snprintf(out, size, "%d", int(kvTruncate(7.5f * v + 1.0f)));
        break;
    case 2:
        std::snprintf(out, size, "%d", int(kvTruncate(15.5f * v + 1.0f)));
        break;
    case 3:
        std::snprintf(out, size, "%d", int(kvTruncate(31.5f * v + 1.0f)));
        break;
    case 4:
        std::snprintf(out, size, "%3.2f Hz", double(host.noteFrequency(72.0f * v + 24.0f)));
        break;
    case 5:
        std::snprintf(out, size, "%3.2f Hz",
                      double(host.noteFrequency(float(kvTruncate(60.0f * v + 36.0f)) + 36.0f)));
        break;
    default:
        break;
    }
}
