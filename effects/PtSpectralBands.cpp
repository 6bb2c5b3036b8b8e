#include "effects/PtSpectralBands.h"

#include "core/effect/KvDelayLine.h"
#include "core/effect/KvVectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr int kBands = PtSpectralBands::kBands;
constexpr int kGroups = kBands / 4;
// Frames whose band terms wait in a chunk to be summed: the sums of several frames
// are independent chains the processor can overlap.
constexpr int kChunk = 16;

/// One band's tap as the reference loop reads it: a tap before the line's start
/// (a delay beyond the line after a tempo change) folds with a full modulo, and a
/// tap in the last slot interpolates towards slot 0.
void tapScalar(const PtSpectralBands& s, float t, float counter, uint32_t w, float& xl, float& xr)
{
    const float length = s.length;
    const float g = t + s.fadeLength <= counter ? 1.0f
                    : t > counter               ? 0.0f
                                                : (counter - t) / s.fadeLength;
    float u = float(w) - t;
    if (u < 0.0f)
    {
        u = std::fmod(u, length);
        if (u < 0.0f) u += length;
    }
    if (!(u < length)) u = 0.0f;
    uint32_t a, b;
    if (u >= length - 1.0f)
        a = uint32_t(length - 1.0f), b = 0;
    else
        a = uint32_t(u), b = a + 1;
    const float fraction = std::min(u - std::floor(u), 1.0f);
    xl = kvdelay::interpolate(s.lineLeft[a], s.lineLeft[b], fraction) * g;
    xr = kvdelay::interpolate(s.lineRight[a], s.lineRight[b], fraction) * g;
}

bool allZero(const float* v, int n)
{
    for (int j = 0; j < n; ++j)
        if (v[j] != 0.0f) return false;
    return true;
}

__m128 select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

/// What the band weights share in a frame: the input level, the band-count and
/// resonance compensations, and the far channel's pan gain.
struct BandMix
{
    __m128 in, bandCount, resonance, far;

    BandMix(float r, float bs, float input, float p)
        : in(_mm_set1_ps(input)), bandCount(_mm_set1_ps(bs > 0.5f ? 1.5f - bs : 1.0f)),
          resonance(_mm_set1_ps(r > 0.75f ? 3.8125f - 3.75f * r : 1.0f)), far(_mm_set1_ps(1.0f - p))
    {
    }
    /// Four bands' weights (gain x level) for their gains e; isLeft marks the bands that
    /// sit fully on the left.
    void weights(__m128 e, __m128 isLeft, __m128& left, __m128& right) const
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 level = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(e, in), bandCount), resonance);
        left = _mm_mul_ps(select(isLeft, one, far), level);
        right = _mm_mul_ps(select(isLeft, far, one), level);
    }
};

/// Eight floats in one vector: two SSE2 registers, or one AVX register in the AVX2 copy.
/// Element-wise operators only, so each lane computes exactly what a scalar would.
using V8 = float __attribute__((vector_size(32)));
// Loads and stores through memcpy: the floats need not sit on a vector's alignment.
void ld8(V8& v, const float* at)
{
    std::memcpy(&v, at, sizeof v);
}
void st8(float* at, const V8& v)
{
    std::memcpy(at, &v, sizeof v);
}
/// Eight floats written as two fours just before: loaded as the same two fours, since a
/// wide load of two narrower stores waits for them to reach the cache.
[[gnu::always_inline]] inline void ld8Halves(V8& v, const float* at)
{
    using V4 = float __attribute__((vector_size(16)));
    V4 low, high;
    std::memcpy(&low, at, sizeof low);
    std::memcpy(&high, at + 4, sizeof high);
    v = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

/// Frames of band terms: per band, each frame's (left, right) pair after the last one's,
/// so one vector sums both channels of several frames.
using Terms = float[PtSpectralBands::kBands][kChunk][2];

/// Bands j to j + 3's left and right terms of one frame; frame points at band 0's pair.
[[gnu::always_inline]] inline void storeTerms(float* frame, int j, __m128 left, __m128 right)
{
    constexpr int band = 2 * kChunk;
    // Opaque to the optimiser, so it addresses all four stores from one register rather
    // than keeping (and spilling) a pointer for every band.
    asm("" : "+r"(frame));
    const __m128 low = _mm_unpacklo_ps(left, right), high = _mm_unpackhi_ps(left, right);
    _mm_storel_pi(reinterpret_cast<__m64*>(frame + band * j), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(frame + band * (j + 1)), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(frame + band * (j + 2)), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(frame + band * (j + 3)), high);
}

/// Samples at i and i + 1 of four indexes: {line[i_k]} and {line[i_k + 1]}.
void loadPairs(const float* line, const int32_t* i, __m128& at, __m128& next)
{
    auto pair = [line](int32_t k) { return reinterpret_cast<const __m64*>(line + k); };
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(i[0])), pair(i[1]));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(i[2])), pair(i[3]));
    at = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    next = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
}
/// The band loop; each vector path compiles it for its own width (kWide: AVX2).
template <bool kWide>
[[gnu::always_inline]] inline void runBands(PtSpectralBands& s, float* left, float* right,
                                            int32_t frames)
{
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 lengths = _mm_set1_ps(s.length), lastSlot = _mm_set1_ps(s.length - 1.0f);
    const __m128 below = _mm_set1_ps(-s.length), fade = _mm_set1_ps(s.fadeLength);

    // Which bands sit fully on the left in this pattern.
    __m128 leftFull[kGroups];
    for (int k = 0; k < kGroups; ++k)
    {
        alignas(16) int32_t full[4];
        for (int b = 0; b < 4; ++b)
        {
            const int j = 4 * k + b;
            const bool onLeft = s.pattern == 1   ? (j % 4) < 2
                                : s.pattern == 2 ? (j / 4) % 2 == 1
                                                 : j % 2 == 0;
            full[b] = onLeft ? -1 : 0;
        }
        leftFull[k] = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(full)));
    }

    // Locals: stores through the arrays could otherwise alias these fields.
    double* const times = s.delay;
    const double* const timeSteps = s.delayStep;
    float* const tunings = s.tuning;
    const float* const tuningSteps = s.tuningStep;
    float* const enables = s.enable;
    const float* const enableSteps = s.enableStep;
    float* const coefficients = s.f;
    float* const lows[2] = {s.low[0], s.low[1]};
    float* const bps[2] = {s.band[0], s.band[1]};
    const float* const lines[2] = {s.lineLeft, s.lineRight};
    const int32_t cap = s.counterCap;
    const float slots = s.length;
    int32_t counter = *s.gateCounter;
    float bandQ = *s.q;
    uint32_t w = s.write;
    // Delay times whose ramps stand still keep their value after the first sample (adding
    // a zero step again changes no bit), and once every gate is open it stays open.
    bool still = true;
    for (int j = 0; j < kBands; ++j)
        still = still && timeSteps[j] == 0.0;
    bool fresh = true, allOpen = false;
    __m128 held[kGroups] = {};
    alignas(32) float x[2][kBands];
    alignas(32) Terms terms;
    const bool tuningStill = allZero(tuningSteps, kBands);
    bool tuned = false;
    for (int32_t done = 0; done < frames; done += kChunk)
    {
        const int32_t n = std::min(kChunk, frames - done);
        // Smoothers at rest and still band gains: each band's weight (gain x level) is
        // the same for every frame of the chunk, so it is worked out once, by the same
        // operations the frame loop would use.
        const bool steady = allZero(enableSteps, kBands) &&
                            s.resonance->atRest(s.resonanceTarget) &&
                            s.bands->atRest(s.bandsTarget) && s.input->atRest(s.inputTarget) &&
                            s.pan->atRest(s.panTarget);
        alignas(16) float weight[2][kBands];
        if (steady)
        {
            const float r = s.resonance->state;
            if (std::abs(r - s.resonanceTarget) >= 0.001f) bandQ = 1.0f - r;
            const BandMix mix(r, s.bands->state, s.input->state, s.pan->state);
            for (int j = 0; j < kBands; j += 4)
            {
                // A still ramp adds its zero step once, as the frame loop would.
                const __m128 e = _mm_add_ps(_mm_load_ps(enables + j), _mm_load_ps(enableSteps + j));
                _mm_store_ps(enables + j, e);
                __m128 wl, wr;
                mix.weights(e, leftFull[j / 4], wl, wr);
                _mm_store_ps(weight[0] + j, wl);
                _mm_store_ps(weight[1] + j, wr);
            }
        }
        for (int32_t i = 0; i < n; ++i)
        {
            if (counter < cap) ++counter;
            const auto counterF = float(counter);
            const __m128 counters = _mm_set1_ps(counterF);
            const __m128 position = _mm_set1_ps(float(w));
            if (fresh)
                for (int j = 0; j < kBands; j += 4)
                {
                    const __m128d d0 =
                        _mm_add_pd(_mm_load_pd(times + j), _mm_load_pd(timeSteps + j));
                    const __m128d d1 =
                        _mm_add_pd(_mm_load_pd(times + j + 2), _mm_load_pd(timeSteps + j + 2));
                    _mm_store_pd(times + j, d0);
                    _mm_store_pd(times + j + 2, d1);
                    held[j / 4] = _mm_movelh_ps(_mm_cvtpd_ps(d0), _mm_cvtpd_ps(d1));
                }
            // One group of four taps; true where all four gates are open.
            auto tapGroup = [&](int k) __attribute__((always_inline))
            {
                const int j = 4 * k;
                const __m128 t = held[k];
                // Past the gate (the usual case) the taps pass as they are: x 1 is exact.
                bool open = allOpen;
                __m128 g = one;
                if (!open)
                {
                    const __m128 full = _mm_cmple_ps(_mm_add_ps(t, fade), counters);
                    open = _mm_movemask_ps(full) == 15;
                    if (!open)
                    {
                        const __m128 off = _mm_cmpgt_ps(t, counters);
                        const __m128 ramp = _mm_div_ps(_mm_sub_ps(counters, t), fade);
                        g = select(full, one, _mm_andnot_ps(off, ramp));
                    }
                }

                __m128 u = _mm_sub_ps(position, t);
                // Within one line length behind the start: the modulo leaves u as it is.
                const bool near = _mm_movemask_ps(_mm_cmpgt_ps(u, below)) == 15;
                u = select(_mm_cmplt_ps(u, zero), _mm_add_ps(u, lengths), u);
                u = _mm_andnot_ps(_mm_cmpnlt_ps(u, lengths), u);
                if (!near || _mm_movemask_ps(_mm_cmpge_ps(u, lastSlot)) != 0)
                {
                    alignas(16) float at[4];
                    _mm_store_ps(at, t);
                    for (int b = 0; b < 4; ++b)
                        tapScalar(s, at[b], counterF, w, x[0][j + b], x[1][j + b]);
                    return open;
                }
                const __m128i whole = _mm_cvttps_epi32(u);
                const __m128 fraction = _mm_min_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(whole)), one);
                alignas(16) int32_t index[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(index), whole);
                for (int c = 0; c < 2; ++c)
                {
                    __m128 a, b;
                    loadPairs(lines[c], index, a, b);
                    const __m128 tap = kvdelay::interpolate(a, b, fraction);
                    _mm_store_ps(x[c] + j, open ? tap : _mm_mul_ps(tap, g));
                }
                return open;
            };
            bool everyGateOpen = true;
            if constexpr (kWide)
            {
                // Two groups in one vector where every tap is a plain one with its gate
                // open; otherwise each group on its own, as above. The lanes do what the
                // four-wide code does, so this path gives the same bits.
                using V8i = int32_t __attribute__((vector_size(32)));
                using V4 = float __attribute__((vector_size(16)));
                const V8 zero8 = {}, one8 = zero8 + 1.0f, lengths8 = zero8 + slots;
                const V8 lastSlot8 = zero8 + (slots - 1.0f), below8 = zero8 + (-slots);
                const V8 position8 = zero8 + float(w), counters8 = zero8 + counterF;
                const V8 fade8 = zero8 + s.fadeLength;
                // Whether every lane of a comparison holds.
                auto every = [](const V8i& m) __attribute__((always_inline))
                {
                    const V8i folded = m & __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
                    return folded[0] & folded[1] & folded[2] & folded[3];
                };
                for (int k = 0; k < kGroups; k += 2)
                {
                    V8 t;
                    ld8(t, reinterpret_cast<const float*>(held + k));
                    bool open = allOpen;
                    if (!open) open = every(t + fade8 <= counters8) != 0;
                    V8 u = position8 - t;
                    const bool near = every(u > below8) != 0;
                    u = u < zero8 ? u + lengths8 : u;
                    u = u < lengths8 ? u : zero8;
                    if (!open || !near || every(u < lastSlot8) == 0)
                    {
                        const bool first = tapGroup(k);
                        const bool second = tapGroup(k + 1);
                        everyGateOpen = everyGateOpen && first && second;
                        continue;
                    }
                    const V8i whole = __builtin_convertvector(u, V8i);
                    const V8 below1 = u - __builtin_convertvector(whole, V8);
                    const V8 fraction = below1 < one8 ? below1 : one8;
                    alignas(32) int32_t index[8];
                    std::memcpy(index, &whole, sizeof index);
                    for (int c = 0; c < 2; ++c)
                    {
                        __m128 a0, b0, a1, b1;
                        loadPairs(lines[c], index, a0, b0);
                        loadPairs(lines[c], index + 4, a1, b1);
                        const V8 a =
                            __builtin_shufflevector(V4(a0), V4(a1), 0, 1, 2, 3, 4, 5, 6, 7);
                        const V8 b =
                            __builtin_shufflevector(V4(b0), V4(b1), 0, 1, 2, 3, 4, 5, 6, 7);
                        st8(x[c] + 4 * k, a + (b - a) * fraction);
                    }
                }
            }
            else
                for (int k = 0; k < kGroups; ++k)
                {
                    const bool open = tapGroup(k);
                    everyGateOpen = everyGateOpen && open;
                }
            // Still tunings reach their value with the first zero step and keep it.
            if (!tuned)
#pragma GCC unroll 8
                for (int j = 0; j < kBands; j += 4)
                {
                    const __m128 c =
                        _mm_add_ps(_mm_load_ps(tunings + j), _mm_load_ps(tuningSteps + j));
                    _mm_store_ps(tunings + j, c);
                    _mm_store_ps(coefficients + j, c);
                }
            tuned = tuningStill;
            float r = 0.0f;
            if (!steady)
            {
                r = s.resonance->next(s.resonanceTarget);
                if (std::abs(r - s.resonanceTarget) >= 0.001f) bandQ = 1.0f - r;
            }
            const V8 q8 = {bandQ, bandQ, bandQ, bandQ, bandQ, bandQ, bandQ, bandQ};
            for (int c = 0; c < 2; ++c)
#pragma GCC unroll 4
                for (int j = 0; j < kBands; j += 8)
                {
                    V8 fj, lp, bp, xj;
                    ld8Halves(fj, coefficients + j);
                    ld8(lp, lows[c] + j);
                    ld8(bp, bps[c] + j);
                    ld8Halves(xj, x[c] + j);
                    const V8 hp = (xj - q8 * bp) - lp;
                    bp = bp + fj * hp;
                    st8(bps[c] + j, bp);
                    const V8 low = lp + fj * bp;
                    st8(lows[c] + j, low);
                }
            float* const frameTerms = terms[0][i];
            if (steady)
            {
#pragma GCC unroll 8
                for (int j = 0; j < kBands; j += 4)
                {
                    storeTerms(frameTerms, j,
                               _mm_mul_ps(_mm_load_ps(weight[0] + j), _mm_load_ps(bps[0] + j)),
                               _mm_mul_ps(_mm_load_ps(weight[1] + j), _mm_load_ps(bps[1] + j)));
                }
            }
            else
            {
                const float bs = s.bands->next(s.bandsTarget);
                const float in = s.input->next(s.inputTarget);
                const BandMix mix(r, bs, in, s.pan->next(s.panTarget));
#pragma GCC unroll 8
                for (int j = 0; j < kBands; j += 4)
                {
                    const __m128 e =
                        _mm_add_ps(_mm_load_ps(enables + j), _mm_load_ps(enableSteps + j));
                    _mm_store_ps(enables + j, e);
                    __m128 wl, wr;
                    mix.weights(e, leftFull[j / 4], wl, wr);
                    storeTerms(frameTerms, j, _mm_mul_ps(wl, _mm_load_ps(bps[0] + j)),
                               _mm_mul_ps(wr, _mm_load_ps(bps[1] + j)));
                }
            }
            fresh = !still;
            allOpen = still && everyGateOpen;
            w = float(w + 1) >= slots ? 0 : w + 1;
        }
        // A chunk short of a whole four frames sums zeros it never writes out.
        for (int32_t i = n; i % 4 != 0; ++i)
            for (int j = 0; j < kBands; ++j)
                terms[j][i][0] = terms[j][i][1] = 0.0f;
        // In band order, as the reference loop adds them, four frames at a time: even
        // lanes sum the left terms, odd lanes the right ones.
        for (int32_t i = 0; i < n; i += 4)
        {
            V8 sum = {};
#pragma GCC unroll 32
            for (int j = 0; j < kBands; ++j)
            {
                V8 term;
                ld8(term, terms[j][i]);
                sum = sum + term;
            }
            for (int32_t k = 0; k < std::min(4, n - i); ++k)
            {
                left[done + i + k] = sum[2 * k];
                right[done + i + k] = sum[2 * k + 1];
            }
        }
    }
    *s.gateCounter = counter;
    *s.q = bandQ;
    s.write = w;
}

void runSse2(PtSpectralBands& s, float* left, float* right, int32_t frames)
{
    runBands<false>(s, left, right, frames);
}

KV_TARGET_AVX2 void runAvx2(PtSpectralBands& s, float* left, float* right, int32_t frames)
{
    runBands<true>(s, left, right, frames);
}
} // namespace

void PtSpectralBands::run(float* left, float* right, int32_t frames)
{
    if (kvVectorPath() == KvVectorPath::avx2)
        runAvx2(*this, left, right, frames);
    else
        runSse2(*this, left, right, frames);
}
