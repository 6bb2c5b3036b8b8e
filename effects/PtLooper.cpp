#include "effects/PtLooper.h"

#include "core/effect/KvDelayLine.h"
#include "core/effect/KvNoteValue.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvSyncRows.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr const char* kSizeModes[] = {"Sync Plain", "Sync All", "Milliseconds"};
constexpr const char* kLoopModes[] = {"Loop", "Continues", "Endless"};
constexpr const char* kDirections[] = {"Forward", "Ping Pong"};

// Speeds map as 4 v - 3 and show as percent of normal speed.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Size", .defaultValue = 0.2f, .menu = kSizeModes, .display = KvDisplay::Custom},
    {.name = "Speed Start",
     .defaultValue = 1.0f,
     .menu = kLoopModes,
     .format = "%3.2f%%",
     .scale = 400.0f,
     .offset = -300.0f},
    {.name = "Speed End",
     .defaultValue = 0.75f,
     .menu = kDirections,
     .format = "%3.2f%%",
     .scale = 400.0f,
     .offset = -300.0f},
    {.name = "Slope", .defaultValue = 0.0f},
    {.name = "Decay", .defaultValue = 1.0f},
    {.name = "Swing", .defaultValue = 0.0f},
    {.name = "Volume", .defaultValue = 1.0f, .avoid = 1.0f},
};

constexpr const KvNoteValueList& looperBSyncPlainRows = kvSyncLooperList;
constexpr const KvNoteValueList& looperBSyncAllRows = kvSyncAllList;
/// The "Milliseconds" size follows the tempo: (1 - 0.95 v) beats, shown in whole ms.
double loopMilliseconds(float v, const KvSystemInfo& host)
{
    const int32_t samples = kvTruncate((1.0f - 0.95f * v) * host.samplesPerBeatF);
    return double(kvTruncate(float(samples) * 1000.0f / host.sampleRate));
}
/// Ring length for a samples-per-beat value: 16 beats.
int32_t ringSamples(float samplesPerBeat)
{
    return kvTruncate(samplesPerBeat * 16.0f);
}
} // namespace

PtLooper::PtLooper(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Looper B", kParameters, context_)
{
    sampleRateChanged();
    applyInitialValues();
    enterEffectList();
}

double PtLooper::sizeSamples(int32_t sizeMode, float x) const
{
    switch (sizeMode)
    {
    case 0:
        return looperRowSamples(looperBSyncPlainRows, x, context->samplesPerBeat);
    case 1:
        return looperRowSamples(looperBSyncAllRows, x, context->samplesPerBeat);
    case 2: // follows the tempo; only its display is in milliseconds
        return double((1.0f - 0.95f * x) * context->samplesPerBeatF);
    default:
        return 0.0;
    }
}

void PtLooper::sampleRateChanged()
{
    const float rate = context->sampleRate;
    volumeCoefficient = KvOnePole::coefficientFor(KvOnePole::k200Hz, rate);
    slopeCoefficient = volumeCoefficient;
    decayCoefficient = std::exp(-78.53981f / rate); // 12.7 ms release
    fade.setSampleRate(rate);
    fadeLength = std::max(kvTruncate(context->rateFactor * 32.0f), 1);
    // Off the audio thread: 16 beats at the slowest tempo plus the end slot.
    ring.reserve(int64_t(std::max(ringSamples(kvSlowestSamplesPerBeat(rate)),
                                  ringSamples(context->samplesPerBeatF))) +
                 1);
    tempoChanged();
}

void PtLooper::makeResident()
{
    ring.populate();
}

void PtLooper::tempoChanged()
{
    if (!ring.setLength(ringSamples(context->samplesPerBeatF), 1)) return;
    loopStart = kvFoldPosition(loopStart, ring.length);
    readPosition = kvFoldPosition(readPosition, ring.length);
}

void PtLooper::setActive(bool on)
{
    active = on;
    if (!on) restartPending = true;
}

void PtLooper::updateTargets()
{
    speedStart = double(4.0f * unitValue(SpeedStart) - 3.0f);
    speedEnd = double(4.0f * unitValue(SpeedEnd) - 3.0f);
}

int32_t PtLooper::restart()
{
    // "Endless" keeps its running repeat and frozen recording into an adjacent zone.
    if (choice(SpeedStart) != Endless || restartPending)
    {
        remaining = 0;
        firstRepeat = true;
        repeatCounter = 0;
        endlessRecorded = 0;
    }
    updateTargets();
    if (restartPending)
    {
        restartPending = false;
        volume = unitValue(Volume);
        slope = unitValue(Slope);
    }
    else
        fade.start();
    return 1;
}

void PtLooper::record(const float* left, const float* right, int32_t frames)
{
    if (choice(SpeedStart) == Endless)
    {
        // Freezes half a ring after the last full restart, whatever the block sizes.
        const int32_t room = std::max(ring.length / 2 - endlessRecorded, 0);
        frames = std::min(frames, room);
        endlessRecorded += frames;
    }
    ring.record(left, right, frames);
}

void PtLooper::startRepeat(int32_t frames, int32_t i)
{
    const int32_t size = kvTruncate(sizeSamples(choice(Size), unitValue(Size)));
    const int64_t swing = kvTruncate(float(size) * 0.5f * unitValue(Swing));
    const int64_t length = repeatCounter % 2 == 0 ? size + swing : size - swing;
    ++repeatCounter;
    // At least one sample, so the progress below never divides 0 by 0.
    repeatLength = uint64_t(std::max<int64_t>(length, 1));
    remaining = repeatLength;
    if (firstRepeat || choice(SpeedStart) == Continues)
    {
        loopStart = double(ring.write) - double(frames) + double(i); // this frame's input
        firstRepeat = false;
    }
    readPosition = loopStart;
    decayPoint = double(unitValue(Decay) * 0.875f + 0.125f);
    decayGain = 1.0f;
}

float PtLooper::edgeEnvelope(uint64_t left) const
{
    // Signed: repeats shorter than the fade overlap both edges.
    const int64_t r = int64_t(left);
    const int64_t f = fadeLength;
    const int64_t end = int64_t(repeatLength) - f;
    if (r < f) return float(r) / float(f);
    if (r > end) return 1.0f - float(r - end) / float(f);
    return 1.0f;
}

void PtLooper::play(float* left, float* right, int32_t frames)
{
    const int32_t n = ring.length;
    const float targetVolume = unitValue(Volume);
    const float targetSlope = unitValue(Slope);
    const bool pingPong = choice(SpeedEnd) == 1;
    const float* const ringLeft = ring.left.data;
    const float* const ringRight = ring.right.data;
    // The per-sample state in locals (the output stores could alias the members); a
    // repeat's start reads and sets the members, so they are handed over around it.
    uint64_t toGo = remaining;
    double position = readPosition, decayFrom = decayPoint;
    auto length = float(repeatLength);
    float gain = decayGain, vol = volume, bend = slope;
    // A smoother on a finite target (other than -0), bit for bit, stays there: its step
    // (v - t) c + t gives t again, so it need not run.
    const auto rests = [](float v, float target)
    {
        return std::bit_cast<uint32_t>(v) == std::bit_cast<uint32_t>(target) &&
               std::isfinite(target) && std::bit_cast<uint32_t>(target) != 0x80000000u;
    };
    const bool volumeRests = rests(vol, targetVolume), slopeRests = rests(bend, targetSlope);
    for (int32_t i = 0; i < frames; ++i)
    {
        if (toGo == 0)
        {
            decayGain = gain;
            startRepeat(frames, i);
            toGo = remaining;
            position = readPosition;
            gain = decayGain;
            decayFrom = decayPoint;
            length = float(repeatLength);
        }
        else
            --toGo;
        float e = edgeEnvelope(toGo);
        const float p = 1.0f - float(toGo) / length;
        if (double(p) > decayFrom)
        {
            gain *= decayCoefficient;
            e *= gain;
        }

        position = kvFoldPosition(position, n);
        const int32_t i0 = kvRingIndex(double(float(position)), n);
        const int32_t i1 = i0 + 1 < n ? i0 + 1 : 0;
        const float frac = float(position - double(i0));
        const float l = kvdelay::interpolate(ringLeft[i0], ringLeft[i1], frac);
        const float r = kvdelay::interpolate(ringRight[i0], ringRight[i1], frac);

        if (!volumeRests) vol = KvOnePole::step(vol, targetVolume, volumeCoefficient);
        left[i] = l * vol * e;
        right[i] = r * vol * e;

        // Eased speed sweep: Slope 0 changes fast at first, Slope 1 fast at the end.
        float x = p;
        if (pingPong) x = p <= 0.5f ? 1.0f - 2.0f * p : 2.0f * p - 1.0f;
        if (!slopeRests) bend = KvOnePole::step(bend, targetSlope, slopeCoefficient);
        const float u = 1.0f - x;
        const float easeOut = 1.0f - u * u * u;
        const float curve = easeOut + (x * x * x - easeOut) * bend;
        position += speedStart + (speedEnd - speedStart) * double(curve);
    }
    remaining = toGo;
    readPosition = position;
    decayGain = gain;
    volume = vol;
    slope = bend;
}

void PtLooper::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0) return;
    record(left, right, frames);
    if (!active || ring.length <= 0) return;
    play(left, right, frames);
    fade.apply(left, right, frames);
    fade.forgetNonFinite();
}

void PtLooper::formatCustom(int32_t, int32_t option, float value, char* out, std::size_t size)
{
    if (option == 0 || option == 1)
    {
        const KvNoteValueList& list = option == 0 ? looperBSyncPlainRows : looperBSyncAllRows;
        kvCopyText(list.rowAt(value).name, out, size);
    }
    else if (option == 2)
        kvFormatMilliseconds(loopMilliseconds(value, *context), out, size);
    else
        kvCopyText(".", out, size);
}
