#pragma once

// The host facts one plug-in instance shares with its engine and effects: tempo,
// rate, block size, control interval, song position, derived rates and the pitch
// tables. Effects only read it.
//
// Threads: the tables are built in the constructor and never change. Rate, block
// size and control interval change off the audio thread while processing is held
// out. Tempo, position and transport are written by the audio thread and may be read
// by the editor at any time, hence the relaxed atomics.

#include "core/base/KvHandOver.h"
#include "core/effect/KvEffectList.h"
#include "core/effect/KvResetRegion.h"

#include <cstdint>

struct KvTableEntry
{
    float value;
    float difference; // to the next entry, for linear interpolation
};

class KvSystemInfo
{
public:
    static constexpr int kNoteTableSize = 194;     // index = MIDI note + 36
    static constexpr int kSemitoneTableSize = 257; // -128..128 semitones
    static constexpr float kMinSampleRate = 11050.0f;
    static constexpr float kMaxSampleRate = 196000.0f;

    KvRelaxed<double> tempo{120.0};
    KvRelaxed<float> samplesPerBeatF{0.0f};
    KvRelaxed<double> samplesPerBeat{0.0};
    KvRelaxed<float> controlInterval{200.0f};
    KvRelaxed<int32_t> controlIntervalInt{200};
    KvRelaxed<float> controlFactor{0.005f};
    KvRelaxed<float> sampleRate{44100.0f};
    KvRelaxed<int32_t> sampleRateInt{44100};
    KvRelaxed<int32_t> blockSize{1024};
    KvRelaxed<float> ppqPositionF{0.0f};
    KvRelaxed<double> ppqPosition{0.0};
    KvRelaxed<float> ticksPerBeatF{0.0f};
    KvRelaxed<double> ticksPerBeat{0.0};
    KvRelaxed<float> playing{0.0f};
    KvRelaxed<float> pitchBend{0.0f};
    KvRelaxed<float> rateFactor{1.0f};
    KvRelaxed<float> blockPeriod{0.0f};
    KvRelaxed<float> invSampleRate{0.0f};
    KvRelaxed<float> twoInvSampleRate{0.0f};
    KvRelaxed<float> twoPiInvSampleRate{0.0f};
    KvRelaxed<float> piInvSampleRate{0.0f};
    KvRelaxed<float> controlPeriod{0.0f};
    KvRelaxed<float> controlTicksPerMs{0.0f};
    KvRelaxed<float> samplesPerMs{0.0f};
    KvRelaxed<float> sampleRateOver2Pi{0.0f};
    KvRelaxed<float> blockPeriodAlt{0.0f};
    KvTableEntry noteFrequencies[kNoteTableSize];
    KvTableEntry semitoneRatios[kSemitoneTableSize];
    KvRelaxed<float> controllerValues[128];
    KvResetRegionList* resetRegions;
    KvEffectList* effects;

    KvSystemInfo(KvResetRegionList* resetRegions, KvEffectList* effects);
    virtual ~KvSystemInfo() = default;
    KvSystemInfo(const KvSystemInfo&) = delete;
    KvSystemInfo& operator=(const KvSystemInfo&) = delete;

    static bool isAcceptedRate(double rate);
    /// Takes an accepted rate and recomputes every derived value; false (nothing
    /// changes) for a rate outside 11050..196000 Hz or not finite.
    bool applySampleRate(double rate);
    /// Takes a tempo and recomputes the tempo-derived values. Callers keep the tempo
    /// window; a tempo that is not finite and positive is ignored (false).
    bool applyTempo(double bpm);
    /// Samples per control tick (the core runs at 32); values below 1 are ignored.
    void setControlInterval(int32_t samples);

    /// Frequency of a fractional table index (MIDI note + 36), clamped to the table.
    float noteFrequency(float index) const;
    /// Pitch ratio of a fractional semitone offset, clamped to -128..128.
    float semitoneRatio(float semitones) const;
    const KvTableEntry& semitoneEntry(int semitones) const;

protected:
    /// Values that follow the tempo (also refreshed with the rate).
    virtual void updateTempoDerived();
    void updateRateDerived();

private:
    void buildNoteTable();
    void buildSemitoneTable();
};
