#include "effects/PtDelay.h"

#include "core/effect/KvBalance.h"
#include "core/effect/KvDelayLine.h"
#include "core/effect/KvFollowStep.h"
#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSyncRows.h"
#include "core/effect/KvSystemInfo.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace
{
constexpr const char* kTimeModes[] = {"Sync Plain", "Sync All", "Sync 16", "Milliseconds"};
constexpr const char* kRoutings[] = {"Input", "Feedback", "Cross", "Ping Pong"};
constexpr const char* kFilters[] = {"Lowpass", "Highpass", "Comb"};
constexpr int32_t kFilterTypes[] = {2, 0, 3};
constexpr float kTimeSteps[] = {8.0f, 18.0f, 16.0f, 0.0f};

// "Wet" keeps its value at 0 until the lane sends one.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Delay Left",
     .defaultValue = 0.75f,
     .menu = kTimeModes,
     .steps = kTimeSteps,
     .display = KvDisplay::Custom},
    {.name = "Delay Right",
     .defaultValue = 0.75f,
     .menu = kTimeModes,
     .steps = kTimeSteps,
     .display = KvDisplay::Custom},
    {.name = "Feedback", .defaultValue = 0.5f},
    {.name = "Pitch", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Centred},
    {.name = "Pan", .defaultValue = 0.5f, .bipolar = true, .menu = kRoutings},
    {.name = "Cutoff", .defaultValue = 0.75f, .menu = kFilters},
    {.name = "Resonance", .defaultValue = 0.15f},
    {.name = "Wet", .defaultValue = 0.5f, .display = KvDisplay::None, .initial = false},
};

// Sixteenths from short to long; the names are made here, not taken from the note values.
constexpr auto kSync16Rows = []
{
    constexpr const char* names[] = {"1/16",  "2/16",  "3/16",  "4/16",  "5/16",  "6/16",
                                     "7/16",  "8/16",  "9/16",  "10/16", "11/16", "12/16",
                                     "13/16", "14/16", "15/16", "16/16"};
    std::array<KvNoteValueRow, 16> rows{};
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = kvNoteRow(double(k + 1) * 4.0 * kNoteValues[5].wholeNotes, names[k]);
    return rows;
}();
constexpr const KvNoteValueList& delaySyncPlainRows = kvSyncStraightList;
constexpr const KvNoteValueList& delaySyncAllRows = kvSyncAllList;
constexpr KvNoteValueList delaySync16Rows = kvNoteList(kSync16Rows);

const KvNoteValueList* syncList(int32_t mode)
{
    switch (mode)
    {
    case 0:
        return &delaySyncPlainRows;
    case 1:
        return &delaySyncAllRows;
    case 2:
        return &delaySync16Rows;
    default:
        return nullptr;
    }
}
} // namespace

PtDelay::PtDelay(int32_t kind_, KvSystemInfo* context_, void* userData_)
    : KvTableEffect(kind_, "Delay", kParameters, context_, userData_), filter(context_)
{
    for (KvLinearRamp* r :
         {&restartFade, &inputGate, &filterFade, &timeFades[0], &timeFades[1], &feedback})
        r->host = context;
    sampleRateChanged();
    applyInitialValues();
    headWindow.setShape(0);
    enterEffectList();
    inputGate.target = 0.0;
    tail.idle = true;
}

void PtDelay::setParameter(uint32_t index, float value)
{
    KvTableEffect::setParameter(
        index, index == Parameter::feedback || index == Parameter::cutoff ? value * 0.98f : value);
}

int32_t PtDelay::getOption(int32_t index)
{
    const int32_t c = KvTableEffect::getOption(index);
    return index == Parameter::cutoff ? kFilterTypes[c] : c;
}

int32_t PtDelay::window() const
{
    return kvTruncate(1024.0f * context->rateFactor);
}

int32_t PtDelay::delayTimeSamples(int32_t mode, float v, int32_t* rowUsed) const
{
    const int32_t w = window();
    if (const KvNoteValueList* list = syncList(mode))
    {
        const double samplesPerBeat = context->samplesPerBeat;
        int32_t i = int32_t(list->pick(v));
        int32_t length = kvTruncate(list->row(uint32_t(i)).beats * samplesPerBeat);
        // Too short for the head window: step towards row 1, never past it.
        while (length < w + 4 && i > 1)
        {
            --i;
            length = kvTruncate(list->row(uint32_t(i)).beats * samplesPerBeat);
        }
        if (rowUsed != nullptr) *rowUsed = i;
        return length;
    }
    if (rowUsed != nullptr) *rowUsed = -1;
    if (mode == 3)
        return kvTruncate((1.0f - v) * (context->samplesPerBeatF + 4.0f - float(w)) +
                          2.0f * float(w));
    return 0;
}

void PtDelay::formatCustom(int32_t, int32_t option, float v, char* out, std::size_t size)
{
    if (const KvNoteValueList* list = syncList(option))
    {
        int32_t row = 0;
        delayTimeSamples(option, v, &row);
        kvCopyText(list->row(uint32_t(row)).name, out, size);
    }
    else if (option == 3)
    {
        const float w = float(window());
        const int32_t samples =
            kvTruncate((1.0f - v) * (4.0f - w + context->samplesPerBeatF) + (w + 4.0f));
        const int32_t ms = kvTruncate(float(samples) * 1000.0f / context->sampleRate);
        kvFormatMilliseconds(double(ms < 0 ? 0 : ms), out, size);
    }
    else
        kvCopyText(".", out, size);
}

// ---------------------------------------------------------------------------------------
// Sound

namespace
{
// Lines that once took a NaN or Inf would replay it for as long as the feedback lasts.
float finiteOrZero(float v)
{
    return std::fabs(v) <= 3.0e38f ? v : 0.0f;
}
// Values far outside their range (never sent by the lane) stay at its ends; NaN is 0.
float unit(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}
} // namespace

void PtDelay::sampleRateChanged()
{
    const float sr = context->sampleRate;
    smoothing = KvOnePole::coefficientFor(KvOnePole::k200Hz, sr);
    const double k =
        std::exp2(-6.643856 / (0.005 * double(int32_t(context->sampleRateInt)) + 0.001));
    for (Limiter& l : limiters)
        l.rise = l.fall = k;
    writeFadeStep = 200.0f / sr;
    inputLimiter.setSampleRate(sr);
    filter.sampleRateChanged();
    windowSamples = window();
    windowSpan = 2 * windowSamples;
    filterInUse = -1;
    headWindow.setRange(windowSpan);
    phases[0] = double(windowSamples);
    phases[1] = 0.0;
    // Eight beats at the slowest tempo, so a tempo change never has to allocate.
    const auto wanted = int64_t(8.0 * double(sr) * 60.0 / kSlowestTempo) + 2;
    for (KvFloatBuffer& line : lines)
        line.resize(wanted);
    length = 0;
    tempoChanged();
}

// All of each line, so neither a slower tempo nor the first pass faults on the audio thread.
void PtDelay::makeResident()
{
    for (KvFloatBuffer& line : lines)
        line.populate(line.capacity);
}

void PtDelay::tempoChanged()
{
    const int64_t capacity = std::min(lines[0].capacity, lines[1].capacity);
    const auto wanted = int64_t(8.0f * context->samplesPerBeatF);
    const auto newLength =
        int32_t(std::clamp<int64_t>(wanted, 2, std::max<int64_t>(2, capacity - 1)));
    if (capacity < 3)
    {
        length = 0;
        return;
    }
    // What a growing line uncovers starts silent.
    if (newLength > length)
        for (KvFloatBuffer& line : lines)
            std::memset(line.data + length, 0, std::size_t(newLength + 1 - length) * sizeof(float));
    length = newLength;
    if (writeIndex >= uint32_t(length)) writeIndex = 0;
}

void PtDelay::setActive(bool on)
{
    if (on)
    {
        active = true;
        inputGate.target = 1.0;
        return;
    }
    if (active) tail.wake();
    inputGate.target = 0.0;
    active = false;
}

int32_t PtDelay::restart()
{
    if (!tail.idle)
    {
        // The tail is still sounding: the new zone takes over the running echoes.
        blockFill = 0;
        updateTimes();
        return 1;
    }
    const float w = float(windowSamples);
    for (int c = 0; c < 2; ++c)
    {
        lineDelays[c] = float(std::min(delayTimeSamples(choice(Parameter::delayLeft + c),
                                                        value(Parameter::delayLeft + uint32_t(c))),
                                       1 << 30)) +
                        w;
        timeFades[c].target = timeFades[c].current = 1.0;
        timeFades[c].step = 0.0;
    }
    feedback.target = feedback.current = unit(value(Parameter::feedback));
    feedback.step = 0.0;
    phases[0] = w;
    phases[1] = 0.0;
    filterFade.target = filterFade.current = 1.0;
    filterFade.step = 0.0;
    requestedFilter = kFilterTypes[choice(Parameter::cutoff)];
    filter.setFilter(requestedFilter, value(Parameter::cutoff), value(Parameter::resonance));
    filterGlide.standAt(requestedFilter, value(Parameter::cutoff), value(Parameter::resonance));
    filterInUse = requestedFilter;
    restartFade.target = restartFade.current = restartFade.step = 0.0;
    inputLimiter.reset();
    computePitchRate();
    return 1;
}

void PtDelay::computePitchRate()
{
    const double v = value(Parameter::pitch);
    double a = v <= 0.5 ? 4.0 * (v - 0.5) * (v - 0.5) * (v - 0.5)
                        : (2.0 * v - 1.0) * (2.0 * v - 1.0) * (2.0 * v - 1.0);
    // Without a shift the heads drift back to the centre.
    if (a == 0.0 && std::fabs(phases[0] - double(windowSamples)) > 0.99)
        a = (double(windowSamples) - phases[0]) / double(windowSpan);
    pitchRate = std::isfinite(a) ? std::clamp(a, -0.5, 1.0) : 0.0;
}

void PtDelay::updateTime(int c)
{
    // Far-out "Milliseconds" values give delays near the int range; the reads wrap anyway.
    const auto wanted = int32_t(
        std::min<int64_t>(int64_t(delayTimeSamples(choice(Parameter::delayLeft + c),
                                                   value(Parameter::delayLeft + uint32_t(c)))) +
                              windowSamples,
                          1 << 30));
    KvLinearRamp& fade = timeFades[c];
    if (float(wanted) != lineDelays[c])
    {
        // Mute, jump, fade in: no pitch glide.
        if (fade.current <= 0.001)
        {
            lineDelays[c] = float(wanted);
            fade.target = 1.0;
        }
        else
            fade.target = 0.0;
    }
    fade.update();
}

void PtDelay::updateFilter()
{
    requestedFilter = kFilterTypes[choice(Parameter::cutoff)];
    const float cutoff = value(Parameter::cutoff), resonance = value(Parameter::resonance);
    if (requestedFilter != filterInUse)
    {
        if (filterFade.current == 0.0)
        {
            filter.setFilter(requestedFilter, cutoff, resonance);
            filterGlide.standAt(requestedFilter, cutoff, resonance);
            filterInUse = requestedFilter;
            filterFade.target = 1.0;
        }
        else
            filterFade.target = 0.0;
    }
    if (filterInUse >= 0) filterGlide.tick(filterInUse, cutoff, resonance, kGrid);
    filterFade.update();
}

void PtDelay::updateTimes()
{
    if (const int32_t r = choice(Parameter::pan); r != routing)
    {
        routing = r;
        writeFade = 0.0f;
    }
    updateTime(0);
    updateTime(1);
    const auto longest = int32_t(2.0f * std::max({22000.0f, lineDelays[0], lineDelays[1]}));
    if (longest != tail.threshold)
    {
        tail.threshold = longest;
        tail.quietCount = 0;
    }
    feedback.setTarget(unit(value(Parameter::feedback)));
    restartFade.setTarget(1.0);
    updateFilter();
    inputGate.setTarget(active ? 1.0 : 0.0);
    computePitchRate();
}

namespace
{
// No sample above the ceiling in magnitude (NaN is not above it, as the limiter counts it).
bool withinCeiling(const float* left, const float* right, int32_t count, float ceiling)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 c = _mm_set1_ps(ceiling);
    __m128 above = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        above = _mm_or_ps(
            above, _mm_or_ps(_mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(left + i), magnitude), c),
                             _mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(right + i), magnitude), c)));
    bool over = _mm_movemask_ps(above) != 0;
    for (; i < count; ++i)
        over = over || std::fabs(left[i]) > ceiling || std::fabs(right[i]) > ceiling;
    return !over;
}
} // namespace

void PtDelay::takeInput(const float* left, const float* right, int32_t count)
{
    if (count <= 0) return;
    float* l = &input[0][blockFill];
    float* r = &input[1][blockFill];
    // The echoes repeat what enters the line: a louder burst echoes as a full-scale one
    // does. The dry signal passes as it came.
    if (inputLimiter.atRest() && withinCeiling(left, right, count, inputLimiter.ceiling))
    {
        // Frames within the ceiling pass a limiter at rest as they came.
        std::memcpy(l, left, std::size_t(count) * sizeof(float));
        std::memcpy(r, right, std::size_t(count) * sizeof(float));
    }
    else
        inputLimiter.run(left, right, l, r, count);
    if (filterInUse >= 0) filterGlide.run(l, r, count);
    if (filterFade.current != 1.0 || filterFade.step != 0.0)
        for (int32_t i = 0; i < count; ++i)
        {
            const auto g = float(filterFade.next());
            l[i] *= g;
            r[i] *= g;
        }
}

namespace
{
// Rare: only after a tempo change shortened the line under a longer delay.
[[gnu::noinline]] double wrapPosition(double p, double len)
{
    p = std::fmod(p, len);
    if (p < 0.0) p += len;
    return p < len ? p : 0.0;
}
} // namespace

namespace
{
// Two interpolated line reads in the lanes of one register: the left line at baseL + phase
// and the right line at baseR + phase, with readHead's arithmetic lane by lane, each
// position wrapped into the line first.
inline __m128 readHeads(const float* lineL, const float* lineR, __m128d base, double phase,
                        int32_t length)
{
    const double len = double(length);
    const __m128d lens = _mm_set1_pd(len), zero = _mm_setzero_pd();
    __m128d p = _mm_add_pd(base, _mm_set1_pd(phase));
    const __m128d negative = _mm_cmplt_pd(p, zero);
    p = _mm_or_pd(_mm_andnot_pd(negative, p), _mm_and_pd(negative, _mm_add_pd(p, lens)));
    if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(p, zero), _mm_cmpnlt_pd(p, lens))) != 0)
    {
        double q[2];
        _mm_storeu_pd(q, p);
        for (double& v : q)
            if (!(v >= 0.0 && v < len)) v = wrapPosition(v, len);
        p = _mm_loadu_pd(q);
    }
    return kvdelay::readPair(lineL, lineR, p, length);
}
} // namespace

namespace
{
// KvRamp::weight for both heads, inlined and in vector lanes: (weight 1, weight 2). from
// and inverse hold the ramp's rangeFrom and inverse in both lanes.
inline __m128 windowWeights(__m128d index, __m128d from, __m128d inverse, const float* t)
{
    index = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(index, from), inverse), _mm_set1_pd(255.0));
    // maxpd answers its second operand for NaN, as the scalar "!(index > 0)" did.
    index = _mm_min_pd(_mm_max_pd(index, _mm_setzero_pd()), _mm_set1_pd(255.0));
    const __m128i i = _mm_cvttpd_epi32(index);
    const __m128 frac = _mm_cvtpd_ps(_mm_sub_pd(index, _mm_cvtepi32_pd(i)));
    const int32_t i1 = _mm_cvtsi128_si32(i);
    const int32_t i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
    const __m128 a = _mm_unpacklo_ps(_mm_load_ss(t + i1), _mm_load_ss(t + i2));
    const __m128 b = _mm_unpacklo_ps(_mm_load_ss(t + i1 + 1), _mm_load_ss(t + i2 + 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac));
}
} // namespace

inline __m128 PtDelay::headWeights(__m128d index) const
{
    return windowWeights(index, _mm_set1_pd(double(headWindow.rangeFrom)),
                         _mm_set1_pd(headWindow.inverse), headWindow.table);
}

namespace
{
void advanceHead(double& phase, double rate, double span)
{
    phase += rate;
    if (phase >= span)
        phase -= span;
    else if (phase < 0.0)
        phase += span;
}

// Four floats in the lanes of one register, with float's arithmetic lane by lane, so one
// text of an equation serves single samples and four at once.
struct Lanes
{
    __m128 v;
    Lanes(__m128 x) : v(x) {}
    Lanes(float x) : v(_mm_set1_ps(x)) {}
};
inline Lanes operator+(Lanes a, Lanes b)
{
    return _mm_add_ps(a.v, b.v);
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return _mm_sub_ps(a.v, b.v);
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return _mm_mul_ps(a.v, b.v);
}
template <class T> T loadLanes(const float* p);
template <> inline float loadLanes<float>(const float* p)
{
    return *p;
}
template <> inline Lanes loadLanes<Lanes>(const float* p)
{
    return _mm_loadu_ps(p);
}
inline void storeLanes(float* p, float x)
{
    *p = x;
}
inline void storeLanes(float* p, Lanes x)
{
    _mm_storeu_ps(p, x.v);
}
inline Lanes finiteOrZero(Lanes v)
{
    const __m128 magnitude = _mm_and_ps(v.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_and_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(3.0e38f)), v.v);
}

// The four ways input and feedback enter the lines; gL and gR are p's balance gains.
template <int Routing, class T>
inline void route(T xL, T xR, T fL, T fR, T p, T gL, T gR, T& outL, T& outR)
{
    if constexpr (Routing == 0)
    {
        outL = fL + gL * xL;
        outR = fR + gR * xR;
    }
    else if constexpr (Routing == 1)
    {
        outL = xL + gL * fL;
        outR = xR + gR * fR;
    }
    else if constexpr (Routing == 2)
    {
        outL = xL + gL * fR + (1.0f - gL) * fL;
        outR = xR + gR * fL + (1.0f - gR) * fR;
    }
    else
    {
        outL = (xL + fL) * (1.0f - p) + ((xL + xR) * 0.5f + fR) * p;
        outR = (xR + fR) * (1.0f - p) + fL * p;
    }
}

// A ramp's value and step held in registers through a grid segment; a ramp that stands
// (step 0, the usual case outside fades) is a constant.
template <bool Standing> struct RampCursor
{
    explicit RampCursor(KvLinearRamp& r) : ramp(r), current(r.current), step(r.step) {}
    ~RampCursor() { ramp.current = current; }
    RampCursor(const RampCursor&) = delete;
    RampCursor& operator=(const RampCursor&) = delete;
    double next()
    {
        if constexpr (Standing)
            return current;
        else
            return current += step;
    }

    KvLinearRamp& ramp;
    double current, step;
};
} // namespace

// The heads of a segment whose reads lie inside the lines, below their last cell and clear
// of the cells the segment writes: the reads do not wait for the writes, so they run
// first, sample after sample, with nothing between them. Per sample the same arithmetic as
// readHeads and kvdelay::readPair, both heads and channels in the four lanes of one
// register (left 1, right 1, left 2, right 2); the cell after a is a + 1, so each pair of
// cells is one load.
void PtDelay::readClear(__m128* raws, int32_t n, double& phase0, double& phase1) const
{
    // Everything in locals: the stores to raws may alias any member.
    double ph0 = phase0, ph1 = phase1;
    const __m128d from = _mm_set1_pd(double(headWindow.rangeFrom));
    const __m128d inverse = _mm_set1_pd(headWindow.inverse);
    const float* const table = headWindow.table;
    const float* const lineL = lines[0].data;
    const float* const lineR = lines[1].data;
    const __m128 delays = _mm_setr_ps(lineDelays[0], lineDelays[1], 0.0f, 0.0f);
    const double rate = pitchRate;
    const double span = double(windowSpan);
    const uint32_t first = writeIndex;
    for (int32_t i = 0; i < n; ++i)
    {
        const __m128 base = _mm_sub_ps(_mm_set1_ps(float(first + uint32_t(i))), delays);
        const __m128d baseD = _mm_cvtps_pd(base);
        const __m128 weights = windowWeights(_mm_set_pd(ph1, ph0), from, inverse, table);
        const __m128d p0 = _mm_add_pd(baseD, _mm_set1_pd(ph0));
        const __m128d p1 = _mm_add_pd(baseD, _mm_set1_pd(ph1));
        const __m128i k0 = _mm_cvttpd_epi32(p0);
        const __m128i k1 = _mm_cvttpd_epi32(p1);
        const __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(p0, _mm_cvtepi32_pd(k0))),
                                          _mm_cvtpd_ps(_mm_sub_pd(p1, _mm_cvtepi32_pd(k1))));
        const auto cells = [](const float* line, int32_t k)
        { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + k))); };
        const __m128 l0 = cells(lineL, _mm_cvtsi128_si32(k0));
        const __m128 r0 = cells(lineR, _mm_cvtsi128_si32(_mm_shuffle_epi32(k0, 1)));
        const __m128 l1 = cells(lineL, _mm_cvtsi128_si32(k1));
        const __m128 r1 = cells(lineR, _mm_cvtsi128_si32(_mm_shuffle_epi32(k1, 1)));
        const __m128 u0 = _mm_unpacklo_ps(l0, r0); // (a left 1, a right 1, b left 1, b right 1)
        const __m128 u1 = _mm_unpacklo_ps(l1, r1);
        const __m128 heads =
            kvdelay::interpolate(_mm_movelh_ps(u0, u1), _mm_movehl_ps(u1, u0), frac);
        const __m128 products =
            _mm_mul_ps(_mm_shuffle_ps(weights, weights, _MM_SHUFFLE(1, 1, 0, 0)), heads);
        raws[i] = _mm_add_ps(products, _mm_movehl_ps(products, products));
        if (i + 1 < n)
        {
            advanceHead(ph0, rate, span);
            advanceHead(ph1, rate, span);
        }
    }
    phase0 = ph0;
    phase1 = ph1;
}

// Samples up to the end of the current grid block. The last sample's head advance is
// left to the caller: it takes the pitch rate of the grid update that may follow.
template <int Routing, bool Standing, bool Clear>
void PtDelay::playSegment(float* left, float* right, int32_t n, const Targets& t)
{
    if constexpr (Clear)
        if (writeFade >= 1.0f)
        {
            playClear<Routing, Standing>(left, right, n, t);
            return;
        }
    float* const lineL = lines[0].data;
    float* const lineR = lines[1].data;
    const __m128 delays = _mm_setr_ps(lineDelays[0], lineDelays[1], 0.0f, 0.0f);
    const int32_t len = length;
    // The heads' phases stay in registers through the segment.
    double ph0 = phases[0], ph1 = phases[1];
    const double rate = pitchRate;
    const float* inL = &input[0][blockFill];
    const float* inR = &input[1][blockFill];
    const double span = double(windowSpan);
    RampCursor<Standing> fbRamp(feedback), fadeRRamp(timeFades[1]), fadeLRamp(timeFades[0]),
        startRamp(restartFade), gateRamp(inputGate);
    float p = pan, w = wet, fade = writeFade, heldL = held[0], heldR = held[1];
    double sumL = sums[0], sumR = sums[1];
    uint32_t write = writeIndex;
    __m128d envelope = _mm_set_pd(limiters[1].envelope, limiters[0].envelope);
    const __m128d k = _mm_set_pd(limiters[1].rise, limiters[0].rise);
    const __m128d one = _mm_set1_pd(1.0), huge = _mm_set1_pd(1.0e30);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    __m128 raws[kGrid];
    if constexpr (Clear) readClear(raws, n, ph0, ph1);
    for (int32_t i = 0; i < n; ++i)
    {
        // Both channels in vector lanes: (left, right).
        __m128 raw;
        if constexpr (Clear)
            raw = raws[i];
        else
        {
            const __m128 base = _mm_sub_ps(_mm_set1_ps(float(write)), delays);
            const __m128d baseD = _mm_cvtps_pd(base);
            const __m128 weights = headWeights(_mm_set_pd(ph1, ph0));
            const __m128 w1 = _mm_shuffle_ps(weights, weights, 0x00);
            const __m128 w2 = _mm_shuffle_ps(weights, weights, 0x55);
            raw = _mm_add_ps(_mm_mul_ps(w1, readHeads(lineL, lineR, baseD, ph0, len)),
                             _mm_mul_ps(w2, readHeads(lineL, lineR, baseD, ph1, len)));
        }
        // Limiter::apply on both channels in vector lanes; dividing by 1 leaves a sample
        // as it is.
        const __m128d y = _mm_cvtps_pd(raw);
        const __m128d a = _mm_and_pd(y, magnitude);
        envelope = followStep(envelope, a, k);
        // A branch keeps the reset of a runaway envelope off its recursion's critical path.
        if (const __m128d sane = _mm_cmplt_pd(envelope, huge); _mm_movemask_pd(sane) != 3)
            envelope = _mm_and_pd(envelope, sane);
        // Below 1 the division would leave y as it is; skip the divider, which otherwise
        // sets the pace of this loop.
        const __m128 limited = _mm_movemask_pd(_mm_cmpgt_pd(envelope, one)) == 0
                                   ? _mm_cvtpd_ps(y)
                                   : _mm_cvtpd_ps(_mm_div_pd(y, _mm_max_pd(envelope, one)));
        const float yL = _mm_cvtss_f32(limited);
        const float yR = _mm_cvtss_f32(_mm_shuffle_ps(limited, limited, 1));

        const auto fb = float(fbRamp.next());
        const auto fadeR = float(fadeRRamp.next());
        const auto fadeL = float(fadeLRamp.next());
        const auto start = float(startRamp.next());
        const auto gate = float(gateRamp.next());
        const float xL = inL[i] * start * gate;
        const float xR = inR[i] * start * gate;
        if constexpr (!Standing) p = KvOnePole::step(p, t.pan, smoothing);
        float outL, outR;
        route<Routing>(xL, xR, fb * fadeL * yL, fb * fadeR * yR, p, kvbalance::left(p),
                       kvbalance::right(p), outL, outR);
        if (fade < 1.0f)
        {
            outL = heldL + (outL - heldL) * fade;
            outR = heldR + (outR - heldR) * fade;
            fade += writeFadeStep;
        }
        else
        {
            heldL = outL;
            heldR = outR;
        }
        lineL[write] = finiteOrZero(outL);
        lineR[write] = finiteOrZero(outR);

        if constexpr (!Standing) w = KvOnePole::step(w, t.wet, smoothing);
        const float g = w * start;
        const float addL = g * yL * fadeL;
        const float addR = g * yR * fadeR;
        left[i] += addL;
        right[i] += addR;
        sumL += std::fabs(addL);
        sumR += std::fabs(addR);

        if (++write >= uint32_t(length)) write = 0;
        if (!Clear && i + 1 < n)
        {
            advanceHead(ph0, rate, span);
            advanceHead(ph1, rate, span);
        }
    }
    double e[2];
    _mm_storeu_pd(e, envelope);
    limiters[0].envelope = e[0];
    limiters[1].envelope = e[1];
    phases[0] = ph0;
    phases[1] = ph1;
    pan = p;
    wet = w;
    writeFade = fade;
    held[0] = heldL;
    held[1] = heldR;
    writeIndex = write;
    blockFill += n;
    sums[0] = sumL;
    sums[1] = sumR;
}

// A readsClear segment without a write fade in stages: the heads (readClear), then the
// limiter's recursion alone, then the ramps and smoothers (moving only), then four samples
// at a time what enters the lines and the output, then the idle sums in order. Each value
// takes the arithmetic of playSegment's loop; only the order between independent values
// changes.
template <int Routing, bool Standing>
void PtDelay::playClear(float* left, float* right, int32_t n, const Targets& t)
{
    float yL[kGrid], yR[kGrid];
    {
        __m128 raws[kGrid];
        double ph0 = phases[0], ph1 = phases[1];
        readClear(raws, n, ph0, ph1);
        phases[0] = ph0;
        phases[1] = ph1;
        __m128d envelope = _mm_set_pd(limiters[1].envelope, limiters[0].envelope);
        const __m128d k = _mm_set_pd(limiters[1].rise, limiters[0].rise);
        const __m128d one = _mm_set1_pd(1.0), huge = _mm_set1_pd(1.0e30);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
        for (int32_t i = 0; i < n; ++i)
        {
            const __m128d y = _mm_cvtps_pd(raws[i]);
            envelope = followStep(envelope, _mm_and_pd(y, magnitude), k);
            if (const __m128d sane = _mm_cmplt_pd(envelope, huge); _mm_movemask_pd(sane) != 3)
                envelope = _mm_and_pd(envelope, sane);
            const __m128 limited = _mm_movemask_pd(_mm_cmpgt_pd(envelope, one)) == 0
                                       ? _mm_cvtpd_ps(y)
                                       : _mm_cvtpd_ps(_mm_div_pd(y, _mm_max_pd(envelope, one)));
            yL[i] = _mm_cvtss_f32(limited);
            yR[i] = _mm_cvtss_f32(_mm_shuffle_ps(limited, limited, 1));
        }
        double e[2];
        _mm_storeu_pd(e, envelope);
        limiters[0].envelope = e[0];
        limiters[1].envelope = e[1];
    }
    // Per-sample ramps and smoothers while they move; constants while they stand.
    struct Row
    {
        float fb[kGrid], fadeL[kGrid], fadeR[kGrid], start[kGrid], gate[kGrid], pan[kGrid],
            gainL[kGrid], gainR[kGrid], wet[kGrid];
    };
    Row row;
    RampCursor<Standing> fbRamp(feedback), fadeRRamp(timeFades[1]), fadeLRamp(timeFades[0]),
        startRamp(restartFade), gateRamp(inputGate);
    float p = pan, w = wet;
    // Moving, each on its own: one whose step gives back its own bits stays there for
    // good, a constant like a standing one (usually all but the one that moves).
    bool fbMoves = false, fadeRMoves = false, fadeLMoves = false, startMoves = false,
         gateMoves = false, panMoves = false, wetMoves = false;
    if constexpr (!Standing)
    {
        const auto same = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        for (auto [values, ramp, moves] :
             {std::tuple{row.fb, &fbRamp, &fbMoves}, std::tuple{row.fadeR, &fadeRRamp, &fadeRMoves},
              std::tuple{row.fadeL, &fadeLRamp, &fadeLMoves},
              std::tuple{row.start, &startRamp, &startMoves},
              std::tuple{row.gate, &gateRamp, &gateMoves}})
        {
            *moves = !same(ramp->current + ramp->step, ramp->current);
            if (*moves)
                for (int32_t i = 0; i < n; ++i)
                    values[i] = float(ramp->next());
        }
        panMoves = !same(KvOnePole::step(p, t.pan, smoothing), p);
        if (panMoves)
            for (int32_t i = 0; i < n; ++i)
            {
                p = KvOnePole::step(p, t.pan, smoothing);
                row.pan[i] = p;
                row.gainL[i] = kvbalance::left(p);
                row.gainR[i] = kvbalance::right(p);
            }
        wetMoves = !same(KvOnePole::step(w, t.wet, smoothing), w);
        if (wetMoves)
            for (int32_t i = 0; i < n; ++i)
            {
                w = KvOnePole::step(w, t.wet, smoothing);
                row.wet[i] = w;
            }
        pan = p;
        wet = w;
    }
    // Standing ramps answer their current value at every sample.
    const auto fbC = float(fbRamp.current), fadeRC = float(fadeRRamp.current),
               fadeLC = float(fadeLRamp.current), startC = float(startRamp.current),
               gateC = float(gateRamp.current);

    const float* inL = &input[0][blockFill];
    const float* inR = &input[1][blockFill];
    float* const lineL = lines[0].data + writeIndex;
    float* const lineR = lines[1].data + writeIndex;
    float addL[kGrid], addR[kGrid], outsL[kGrid], outsR[kGrid];
    const auto mix = [&](auto zero, int32_t i)
    {
        using T = decltype(zero);
        const auto at = [&](const float* values, float standing, bool moves)
        {
            if constexpr (!Standing)
                if (moves) return loadLanes<T>(values + i);
            return T(standing);
        };
        const T fb = at(row.fb, fbC, fbMoves), fadeR = at(row.fadeR, fadeRC, fadeRMoves),
                fadeL = at(row.fadeL, fadeLC, fadeLMoves),
                start = at(row.start, startC, startMoves), gate = at(row.gate, gateC, gateMoves);
        const T y0 = loadLanes<T>(yL + i), y1 = loadLanes<T>(yR + i);
        const T xL = loadLanes<T>(inL + i) * start * gate;
        const T xR = loadLanes<T>(inR + i) * start * gate;
        T outL = 0.0f, outR = 0.0f;
        route<Routing>(xL, xR, fb * fadeL * y0, fb * fadeR * y1, at(row.pan, p, panMoves),
                       at(row.gainL, kvbalance::left(p), panMoves),
                       at(row.gainR, kvbalance::right(p), panMoves), outL, outR);
        storeLanes(outsL + i, outL);
        storeLanes(outsR + i, outR);
        storeLanes(lineL + i, finiteOrZero(outL));
        storeLanes(lineR + i, finiteOrZero(outR));
        const T g = at(row.wet, w, wetMoves) * start;
        const T aL = g * y0 * fadeL;
        const T aR = g * y1 * fadeR;
        storeLanes(left + i, loadLanes<T>(left + i) + aL);
        storeLanes(right + i, loadLanes<T>(right + i) + aR);
        storeLanes(addL + i, aL);
        storeLanes(addR + i, aR);
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        mix(Lanes(0.0f), i);
    for (; i < n; ++i)
        mix(0.0f, i);

    double sumL = sums[0], sumR = sums[1];
    for (int32_t j = 0; j < n; ++j)
    {
        sumL += std::fabs(addL[j]);
        sumR += std::fabs(addR[j]);
    }
    sums[0] = sumL;
    sums[1] = sumR;
    held[0] = outsL[n - 1];
    held[1] = outsR[n - 1];
    writeIndex += uint32_t(n);
    if (writeIndex >= uint32_t(length)) writeIndex = 0;
    blockFill += n;
}

template <bool Standing, bool Clear>
void PtDelay::playRoutedAs(float* left, float* right, int32_t n, const Targets& t)
{
    switch (routing)
    {
    case 0:
        playSegment<0, Standing, Clear>(left, right, n, t);
        break;
    case 1:
        playSegment<1, Standing, Clear>(left, right, n, t);
        break;
    case 2:
        playSegment<2, Standing, Clear>(left, right, n, t);
        break;
    default:
        playSegment<3, Standing, Clear>(left, right, n, t);
        break;
    }
}

bool PtDelay::headsInside(int32_t n) const
{
    // Heads sit at float(write) - delay + phase with 0 <= phase <= span; float and double
    // rounding keep the order, so the segment's first and last write bound every position.
    const uint32_t first = writeIndex;
    if (uint64_t(first) + uint64_t(n) > uint64_t(length)) return false;
    const float lowest = float(first) - std::max(lineDelays[0], lineDelays[1]);
    const float highest = float(first + uint32_t(n) - 1) - std::min(lineDelays[0], lineDelays[1]);
    return lowest >= 0.0f && double(highest) + double(windowSpan) < double(length);
}

bool PtDelay::readsClear(int32_t n) const
{
    // Past headsInside: the newest position plus its next cell stays below the segment's
    // first write (so below the lines' last cell too); rounding keeps the order as above.
    if (!headsInside(n)) return false;
    const float highest =
        float(writeIndex + uint32_t(n) - 1) - std::min(lineDelays[0], lineDelays[1]);
    return double(highest) + double(windowSpan) + 1.0 < double(writeIndex);
}

template <bool Standing>
void PtDelay::playRouted(float* left, float* right, int32_t n, const Targets& t)
{
    if (readsClear(n))
        playRoutedAs<Standing, true>(left, right, n, t);
    else
        playRoutedAs<Standing, false>(left, right, n, t);
}

// Both kinds, also for callers outside this file (the segment's twin test).
template void PtDelay::playRouted<true>(float*, float*, int32_t, const Targets&);
template void PtDelay::playRouted<false>(float*, float*, int32_t, const Targets&);

bool PtDelay::settled(float v, float target) const
{
    return (v - target) * smoothing + target == v;
}

void PtDelay::process(float* left, float* right, int32_t frames)
{
    if ((!active && tail.idle) || frames <= 0 || length < 2) return;
    takeInput(left, right, std::min(kGrid - blockFill, frames));
    const Targets targets{unit(value(Parameter::pan)), unit(value(Parameter::wet))};
    sums[0] = sums[1] = 0.0;
    for (int32_t i = 0; i < frames;)
    {
        const int32_t n = std::min(kGrid - blockFill, frames - i);
        // Pan and Wet stand once a smoothing step leaves them where they are (the float
        // recursion often settles an ulp off its target, never on it).
        const bool standing = feedback.step == 0.0 && timeFades[0].step == 0.0 &&
                              timeFades[1].step == 0.0 && restartFade.step == 0.0 &&
                              inputGate.step == 0.0 && settled(pan, targets.pan) &&
                              settled(wet, targets.wet);
        if (standing)
            playRouted<true>(left + i, right + i, n, targets);
        else
            playRouted<false>(left + i, right + i, n, targets);
        i += n;
        if (blockFill == kGrid)
        {
            blockFill = 0;
            updateTimes();
            takeInput(left + i, right + i, std::min(kGrid, frames - i));
        }
        for (double& ph : phases)
            advanceHead(ph, pitchRate, double(windowSpan));
    }
    tail.take(sums[0], sums[1], double(silenceLevel), frames);
}
