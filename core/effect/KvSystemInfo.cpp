/*
 * Derives timing values from sample rate, tempo and control interval, and serves pitch lookups
 * from two tables filled once at construction. Each setter rejects bad input, stores the new
 * value, then recomputes what depends on it. A rate or interval change refreshes both derived
 * groups, a tempo change only its own.
 */
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

KvSystemInfo::KvSystemInfo(KvResetRegionList* resetRegionList, KvEffectList* effectList)
    : resetRegions(resetRegionList), effects(effectList)
{
    buildNoteTable();
    buildSemitoneTable();
    updateRateDerived();
    // Virtual dispatch stops at this class during construction, so a subclass override does not
    // run here and must fill its own values.
    KvSystemInfo::updateTempoDerived();
}

bool KvSystemInfo::isAcceptedRate(double rate)
{
    return std::isfinite(rate) && rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

bool KvSystemInfo::applySampleRate(double rate)
{
    if (!isAcceptedRate(rate)) return false;
    sampleRate = static_cast<float>(rate);
    sampleRateInt = static_cast<int32_t>(sampleRate.load());
    updateRateDerived();
    updateTempoDerived();
    return true;
}

bool KvSystemInfo::applyTempo(double bpm)
{
    // Zero must be refused because the tempo is a divisor in updateTempoDerived.
    if (!std::isfinite(bpm) || bpm <= 0.0) return false;
    tempo = bpm;
    updateTempoDerived();
    return true;
}

void KvSystemInfo::setControlInterval(int32_t samples)
{
    if (samples < 1) return;
    controlInterval = static_cast<float>(samples);
    controlIntervalInt = samples;
    controlFactor = 1.0f / controlInterval;
    updateRateDerived();
    updateTempoDerived();
}

void KvSystemInfo::updateRateDerived()
{
    const float sr = sampleRate;
    // Relative to 44,100 Hz: 88,200 Hz gives about 2.
    rateFactor = sr * 2.2675737e-5f;
    invSampleRate = 1.0f / sr;
    twoInvSampleRate = 2.0f / sr;
    twoPiInvSampleRate = 6.2831855f / sr;
    piInvSampleRate = 3.1415927f / sr;
    blockPeriod = 1024.0f / sr;
    controlPeriod = controlInterval / sr;
}

void KvSystemInfo::updateTempoDerived()
{
    const float sr = sampleRate;
    samplesPerMs = sr * 0.001f;
    controlTicksPerMs = samplesPerMs / controlInterval;
    // At 44,100 Hz and 120 bpm this is 44100 / 2 = 22050 samples, or 689.0625 ticks at an interval
    // of 32.
    samplesPerBeat = static_cast<double>(sr) / (tempo * 0.016666666666666666);
    samplesPerBeatF = static_cast<float>(samplesPerBeat.load());
    ticksPerBeat = samplesPerBeat / static_cast<double>(controlInterval.load());
    ticksPerBeatF = static_cast<float>(ticksPerBeat.load());
    blockPeriodAlt = 1024.0f / sr;
    sampleRateOver2Pi = sr * 0.15915494309644432f;
}

void KvSystemInfo::buildNoteTable()
{
    KvTableEntry* e = noteFrequencies;
    const int last = kNoteTableSize - 1;
    // Index 0 lies three octaves below MIDI note 0: 1.021975 x 8 is about 8.176 Hz at index 36.
    e[0].value = 1.021975f;
    // Even entries chain by whole tones, each odd one is a semitone above its even one.
    for (int m = 0; 2 * m + 1 <= last; ++m)
    {
        const float base = e[2 * m].value;
        e[2 * m].difference = base * 0.059463143f;
        e[2 * m + 1].value = base * 1.0594631f;
        e[2 * m + 1].difference = base * 0.06299901f;
        // The guard keeps the last pass (m = 96) from writing index 194, past the end.
        if (2 * m + 2 <= last) e[2 * m + 2].value = base * 1.1224622f;
    }
    e[last].difference = e[last].value * 0.059463143f;
}

void KvSystemInfo::buildSemitoneTable()
{
    KvTableEntry* e = semitoneRatios;
    for (int i = -128; i <= 128; ++i)
    {
        double exponent = i >= 0 ? i * 0.0833333333333334 : -i * -0.08333333333333345;
        e[i + 128].value = static_cast<float>(std::pow(2.0, exponent));
    }
    // Needs every value in place first, since each difference reads the entry after it.
    for (int k = 0; k + 1 < kSemitoneTableSize; ++k)
        e[k].difference = e[k + 1].value - e[k].value;
    e[kSemitoneTableSize - 1].difference = 0.0f;
}

namespace
{
float interpolate(const KvTableEntry* table, int size, float x)
{
    if (!(x > 0.0f)) // also NaN
        return table[0].value;
    // Checked before the cast, so infinity never reaches it and i stays at most size - 2.
    if (x >= static_cast<float>(size - 1)) return table[size - 1].value;
    int i = static_cast<int>(x);
    // Half a semitone gives x = 128.5, so entry 128 (1.0) plus half its difference, about 1.0297.
    return table[i].value + (x - static_cast<float>(i)) * table[i].difference;
}
} // namespace

float KvSystemInfo::noteFrequency(float index) const
{
    return interpolate(noteFrequencies, kNoteTableSize, index);
}

float KvSystemInfo::semitoneRatio(float semitones) const
{
    return interpolate(semitoneRatios, kSemitoneTableSize, semitones + 128.0f);
}

const KvTableEntry& KvSystemInfo::semitoneEntry(int semitones) const
{
    return semitoneRatios[std::clamp(semitones, -128, 128) + 128];
}
