#pragma once
// Filter (lane kind 8): sixteen filter types crossfaded with a two-formant vowel filter.
//   0..3    the direct filter's high-pass, band-pass, low-pass and comb
//   4..11   cookbook sections, 12 dB (one) or 24 dB (two in series); "12dB BP" runs two
//           sections like "24dB BP", both band-passes x 2.4
//   12..15  the four ladder models
// The cutoff glides over 25 ms of control ticks. A zone after a gap starts from clean
// state without a fade, whatever type played before; a zone right after another keeps its
// state unless the type changed, which clears it and fades in from the last output over
// at most 4 ms.
//
// Threads: the setters only store (atomics in the base and the vowel filter); the audio
// thread derives everything from the stored values in updateTargets and restart.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvTableEffect.h"
#include "effects/KvVowelFilter.h"
#include "effects/LadderFilter.h"
#include "effects/PtBiquadSection.h"

class PtFilter : public KvTableEffect
{
public:
    enum Parameter
    {
        Cutoff,
        Resonance,
        FilterVowel,
    };
    enum Type : int32_t
    {
        firstSectionType = 4,
        bandPass12 = 7,
        firstLadderType = 12,
        typeCount = 16,
    };
    static constexpr int32_t blockFrames = 32;

    PtFilter(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    /// Values are clamped to 0..1; the vowel parameters go on to the vowel filter.
    void setParameter(uint32_t index, float value) override;
    /// Option 3 is the vowel filter's kind.
    void setOption(int32_t index, int32_t choice) override;
    int32_t getOption(int32_t index) override;

    void sampleRateChanged() override;
    /// @name Audio thread
    /// Calls longer than 32 frames run in 32-frame pieces.
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// Hz of a Cutoff value.
    static float cutoffHz(float v) { return 18000.0f * v * v * v + 30.0f; }
    /// Section Q of a Resonance value.
    static float sectionQ(float v) { return 2.5f * v + 0.1f; }
    /// The design number a type's sections use.
    static int32_t designOf(int32_t type);
    /// Filter and vowel gains of a Filter/Vowel value.
    static void crossfadeGains(float x, float& filterGain, float& vowelGain);

    KvVowelFilter vowelFilter;

    /// @name State, read by tests
    int32_t type = 0;
    int32_t lastProcessedType = 0;
    float glideCurrent = 0.0f; ///< Hz
    int32_t glideStepsLeft = 0;
    KvDeclickFade fade;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    void readValues();
    void glideCutoff();
    void designSections(float cutoff, bool reset);
    void setLadders(float cutoff, float resonance);
    void clearState();
    void processPiece(float* left, float* right, int32_t frames);
    void runFilterPath(float* left, float* right, int32_t frames);

    KvDirectFilter directFilter;
    float glideTarget = 0.0f, glideStep = 0.0f;
    float glideRate = 0.0f;
    PtBiquadSection sections[4]; // left 1, right 1, left 2, right 2
    MicrotrackerMoog microtracker[2];
    StilsonMoog stilson[2];
    MusicDSPMoog musicDsp[2];
    OberheimVariationMoog oberheim[2];
    /// Derived from the stored values on the audio thread.
    float cutoff = 30.0f;
    float q = 1.35f;
    float resonance = 0.5f;
    int32_t designNumber = 0;
    bool bandPassBoost = false;
    uint8_t restartPending = 1;
};
