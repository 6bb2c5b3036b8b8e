#pragma once
// Two-formant vowel filter. No lane of its own: the Filter unit owns one,
// forwards four parameters and a menu to it, and drives it directly.
// Per channel two formant filters run in parallel, tuned from a nine-vowel table with
// A blended towards B (a 24 ms glide); the kind picks the structure:
//   0 state-variable high (formant a) and band (b)   1 band-pass biquads
//   2 two state-variable sections band to band       3 low to low (b: one section)
//   4 damped combs, the right one sample behind the left (no menu entry)
// Threads: the setters only store; the audio thread derives every coefficient in
// updateTargets and restart. The comb lines are sized off the audio thread.

#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvTableEffect.h"

/// The formant structures the menu offers; kind 4 (the comb) has no menu entry.
inline constexpr const char* kVowelFilterKinds[] = {"Highpass", "Lowpass", "Bandpass", "Comb"};
inline constexpr const char* kVowelNames[] = {"U", "O", "A:", "A", "OE", "UE", "AE", "E", "I"};

class KvVowelFilter : public KvTableEffect
{
public:
    static constexpr int32_t kCombKind = 4;

    KvVowelFilter(int32_t kind, KvSystemInfo* context, void* userData = nullptr);
    ~KvVowelFilter() override;
    KvVowelFilter(const KvVowelFilter&) = delete;
    KvVowelFilter& operator=(const KvVowelFilter&) = delete;

    void sampleRateChanged() override;
    /// @name Audio thread
    void process(float* left, float* right, int32_t frames) override;
    /// The mix glide, then every coefficient of the current kind from the stored values.
    void updateTargets() override;
    /// Clears all filter state and the comb lines; the mix jumps to its target.
    int32_t restart() override;
    /// Clears filter and delay state.
    void reset();
    /// process, and in the same loop the direct filter's run over its own buffers, for the
    /// state-variable kinds with a direct high- or low-pass; false (nothing done) otherwise.
    bool processWith(KvDirectFilter& direct, float* directLeft, float* directRight, float* left,
                     float* right, int32_t frames);

    /// Values are clamped to 0.01..0.99 before they are stored.
    void setParameter(uint32_t index, float value) override;
    /// Option 0 is the filter kind, 0..4 (the comb has no menu entry but is a kind).
    void setOption(int32_t index, int32_t choice) override;
    int32_t getOption(int32_t index) override;
    void getStepNames(int32_t index, KvStringList& out) override;

    /// The vowel a knob value selects, or -1 when it selects none.
    static int32_t vowelIndex(float value);

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

public:
    /// @name Derived values, read by tests
    struct Formant
    {
        float f = 0.0f, q = 0.0f;                         ///< state-variable coefficients
        float b0 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f; ///< band-pass biquad
        float delay = 1.0f;                               ///< comb, samples
    };
    int32_t kind = 0;
    float mix = 0.0f, mixTarget = 0.0f;
    float frequency[2] = {};  ///< Fa, Fb in Hz
    float resonanceT = 0.0f;  ///< v^0.84
    float bandDamping = 0.0f; ///< 1 - 0.98 t
    float combFeedback = 0.0f;
    Formant formant[2];

private:
    struct Svf
    {
        float band = 0.0f, low = 0.0f, high = 0.0f;
    };
    struct Channel
    {
        Svf first[2], second[2]; ///< per formant
        float x1 = 0.0f;         ///< biquad previous input, shared by both formants
        float y1[2] = {}, y2[2] = {};
        float combState[2] = {}, combOut[2] = {}, combRead[2] = {};
    };

    void derive(bool force);
    void completeKind();
    void lookup(float frequencyHz, float cap, Formant& out) const;
    template <int32_t directType>
    void runSvf(float* left, float* right, int32_t frames, KvDirectFilter* direct,
                float* directLeft, float* directRight);
    void runBiquads(float* left, float* right, int32_t frames);
    void runComb(float* left, float* right, int32_t frames);

    std::atomic<int32_t> filterKind{0};
    float seen[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    float mixStep = 0.0f, mixStepsLeft = 0.0f, mixLastTarget = 0.0f;
    float cutoffScale = 0.0f, bandCeiling = 0.0f, bandFloor = 0.0f, angleScale = 0.0f;
    float samplesPerMs = 44.1f;
    float dampE = 0.0f, dampRecip = 0.0f, dampEMinus1 = 0.0f;
    Channel channel[2];
    KvFloatBuffer lines[4]; ///< formant a left, right; formant b left, right
    uint32_t combWrite[2] = {};
    uint32_t combLength = 1;
};
