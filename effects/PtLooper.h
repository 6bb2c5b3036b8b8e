#pragma once
// Looper B (lane kind 1): records its input all the time into a 16-beat ring
// and, in its zones, replays loops whose speed sweeps over every repeat. A tail
// unit: outside its zones it keeps recording and passes the signal through.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvStereoRing.h"
#include "core/effect/KvTableEffect.h"

class PtLooper : public KvTableEffect
{
public:
    enum Parameter
    {
        Size,       // menu: size mode
        SpeedStart, // menu: loop mode
        SpeedEnd,   // menu: direction
        Slope,
        Decay,
        Swing,
        Volume
    };
    enum LoopMode
    {
        Loop,
        Continues,
        Endless
    };

    PtLooper(int32_t kind, KvSystemInfo* context);

    /// @name Broadcasts (off the audio thread, except tempo changes)
    /// Coefficients, and ring memory for the slowest accepted tempo.
    void sampleRateChanged() override;
    void makeResident() override;
    /// Takes the new ring length; every ring position folds into it.
    void tempoChanged() override;

    /// @name Audio thread
    /// Records always; plays the loop only while a zone is active.
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// Loop length in samples for a size mode and Size value.
    double sizeSamples(int32_t sizeMode, float size) const;
    int32_t ringLength() const { return ring.length; }
    int64_t reservedBytes() const { return ring.bytes(); }

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    void record(const float* left, const float* right, int32_t frames);
    void startRepeat(int32_t frames, int32_t i);
    /// The fade at both edges of the repeat, left samples before its end.
    float edgeEnvelope(uint64_t left) const;
    void play(float* left, float* right, int32_t frames);

    KvStereoRing ring;
    float volumeCoefficient = 0.0f;
    float volume = 0.0f;
    float decayCoefficient = 0.0f;
    float decayGain = 0.0f;
    float slopeCoefficient = 0.0f;
    float slope = 0.0f;
    KvDeclickFade fade;
    uint64_t remaining = 0;
    uint64_t repeatLength = 1;
    int32_t fadeLength = 32;
    double loopStart = 0.0;
    double readPosition = 0.0;
    double speedStart = 1.0;
    double speedEnd = 1.0;
    double decayPoint = 1.0;
    uint32_t repeatCounter = 0;
    int32_t endlessRecorded = 0;
    bool active = false;
    bool firstRepeat = false;
    bool restartPending = true;
};
