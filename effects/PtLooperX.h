#pragma once
// Looper A (lane kind 0): a stutter looper. At its zone start it records the
// input into a ring and at once replays it in repeats whose length and
// direction follow a four-step play-mode pattern; the loop size can grow or
// shrink over the zone, repeats alternate in length (Swing) and side (Pan), fade
// out early (Decay), and the speed drifts, stays or wobbles (Pitch).

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvTableEffect.h"

class PtLooperX : public KvTableEffect
{
public:
    enum Parameter
    {
        Size,
        SizeChange,
        Pitch,
        Pan,
        Decay,
        Swing,
        Volume
    };

    PtLooperX(int32_t kind, KvSystemInfo* context);

    /// @name Broadcasts (off the audio thread, except tempo changes)
    /// Recomputes rate-dependent values and prepares the rings for the slowest
    /// accepted tempo, so tempo changes never allocate.
    void sampleRateChanged() override;
    void makeResident() override;
    /// Takes the new ring length; positions past it are folded into the ring.
    void tempoChanged() override;

    /// @name Audio thread
    void process(float* left, float* right, int32_t frames) override;
    int32_t restart() override;
    int32_t startZone(double zoneLengthSamples, int32_t reserved) override;
    void setActive(bool on) override;

    /// Loop base length in samples for a size mode and Size value.
    double sizeSamples(int32_t sizeMode, float size) const;
    /// Size +/- factor on the loop size reached at the zone end.
    static float sizeFactor(float value);
    /// Playback speed of the "Static" pitch mode.
    static float staticPitch(float value);

    int32_t ringLength() const { return length; }

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    void record(const float* left, const float* right, int32_t frames);
    void startRepeat();
    float envelope(uint32_t count, double position) const;
    /// The envelope's bounds change only with a repeat, its decay or the fade length.
    void updateEnvelopeBounds();
    struct Head
    {
        double input; // ring index of the current frame's input
        double position;
        double increment;
        uint32_t count;
        int32_t elapsed;
        float level;
    };
    int32_t playSteady(Head& head, float* left, float* right, int32_t from, int32_t frames,
                       float target, bool steady) const;

    KvFloatBuffer ringLeft;
    KvFloatBuffer ringRight;
    float volumeCoefficient = 0.0f;
    float volume = 0.0f;
    KvDeclickFade fade;
    int32_t length = 0; // ring length in samples: 8 beats
    uint32_t repeatCount = 0;
    double repeatLength = 0.0;
    uint32_t recordLength = 0;
    int32_t fadeLength = 32;
    double loopSize = 0.0;
    double loopSizeEnd = 0.0;
    uint32_t repeatIndex = 0;
    int32_t zoneLength = 0;
    int32_t zoneElapsed = 0;
    double readPosition = 0.0;
    double readIncrement = 1.0;
    double decayLength = 0.0;
    double envelopeFade = 32.0;
    double envelopeDecayEnd = -32.0;
    double envelopeRepeatEnd = -32.0;
    float leftGain = 1.0f;
    float rightGain = 1.0f;
    bool recording = false;
    bool silent = false;
    bool swingToggle = false;
    bool restartPending = true;
};
