#pragma once
// Vinyl (lane kind 4): tape stop and tape start with a tempo-synchronised
// scratch LFO and rhythmic gate patterns.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvStereoRing.h"
#include "core/effect/KvTableEffect.h"

class PtVinyl : public KvTableEffect
{
public:
    enum Parameter
    {
        Time, // menu: mode
        Slope,
        Scratch,
        Speed,
        Curve,
        Pattern // menu: gate smoothing
    };

    PtVinyl(int32_t kind, KvSystemInfo* context);

    /// Gate pattern names, by pattern index 0..12.
    static const char* patternName(int32_t pattern);
    /// 1 where a pattern lets the sound through at LFO phase x (0..1), else 0;
    /// unknown patterns are open.
    static float gatePattern(int32_t pattern, double x);

    /// @name Broadcasts (off the audio thread, except tempo changes)
    void sampleRateChanged() override;
    void makeResident() override;
    void tempoChanged() override;

    /// @name Audio thread
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    /// Restarts the tape from the current input. The rings are not cleared: the
    /// slot after the newest sample is kept silent until the ring wraps.
    int32_t restart() override;
    void setActive(bool on) override;

    /// Samples until the tape stands still (or has reached speed), 1e13 for off.
    double stopSamples() const { return stopLength; }
    /// The read head, in samples recorded since the zone start; it stands once a stop
    /// has ended.
    double readOffset() const { return offset; }
    int32_t ringLength() const { return ring.length; }
    int64_t reservedBytes() const { return ring.bytes(); }

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    struct DcBlocker
    {
        float input = 0.0f;
        float output = 0.0f;
        float take(float x)
        {
            output = 0.998f * output + x - input;
            input = x;
            return output;
        }
    };

    /// gatePattern, for the inner loop.
    static float gateAt(int32_t pattern, double x);
    void record(const float* left, const float* right, int32_t frames);
    void readStopLength();
    float tapeSpeedAt(double elapsed, float slope) const;

    DcBlocker dcLeft;
    DcBlocker dcRight;
    KvSlide gate;
    KvSlide curve;
    float samplesPerMs = 44.1f;
    float gateRate = 1.0f;
    float curveRate = 1.0f;
    KvStereoRing ring;
    KvDeclickFade fade;
    int32_t patternIndex = 0;
    float gateValue = 1.0f;
    bool starting = false;
    double tenMs = 441.0;
    double elapsed = 0.0;
    double offset = 0.0;
    double stopLength = 0.0;
    double inverseStop = 0.0;
    double fadeOutStart = 0.0;
    double fadeOutRate = 0.0;
    double lfoPhase = 0.0;
    double lfoIncrement = 0.0;
    bool wrapped = false;
    bool restartPending = true;
};
