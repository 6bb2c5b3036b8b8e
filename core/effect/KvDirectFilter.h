#pragma once
// A stereo filter that units own as a member and run in place, one of five types:
//   0 high-pass  one state-variable section (12 dB/oct), f and q from the two grids
//   1 band-pass  y = b0 x[n] + b2 x[n-1] + c1 y[n-1] + c2 y[n-2]
//   2 low-pass   two state-variable sections (24 dB/oct), f and q from the grids
//   3 comb       delay sr / (2 fc), feedback -b^0.9, saturating write w (1 - |w|/4),
//                a one-pole damping near 6 kHz in the loop; the right channel one
//                sample longer
//   4 ladder     four one-poles with global feedback and a cubic soft clip
// A cutoff argument up to 1 is normalised, (0.9 c + 0.1)^3 x 20000 Hz; above 1 it is Hz.
// When cutoff or resonance change between calls, types 0, 2 and 3 glide their
// coefficients linearly across the call, arriving on its last sample.
//
// Threads: the constructor and sampleRateChanged run off the audio thread (they size
// the comb lines); everything else runs on the owner's audio thread.

#include "core/effect/KvFloatBuffer.h"

#include <emmintrin.h>

#include <cstdint>

class KvSystemInfo;

class KvDirectFilter
{
public:
    enum Type : int32_t
    {
        highPass = 0,
        bandPass = 1,
        lowPass = 2,
        comb = 3,
        ladder = 4,
    };
    /// Comb line length at 44,100 Hz; it follows the rate.
    static constexpr int32_t baseCombLength = 1600;
    /// The two 11 x 11 grids (row = shaped resonance step, column = cutoff in twentieths
    /// of the rate) and one spare entry.
    static constexpr int gridSize = 122;
    static const float frequencyGrid[gridSize];
    static const float dampingGrid[gridSize];

    explicit KvDirectFilter(KvSystemInfo* context);
    virtual ~KvDirectFilter() = default;
    KvDirectFilter(const KvDirectFilter&) = delete;
    KvDirectFilter& operator=(const KvDirectFilter&) = delete;

    /// The owner calls this from its own rate handling; nothing happens when the rate
    /// is the one seen last. Comb storage grows, never shrinks, and is cleared.
    void sampleRateChanged();
    /// A clean start: stores the arguments, recomputes, and clears every filter state
    /// (and, for the comb, its lines). Called also when nothing changed.
    void setFilter(int32_t type, float cutoff, float resonance);
    /// Fills one type's targets from the stored cutoff and resonance.
    void computeCoefficients(int32_t type);
    /// Filters both channels in place. Recomputes only when the normalised cutoff or the
    /// scaled resonance changed; a new type alone keeps that type's previous targets.
    void process(float* left, float* right, int32_t frames, int32_t type, float cutoff,
                 float resonance);

    /// The first half of process: new targets and a glide spread over frames samples,
    /// which later run calls may cover in several pieces.
    void prepare(int32_t frames, int32_t type, float cutoff, float resonance);
    /// The second half of process: the per-sample loops of the held type.
    void run(float* left, float* right, int32_t frames);

    /// Hz of a cutoff argument.
    static float normalisedCutoff(float cutoff);

    /// @name One sample of the state-variable types, the left and right channel in lanes
    /// 0 and 1 of a vector, for run and for owners that run them inside their own loops:
    /// load the state, step per sample with the ramp values broadcast, store it back.
    struct SvfLanes
    {
        __m128 band, low, high;
    };
    void loadHighPass(SvfLanes& s) const { s = lanes(highState); }
    void storeHighPass(const SvfLanes& s) { store(s, highState); }
    void loadLowPass(SvfLanes& a, SvfLanes& b) const
    {
        a = lanes(lowState1);
        b = lanes(lowState2);
    }
    void storeLowPass(const SvfLanes& a, const SvfLanes& b)
    {
        store(a, lowState1);
        store(b, lowState2);
    }
    static __m128 highPassStep(SvfLanes& st, __m128 f, __m128 q, __m128 x)
    {
        st.band = _mm_add_ps(st.band, _mm_mul_ps(f, st.high));
        st.low = _mm_add_ps(st.low, _mm_mul_ps(f, st.band));
        st.high = _mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(q, st.band), st.low));
        return st.high;
    }
    static __m128 lowPassStep(SvfLanes& a, SvfLanes& b, __m128 f, __m128 q, __m128 x)
    {
        a.band = _mm_add_ps(a.band, _mm_mul_ps(f, a.high));
        a.low = _mm_add_ps(a.low, _mm_mul_ps(f, a.band));
        a.high = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, a.band)), a.low);
        b.band = _mm_add_ps(b.band, _mm_mul_ps(f, b.high));
        b.low = _mm_add_ps(b.low, _mm_mul_ps(f, b.band));
        b.high = _mm_sub_ps(_mm_sub_ps(a.low, _mm_mul_ps(q, b.band)), b.low);
        return b.low;
    }

    /// @name Stored arguments and targets (owners that run the arithmetic read them)
    float lastCutoffArgument = 0.0f;
    int32_t type = highPass;
    float cutoff = 0.0f;    ///< Hz
    float resonance = 0.0f; ///< after the type's scaling
    float highPassF = 0.0f, highPassQ = 0.0f;
    float lowPassF = 0.0f, lowPassQ = 0.0f;
    float b0 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    float combDelay = 0.0f; ///< samples, held inside the line
    float combFeedback = 0.0f;
    float ladderFeedback = 0.0f, ladderPole = 0.0f, ladderK = 0.0f;
    /// Coefficient glide: A is the frequency coefficient or the comb delay, B the
    /// damping coefficient or the comb feedback.
    float currentA = 0.0f, stepA = 0.0f, currentB = 0.0f, stepB = 0.0f;
    uint32_t combWrite = 0;
    uint32_t combLength = 0;
    KvFloatBuffer combLeft, combRight;
    /// Loop damping: e, 1/(e + 1), e - 1.
    float dampE = 0.0f, dampRecip = 0.0f, dampEMinus1 = 0.0f;

private:
    struct Svf
    {
        float band = 0.0f, low = 0.0f, high = 0.0f;
    };
    struct BandPass
    {
        float x1 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    struct Comb
    {
        float state = 0.0f, last = 0.0f;
    };
    struct Ladder
    {
        float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;
        float x0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f; // previous inputs of each stage
    };

    void clearHistory();
    static SvfLanes lanes(const Svf (&st)[2])
    {
        return {_mm_set_ps(0.0f, 0.0f, st[1].band, st[0].band),
                _mm_set_ps(0.0f, 0.0f, st[1].low, st[0].low),
                _mm_set_ps(0.0f, 0.0f, st[1].high, st[0].high)};
    }
    static void store(const SvfLanes& s, Svf (&st)[2])
    {
        float v[3][4];
        _mm_storeu_ps(v[0], s.band);
        _mm_storeu_ps(v[1], s.low);
        _mm_storeu_ps(v[2], s.high);
        for (int c = 0; c < 2; ++c)
            st[c] = {v[0][c], v[1][c], v[2][c]};
    }
    static void gridLookup(float t, float cap, int limit, int column, float fx, float& f, float& q);
    void runHighPass(float* left, float* right, int32_t frames);
    void runBandPass(float* left, float* right, int32_t frames);
    void runLowPass(float* left, float* right, int32_t frames);
    void runComb(float* left, float* right, int32_t frames);
    void runLadder(float* left, float* right, int32_t frames);

    KvSystemInfo* context;
    float rateSeen = 0.0f;
    float cutoffScale = 0.0f;
    float bandCeiling = 0.0f, bandFloor = 0.0f;
    float angleScale = 0.0f;
    float samplesPerMs = 0.0f;
    Svf highState[2];
    Svf lowState1[2], lowState2[2];
    BandPass bandState[2];
    Comb combState[2];
    Ladder ladderState[2];
};
