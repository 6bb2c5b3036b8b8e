#include "effects/PtVinyl.h"

#include "core/effect/KvDelayLine.h"
#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr const char* kModes[] = {"Tape Stop", "Tape Start", "Tape Stop MSec", "Tape Start MSec"};
constexpr const char* kGateSmoothing[] = {"Abrupt", "Smooth", "Very Smooth"};
constexpr float kTimeSteps[] = {13.0f, 13.0f, 0.0f, 0.0f};
constexpr float kSpeedSteps[] = {20.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Time",
     .defaultValue = 0.6f,
     .menu = kModes,
     .steps = kTimeSteps,
     .display = KvDisplay::Custom},
    {.name = "Slope", .defaultValue = 0.0f},
    {.name = "Scratch", .defaultValue = 0.0f},
    {.name = "Speed", .defaultValue = 0.5f, .steps = kSpeedSteps, .display = KvDisplay::Custom},
    {.name = "Curve", .defaultValue = 0.5f},
    {.name = "Pattern", .defaultValue = 0.0f, .menu = kGateSmoothing, .display = KvDisplay::Custom},
};

constexpr const char* kPatternNames[] = {"Off",         "Back Cut 1",  "Back Cut 2",  "Back Cut 3",
                                         "Back Cut 4",  "Front Cut 1", "Front Cut 2", "Front Cut 3",
                                         "Front Cut 4", "Mid Cut 1",   "Mid Cut 2",   "Dbl Cut 1",
                                         "Dbl Cut 2"};

// Row 0 ("OFF") is never used as a length; rows 1..4 are multiples of a whole note.
constexpr auto kTimeRows = []
{
    std::array<KvNoteValueRow, 13> rows{};
    rows[0] = kvNoteRow(1.0, "OFF");
    rows[1] = kvNoteRow(64.0, "16/1");
    rows[2] = kvNoteRow(32.0, "8/1");
    rows[3] = kvNoteRow(16.0, "4/1");
    rows[4] = kvNoteRow(8.0, "2/1");
    const auto straight = kvNoteRows<8>({1, 2, 3, 4, 5, 6, 7, 8});
    for (std::size_t i = 0; i < straight.size(); ++i)
        rows[5 + i] = straight[i];
    return rows;
}();
constexpr auto kSpeedRows =
    kvNoteRows<20>({1, 18, 9, 2, 19, 10, 3, 20, 11, 4, 21, 12, 5, 22, 13, 6, 23, 14, 7, 24});
constexpr KvNoteValueList vinylTimeRows = kvNoteList(kTimeRows);
constexpr KvNoteValueList vinylSpeedRows = kvNoteList(kSpeedRows);
} // namespace

PtVinyl::PtVinyl(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Vinyl", kParameters, context_)
{
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
}

const char* PtVinyl::patternName(int32_t pattern)
{
    return kPatternNames[std::clamp(pattern, 0, int32_t(std::size(kPatternNames)) - 1)];
}

void PtVinyl::formatCustom(int32_t index, int32_t option, float value, char* out, std::size_t size)
{
    if (index == 3)
        kvCopyText(vinylSpeedRows.rowAt(value).name, out, size);
    else if (index == 5)
        kvCopyText(patternName(kvTruncate(12.0f * value + 0.5f)), out, size);
    else if (option == 0 || option == 1)
        kvCopyText(vinylTimeRows.rowAt(value).name, out, size);
    else if (value == 0.0f)
        kvCopyText("Off", out, size);
    else
    {
        const float r = 1.0f - value;
        const float ms = r * r * 5000.0f + 10.0f;
        if (ms < 1000.0f)
            std::snprintf(out, size, "%3.0f ms", double(ms));
        else
            std::snprintf(out, size, "%2.2f s", double(ms * 0.001f));
    }
}

float PtVinyl::gatePattern(int32_t pattern, double x)
{
    return gateAt(pattern, x);
}

inline float PtVinyl::gateAt(int32_t pattern, double x)
{
    bool closed = false;
    switch (pattern)
    {
    case 1:
    case 2:
    case 3:
    case 4: // "Back Cut": the end of the cycle
        closed = x > 1.0 - 0.2 * pattern;
        break;
    case 5:
    case 6:
    case 7:
    case 8: // "Front Cut": the start of the cycle
        closed = x < 0.2 * (pattern - 4);
        break;
    case 9:
        closed = x > 0.25 && x < 0.75;
        break;
    case 10:
        closed = x < 0.25 || x > 0.75;
        break;
    case 11:
        closed = (x > 0.25 && x < 0.5) || x > 0.75;
        break;
    case 12:
        closed = x < 0.25 || (x > 0.5 && x < 0.75);
        break;
    default:
        break;
    }
    return closed ? 0.0f : 1.0f;
}

void PtVinyl::sampleRateChanged()
{
    const float rate = context->sampleRate;
    samplesPerMs = context->samplesPerMs;
    gateRate = 1.0f / std::max((float(choice(Pattern)) * 50.0f + 0.5f) * samplesPerMs, 1.0f);
    curveRate = 1.0f / std::max(samplesPerMs, 1.0f);
    tenMs = double(rate) * 0.01;
    fade.setSampleRate(rate);
    // Off the audio thread: 64 beats at the slowest tempo plus the end slot.
    const float slowest = kvSlowestSamplesPerBeat(rate);
    ring.reserve(int64_t(kvTruncate(std::max(slowest, float(context->samplesPerBeatF)) * 64.0f)) +
                 1);
    tempoChanged();
}

// A long zone or a slow tempo reaches far into the ring: its pages are brought in here,
// never by the audio thread.
void PtVinyl::makeResident()
{
    ring.populate();
}

void PtVinyl::tempoChanged()
{
    const int32_t before = ring.write;
    ring.setLength(kvTruncate(context->samplesPerBeatF * 64.0f), 1);
    // A write position folded into a shorter ring no longer has silence after it.
    if (ring.write != before) wrapped = true;
}

void PtVinyl::setActive(bool on)
{
    if (on) return;
    dcLeft = {};
    dcRight = {};
    restartPending = true;
}

void PtVinyl::updateTargets()
{
    const KvNoteValueRow& row = vinylSpeedRows.rowAt(unitValue(Speed));
    const int32_t cycle = std::max(kvTruncate(context->samplesPerBeat * row.beats), 1);
    lfoIncrement = 1.0 / double(float(cycle));
    patternIndex = kvTruncate(unitValue(Pattern) * 12.0f + 0.5f);
    gateRate = 1.0f / std::max((float(choice(Pattern)) * 50.0f + 0.5f) * samplesPerMs, 1.0f);
}

void PtVinyl::readStopLength()
{
    const int32_t mode = choice(Time);
    const float time = unitValue(Time);
    starting = mode == 1 || mode == 3;
    bool off = false;
    if (mode >= 2) // 10 ms .. 5010 ms
    {
        const float r = 1.0f - time;
        stopLength = double((r * r * 5000.0f + 10.0f) * samplesPerMs);
        off = time == 0.0f;
    }
    else
    {
        const uint32_t row = vinylTimeRows.pick(time);
        stopLength = double(uint32_t(
            std::max(kvTruncate(context->samplesPerBeat * vinylTimeRows.row(row).beats), 1)));
        off = row == 0;
    }
    if (off) // plays at normal speed for the whole zone
    {
        stopLength = 1e13;
        starting = false;
    }
}

int32_t PtVinyl::restart()
{
    ring.write = 0;
    wrapped = false;
    elapsed = 0.0;
    offset = 0.0;
    readStopLength();
    const double c = 0.1 * double(context->sampleRate); // 100 ms
    fadeOutStart = starting ? 1e13 : stopLength - c;
    fadeOutRate = 1.0 / c;
    inverseStop = 1.0 / stopLength;

    lfoPhase = 0.0;
    updateTargets();
    gateValue = gatePattern(patternIndex, 0.0);
    gate.current = gate.lastTarget = gateValue;
    if (restartPending)
    {
        restartPending = false;
        curve.current = curve.lastTarget = unitValue(Curve);
    }
    else
        fade.start();
    return 1;
}

void PtVinyl::record(const float* left, const float* right, int32_t frames)
{
    if (!wrapped && int64_t(ring.write) + frames >= ring.length) wrapped = true;
    ring.record(left, right, frames);
    // Until the ring wraps, the read head's interpolation partner past the newest
    // sample must read as silence, as a cleared ring would.
    if (!wrapped && ring.length > 0)
    {
        ring.left[ring.write] = 0.0f;
        ring.right[ring.write] = 0.0f;
    }
}

inline float PtVinyl::tapeSpeedAt(double at, float slope) const
{
    const float d = float(at * inverseStop);
    const float e = starting && d > 1.0f ? 1.0f : d;
    const float u = 1.0f - e;
    // Slope 0 linear; Slope 1 bends a stop to (1 - e)^3: fast at first, then slowly.
    const float bent = e + slope * (1.0f - (u * u * u + e));
    return starting ? std::min(bent, 1.0f) : 1.0f - bent;
}

void PtVinyl::process(float* left, float* right, int32_t frames)
{
    const int32_t n = ring.length;
    if (frames <= 0 || n <= 1) return;
    record(left, right, frames);
    const float slope = unitValue(Slope);
    const float scratch = unitValue(Scratch);
    const float curveTarget = unitValue(Curve);
    // The per-sample state in locals: the output stores could alias the members.
    const float* const ringLeft = ring.left.data;
    const float* const ringRight = ring.right.data;
    const int32_t pattern = patternIndex;
    const double increment = lfoIncrement;
    double at = elapsed, position = offset, phase = lfoPhase;
    KvSlide curveSlide = curve, gateSlide = gate;
    float gateNow = gateValue;
    DcBlocker dcL = dcLeft, dcR = dcRight;
    // A stopped tape reads nothing until the next zone start (which sets the head back),
    // so its head no longer moves.
    const bool stopped = !starting && at >= stopLength;
    for (int32_t k = 0; k < frames; ++k)
    {
        float outLeft = 0.0f;
        float outRight = 0.0f;
        if (!stopped)
        {
            // The read position, counted in samples recorded since the zone start.
            double r = position;
            if (r > double(n)) r = kvFoldPosition(r, n);
            if (r >= 0.0 && r < double(n - 1) && (starting || at < stopLength))
            {
                const int32_t i = kvRingIndex(r, n - 1);
                const float frac = float(r - double(i));
                // r >= 0 keeps i off the negatives; as an unsigned index the cells load
                // without a sign extension.
                const auto j = uint32_t(i);
                outLeft = kvdelay::interpolate(ringLeft, j, j + 1, frac);
                outRight = kvdelay::interpolate(ringRight, j, j + 1, frac);
            }
        }
        phase += increment;
        if (phase > 1.0) phase = 0.0;
        curveSlide.next(curveTarget, curveRate);

        const float speed = stopped ? 0.0f : tapeSpeedAt(at, slope);
        double depth = stopped ? 0.0 : double(scratch);
        if (position < tenMs) depth *= position / tenMs; // none in the first 10 ms
        // Without depth the pull takes nothing from the speed: depth x shape is a zero
        // (the shape is finite), and the sum then equals speed alone, bit for bit.
        if (depth != 0.0)
        {
            // -cos: the scratch rests at the start of each cycle.
            const float s = std::sin(float(phase) * 6.2831855f + 4.712389f);
            // Scratch: a rounded (Curve 0) to sharper (Curve 1) pull back, 0 .. 2.
            const float a = 1.0f - std::fabs(s);
            const float b = std::copysign(1.0f - a * a, s);
            const float shape = b + 1.0f + (s * s * s - b) * curveSlide.current;
            position += double(speed) - depth * double(shape);
        }
        else if (!stopped)
            position += double(speed);

        gateNow = pattern != 0 ? gateAt(pattern, phase) : 1.0f; // "Off" is open
        gateSlide.next(gateNow, gateRate);
        outLeft *= gateSlide.current;
        outRight *= gateSlide.current;
        if (at > fadeOutStart) // the last 100 ms of a stop
        {
            const double f = (at - fadeOutStart) * fadeOutRate;
            outLeft *= float(1.0 - f * f);
            outRight *= float(1.0 - f * f);
        }
        at += 1.0;
        left[k] = dcL.take(outLeft);
        right[k] = dcR.take(outRight);
    }
    elapsed = at;
    offset = position;
    lfoPhase = phase;
    curve = curveSlide;
    gate = gateSlide;
    gateValue = gateNow;
    dcLeft = dcL;
    dcRight = dcR;
    // A NaN or Inf that passed would otherwise stay in the state for the whole zone.
    for (DcBlocker* b : {&dcLeft, &dcRight})
        if (!std::isfinite(b->output) || !std::isfinite(b->input)) b->input = b->output = 0.0f;
    fade.apply(left, right, frames);
    fade.forgetNonFinite();
}
