#include "effects/PtLooperX.h"

#include "core/effect/KvDelayLine.h"
#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSignalBounds.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvSyncRows.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
using enum PtLooperX::Parameter;
enum PitchMode
{
    UpDown,
    Static,
    Wonky
};

constexpr const char* kSizeModes[] = {"Sync Plain", "Sync All", "Milliseconds"};
constexpr const char* kPlayModes[] = {"Regular",         "Reverse",      "Double Reverse",
                                      "Tripple Reverse", "Long Reverse", "Get Slow",
                                      "Get Fast",        "Wonky",        "Wonky 2"};
constexpr const char* kPitchModes[] = {"Up/Down", "Static", "Wonky"};
constexpr const char* kLoopModes[] = {"Normal", "Endless"};
constexpr float kSizeSteps[] = {9.0f, 18.0f, 0.0f};

constexpr KvParameterSpec kParameters[] = {
    {.name = "Size",
     .defaultValue = 0.28f,
     .menu = kSizeModes,
     .steps = kSizeSteps,
     .display = KvDisplay::Custom},
    {.name = "Size +/-",
     .defaultValue = 0.5f,
     .bipolar = true,
     .menu = kPlayModes,
     .format = "%8.2f",
     .scale = 200.0f,
     .offset = -100.0f},
    {.name = "Pitch +/-",
     .defaultValue = 0.5f,
     .bipolar = true,
     .menu = kPitchModes,
     .format = "%8.2f",
     .scale = 200.0f,
     .offset = -100.0f},
    {.name = "Pan", .defaultValue = 0.0f},
    {.name = "Decay", .defaultValue = 1.0f},
    {.name = "Swing", .defaultValue = 0.0f},
    {.name = "Volume", .defaultValue = 1.0f, .menu = kLoopModes},
};

// Per-repeat speed factors: 0.25 plays the base length forward, the magnitude
// scales the length, a negative factor plays backwards.
constexpr float loopPlayModeTable[9][4] = {
    {0.25f, 0.25f, 0.25f, 0.25f},   {0.25f, -0.25f, 0.25f, -0.25f},
    {0.25f, 0.25f, -0.25f, -0.25f}, {0.25f, -0.25f, -0.25f, -0.25f},
    {0.25f, 0.25f, -0.5f, -0.5f},   {0.25f, 0.25f, 0.5f, 0.5f},
    {0.25f, 0.25f, 0.125f, 0.125f}, {0.25f, 0.5f, 0.125f, 0.125f},
    {0.125f, 0.125f, 0.5f, -0.25f}};

constexpr const KvNoteValueList& looperASyncPlainRows = kvSyncLooperList;
constexpr const KvNoteValueList& looperASyncAllRows = kvSyncAllList;

/// "Milliseconds" size: (1 - x)^2 x 98 + 2, the length the repeats take and show.
float looperAMilliseconds(float x)
{
    const float r = 1.0f - x;
    return r * r * 98.0f + 2.0f;
}

/// Ring length for a samples-per-beat value: 8 beats.
int32_t ringSamples(float samplesPerBeat)
{
    return kvTruncate(samplesPerBeat * 8.0f);
}

/// Samples per beat at the slowest tempo the core accepts, as the context computes it.
float slowestSamplesPerBeat(float sampleRate)
{
    constexpr double kSlowestTempo = 45.0;
    return float(double(sampleRate) / (kSlowestTempo * 0.016666666666666666));
}
} // namespace

PtLooperX::PtLooperX(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Looper A", kParameters, context_)
{
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
}

float PtLooperX::sizeFactor(float v)
{
    if (v < 0.5f) return 1.75f * v + 0.125f;
    if (v == 0.5f) return 1.0f;
    return 7.5f * v - 3.25f;
}

float PtLooperX::staticPitch(float p)
{
    return p > 0.5f ? 4.0f * p - 1.0f : 1.5f * p + 0.25f;
}

double PtLooperX::sizeSamples(int32_t sizeMode, float x) const
{
    switch (sizeMode)
    {
    case 0:
        return looperRowSamples(looperASyncPlainRows, x, context->samplesPerBeat);
    case 1:
        return looperRowSamples(looperASyncAllRows, x, context->samplesPerBeat);
    case 2:
        return double(looperAMilliseconds(x) * context->samplesPerMs);
    default:
        return 0.0;
    }
}

void PtLooperX::sampleRateChanged()
{
    const float rate = context->sampleRate;
    volumeCoefficient = KvOnePole::coefficientFor(KvOnePole::k500Hz, rate);
    fade.setSampleRate(rate);
    // Off the audio thread: room for 8 beats at the slowest tempo plus the end slot.
    const int64_t largest = std::max<int64_t>(ringSamples(slowestSamplesPerBeat(rate)),
                                              ringSamples(context->samplesPerBeatF));
    if (ringLeft.capacity < largest + 1)
    {
        ringLeft.resize(largest + 1);
        ringRight.resize(largest + 1);
    }
    length = 0;
    tempoChanged();
    fadeLength = kvTruncate(context->rateFactor * 32.0f);
    updateEnvelopeBounds();
}

// All of it: a slower tempo reaches further, and the audio thread must meet no fresh page.
void PtLooperX::makeResident()
{
    ringLeft.populate(ringLeft.capacity);
    ringRight.populate(ringRight.capacity);
}

void PtLooperX::tempoChanged()
{
    // Never more than the rings hold: growing here would allocate on the audio thread.
    const int64_t room = std::max<int64_t>(std::min(ringLeft.capacity, ringRight.capacity) - 1, 0);
    const int32_t n = int32_t(std::clamp<int64_t>(ringSamples(context->samplesPerBeatF), 0, room));
    if (n == length) return;
    length = n;
    if (room > 0) // only sets the size: the capacity is there
    {
        ringLeft.resize(n + 1);
        ringRight.resize(n + 1);
    }
    // Recording past the new end stops; a read head past it reads silence.
    if (recordLength > uint32_t(length))
    {
        recordLength = uint32_t(length) + 1;
        recording = false;
    }
}

void PtLooperX::setActive(bool on)
{
    if (!on) restartPending = true;
}

int32_t PtLooperX::startZone(double zoneSamples, int32_t)
{
    loopSize = 4.0 * sizeSamples(choice(Size), value(Size));
    loopSizeEnd = double(sizeFactor(value(SizeChange))) * loopSize;
    zoneLength = kvTruncate(zoneSamples);
    zoneElapsed = 0;
    return restart();
}

int32_t PtLooperX::restart()
{
    const bool endless = choice(Volume) != 0;
    if (endless && !restartPending)
    {
        fade.start();
        return 1;
    }
    repeatCount = 0;
    recordLength = 0;
    recording = true;
    readPosition = 0.0;
    readIncrement = 1.0;
    // The first repeat plays the input while it is recorded: it may not run ahead.
    if (choice(Pitch) == Static) readIncrement = std::min(double(staticPitch(value(Pitch))), 1.0);
    silent = false;
    repeatIndex = 0;

    const double l = double(loopPlayModeTable[choice(SizeChange)][0]) * loopSize;
    repeatLength = l + 1.1 + double(value(Swing)) * 0.25 * l;
    swingToggle = false;
    leftGain = 1.0f;
    rightGain = 1.0f - value(Pan);
    decayLength = double(value(Decay) * 0.875f + 0.125f) * repeatLength;
    updateEnvelopeBounds();

    if (restartPending)
    {
        restartPending = false;
        volume = value(Volume);
    }
    else
        fade.start();
    return 1;
}

void PtLooperX::record(const float* left, const float* right, int32_t frames)
{
    // Slots 0..length take input; recording stops once the last is written.
    if (!recording || frames <= 0) return;
    const int64_t room = int64_t(length) + 1 - int64_t(recordLength);
    const int64_t n = std::min<int64_t>(frames, room);
    if (n > 0)
    {
        // What replays is never louder than the plug-in takes in.
        kvBoundCopy(left, ringLeft.data + recordLength, int32_t(n), kvInputCeiling);
        kvBoundCopy(right, ringRight.data + recordLength, int32_t(n), kvInputCeiling);
        recordLength += uint32_t(n);
    }
    if (n >= room) recording = false;
}

void PtLooperX::startRepeat()
{
    repeatIndex = (repeatIndex + 1) & 3u;
    loopSize = 4.0 * sizeSamples(choice(Size), value(Size));
    loopSizeEnd = double(sizeFactor(value(SizeChange))) * loopSize;
    const float progress = zoneLength > 0 ? float(zoneElapsed) / float(zoneLength) : 0.0f;
    const double current = loopSize + (loopSizeEnd - loopSize) * double(progress);

    const float k = loopPlayModeTable[choice(SizeChange)][repeatIndex];
    const double repeat = double(std::fabs(k)) * current + 0.5;
    const double swing = double(value(Swing)) * 0.25 * repeat;
    repeatLength = swingToggle ? repeat + swing : repeat - swing;
    repeatCount = 0;
    silent = false;
    readPosition = k < 0.0f ? repeatLength - 1.0 : 0.0;

    const float pitch = value(Pitch);
    switch (choice(Pitch))
    {
    case UpDown: // drifts by up to 0.1 per repeat, over the whole zone
        readIncrement = std::fabs(readIncrement) + double(pitch * 0.2f - 0.1f);
        break;
    case Static:
        readIncrement = staticPitch(pitch);
        break;
    default:
        readIncrement = 1.0;
        break;
    }
    readIncrement = std::copysign(readIncrement, double(k));

    const float pan = 1.0f - value(Pan);
    leftGain = swingToggle ? 1.0f : pan;
    rightGain = swingToggle ? pan : 1.0f;
    swingToggle = !swingToggle;
    decayLength = double(value(Decay) * 0.875f + 0.125f) * repeatLength;
    updateEnvelopeBounds();
}

void PtLooperX::updateEnvelopeBounds()
{
    envelopeFade = double(fadeLength);
    envelopeDecayEnd = std::trunc(decayLength) - envelopeFade;
    envelopeRepeatEnd = std::trunc(repeatLength) - envelopeFade;
}

inline float PtLooperX::envelope(uint32_t count, double position) const
{
    // Over the repeat count: rise, then the decay's early release.
    const double d = double(count);
    const double f = envelopeFade;
    double e1 = 1.0;
    if (d > decayLength)
        e1 = 0.0;
    else if (d < f)
        e1 = d / f;
    else if (d > envelopeDecayEnd)
        e1 = 1.0 - (d - envelopeDecayEnd) / f;
    // Over the read position (whole samples): fades at both ends of the repeat. The
    // position is never negative here, so a cast truncates it as trunc would.
    const double p = position < 0x1p52 ? double(int64_t(position)) : std::trunc(position);
    double e2 = 1.0;
    if (p < f)
        e2 = p / f;
    else if (p > envelopeRepeatEnd)
        e2 = 1.0 - (p - envelopeRepeatEnd) / f;
    return float(e1 * e2);
}

int32_t PtLooperX::playSteady(Head& h, float* left, float* right, int32_t i, int32_t frames,
                              float target, bool steady) const
{
    // Frames from i on that need only reading: no repeat start, both envelopes at 1
    // (count within [fade, decay ends], read position within [fade, repeat end]),
    // the head inside the ring and the repeat. The first frame that needs more is
    // left to the full step, untouched. The count bounds (NaN fails) give the length.
    const double f = envelopeFade;
    const double first = double(h.count) + 1.0;
    if (!(first >= f && first <= envelopeDecayEnd && first <= decayLength && first < repeatLength &&
          envelopeRepeatEnd < 0x1p52))
        return i;
    double last = std::min(std::floor(envelopeDecayEnd), std::floor(decayLength));
    last = std::min({last, std::ceil(repeatLength) - 1.0, 4294967295.0});
    const int32_t end = i + int32_t(std::min(last - double(h.count), double(frames - i)));
    // trunc(p) <= repeat end holds exactly while p < repeat end + 1 (whole numbers).
    const double low = std::max(f, 0.0);
    const double high = std::min(repeatLength, envelopeRepeatEnd + 1.0);
    const double top = double(length) + 1.0;
    const float* ringL = ringLeft.data;
    const float* ringR = ringRight.data;
    const int32_t ringEnd = length;
    const float gainL = leftGain;
    const float gainR = rightGain;
    const float coefficient = volumeCoefficient;
    // The head in locals: the output stores could alias it.
    double a = h.input;
    double position = h.position;
    const double increment = h.increment;
    float level = h.level;
    uint32_t count = h.count;
    int32_t elapsed = h.elapsed;
    for (; i < end; ++i)
    {
        double p = position;
        if (p >= a && a > 0.0) p = a;
        const double moved = p + increment;
        if (!(p >= 0.0 && p < top && moved >= low && moved < high)) break;
        const int32_t j = std::min(int32_t(float(p)), ringEnd);
        const int32_t next = j + 1 < ringEnd ? j + 1 : 0;
        const float frac = float(p - double(j));
        const float outLeft = kvdelay::interpolate(ringL[j], ringL[next], frac);
        const float outRight = kvdelay::interpolate(ringR[j], ringR[next], frac);
        a += 1.0;
        position = moved;
        ++count;
        if (elapsed < std::numeric_limits<int32_t>::max()) ++elapsed;
        if (!steady) level = KvOnePole::step(level, target, coefficient);
        const float g = std::clamp(level, 0.0f, 1.0f);
        left[i] = outLeft * gainL * g;
        right[i] = outRight * gainR * g;
    }
    h.input = a;
    h.position = position;
    h.level = level;
    h.count = count;
    h.elapsed = elapsed;
    return i;
}

void PtLooperX::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0 || ringLeft.data == nullptr || ringRight.data == nullptr) return;
    // The whole block is recorded before any output: input is the ring index of the
    // current frame's input.
    Head h{.input = double(recordLength),
           .position = readPosition,
           .increment = readIncrement,
           .count = repeatCount,
           .elapsed = zoneElapsed,
           .level = volume};
    record(left, right, frames);

    const float target = value(Volume);
    const float pitch = value(Pitch);
    const bool wonky = choice(Pitch) == Wonky;
    const float* ringL = ringLeft.data;
    const float* ringR = ringRight.data;
    const int32_t ringEnd = length;
    // The per-sample state lives in locals (the output stores could alias members) and
    // goes back to the members around a repeat's start, which reads and sets it.
    bool quiet = silent;
    // A level equal to a finite target (other than -0) stays exactly where it is, so
    // its recurrence need not run.
    const bool steady = std::bit_cast<uint32_t>(h.level) == std::bit_cast<uint32_t>(target) &&
                        std::isfinite(target) && std::bit_cast<uint32_t>(target) != 0x80000000u;
    for (int32_t i = 0; i < frames; ++i)
    {
        if (!quiet && !wonky)
        {
            i = playSteady(h, left, right, i, frames, target, steady);
            if (i == frames) break;
        }
        float outLeft = 0.0f;
        float outRight = 0.0f;
        if (!quiet)
        {
            // The read head never passes the write head.
            if (h.position >= h.input && h.input > 0.0) h.position = h.input;
            // Positions past the recorded ring read silence.
            if (h.position >= 0.0 && h.position < double(ringEnd) + 1.0)
            {
                const int32_t j = std::min(int32_t(float(h.position)), ringEnd);
                const int32_t next = j + 1 < ringEnd ? j + 1 : 0;
                const float frac = float(h.position - double(j));
                outLeft = kvdelay::interpolate(ringL[j], ringL[next], frac);
                outRight = kvdelay::interpolate(ringR[j], ringR[next], frac);
            }
        }
        h.input += 1.0;
        const bool zoneEnded = h.elapsed >= zoneLength;
        if (h.elapsed < std::numeric_limits<int32_t>::max()) ++h.elapsed;
        ++h.count;
        if (double(h.count) >= repeatLength)
        {
            // Past the zone's end the size stays where the zone ended.
            zoneElapsed = zoneEnded ? zoneLength - 1 : h.elapsed;
            readIncrement = h.increment;
            startRepeat();
            h.elapsed = zoneElapsed;
            h.count = repeatCount;
            h.position = readPosition;
            h.increment = readIncrement;
            quiet = silent;
        }
        if (wonky)
        {
            const float swing = std::sin(6.2831855f * float(h.count) / float(repeatLength));
            h.increment = std::copysign(double((2.0f * pitch - 1.0f) * swing + 1.0f), h.increment);
        }
        h.position += h.increment;
        if (h.position >= repeatLength || h.position < 0.0)
        {
            quiet = true;
            left[i] = 0.0f;
            right[i] = 0.0f;
            continue;
        }
        if (!steady) h.level = KvOnePole::step(h.level, target, volumeCoefficient);
        const float g = std::clamp(h.level * envelope(h.count, h.position), 0.0f, 1.0f);
        left[i] = outLeft * leftGain * g;
        right[i] = outRight * rightGain * g;
    }
    volume = h.level;
    readPosition = h.position;
    readIncrement = h.increment;
    repeatCount = h.count;
    zoneElapsed = h.elapsed;
    silent = quiet;
    fade.apply(left, right, frames);
}

void PtLooperX::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    if (option == 0 || option == 1)
    {
        const KvNoteValueList& list = option == 0 ? looperASyncPlainRows : looperASyncAllRows;
        kvCopyText(list.rowAt(value).name, out, size);
    }
    else if (option == 2)
    {
        const float ms = looperAMilliseconds(value);
        std::snprintf(out, size, ms >= 100.0f ? "%2.0f ms" : "%2.2f ms", double(ms));
    }
    else
        kvCopyText(".", out, size);
}
