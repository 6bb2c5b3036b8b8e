#include "effects/PtSpectralBands.h"

#include "core/effect/KvDelayLine.h"
#include "core/effect/KvVectorPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <immintrin.h> // also declares the AVX builtin the AVX2 copy calls
#include <type_traits>

namespace
{
constexpr int kBands = PtSpectralBands::kBands;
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
    const float* line = s.line;
    xl = kvdelay::interpolate(line[2 * a], line[2 * b], fraction) * g;
    xr = kvdelay::interpolate(line[2 * a + 1], line[2 * b + 1], fraction) * g;
}

/// Whether every value is +0 or -0, as their bits say: one pass without branches. (A
/// denormal counts as not zero here, which only forgoes a shortcut.)
template <class T> bool allZero(const T* v)
{
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    Bits any = 0;
    for (int j = 0; j < PtSpectralBands::kBands; ++j)
    {
        Bits b;
        std::memcpy(&b, v + j, sizeof b);
        any |= b << 1; // without the sign
    }
    return any == 0;
}

/// Which bands sit fully on the left, by pan pattern: "Pan" the even bands, "Pan 2" the
/// first two of every four, "Pan 3" the second four of every eight.
constexpr auto kLeftFull = []
{
    std::array<std::array<int32_t, PtSpectralBands::kBands>, 3> full{};
    for (int j = 0; j < PtSpectralBands::kBands; ++j)
    {
        full[0][j] = j % 2 == 0 ? -1 : 0;
        full[1][j] = (j % 4) < 2 ? -1 : 0;
        full[2][j] = (j / 4) % 2 == 1 ? -1 : 0;
    }
    return full;
}();

/// Eight floats in one vector: two SSE2 registers, or one AVX register in the AVX2 copy.
/// Element-wise operators only, so each lane computes exactly what a scalar would.
using V8 = float __attribute__((vector_size(32)));
using V8i = int32_t __attribute__((vector_size(32)));
using V4 = float __attribute__((vector_size(16)));
using V4d = double __attribute__((vector_size(32)));
// Loads and stores through memcpy: the floats need not sit on a vector's alignment.
template <class V, class T> [[gnu::always_inline]] inline void load(V& v, const T* at)
{
    std::memcpy(&v, at, sizeof v);
}
template <class V, class T> [[gnu::always_inline]] inline void store(T* at, const V& v)
{
    std::memcpy(at, &v, sizeof v);
}
[[gnu::always_inline]] inline V4 lowHalf(const V8& v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline V4 highHalf(const V8& v)
{
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline void join(V8& v, const V4& low, const V4& high)
{
    v = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

/// One bit per lane of a comparison, lane 0 the lowest.
template <bool kWide> [[gnu::always_inline]] inline int lanes(const V8i& m)
{
#if defined(__clang__)
    // clang vets the builtin against this helper's own target, not its caller's; the two
    // halves give the same bits.
    if constexpr (false)
#else
    if constexpr (kWide)
#endif
        return __builtin_ia32_movmskps256(V8(m));
    else
        return _mm_movemask_ps(lowHalf(V8(m))) | _mm_movemask_ps(highHalf(V8(m))) << 4;
}

/// m ? yes : no, lane by lane.
template <bool kWide>
[[gnu::always_inline]] inline void choose(V8& out, const V8i& m, const V8& yes, const V8& no)
{
    if constexpr (kWide)
        out = m ? yes : no;
    else
        out = V8((V8i(yes) & m) | (V8i(no) & ~m));
}
__m128 select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

/// Frames of band terms: per band, each frame's (left, right) pair after the last one's,
/// so one vector sums both channels of several frames.
using Terms = float[PtSpectralBands::kBands][kChunk][2];

/// Bands j to j + 3's left and right terms of one frame; frame points at band 0's pair.
[[gnu::always_inline]] inline void storeTerms(float* frame, int j, __m128 left, __m128 right)
{
    constexpr int band = 2 * kChunk;
    const __m128 low = _mm_unpacklo_ps(left, right), high = _mm_unpackhi_ps(left, right);
    _mm_storel_pi(reinterpret_cast<__m64*>(frame + band * j), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(frame + band * (j + 1)), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(frame + band * (j + 2)), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(frame + band * (j + 3)), high);
}
/// Bands j to j + 7's terms.
template <bool kWide>
[[gnu::always_inline]] inline void storeTerms(float* frame, int j, const V8& left, const V8& right)
{
    // Opaque to the optimiser, so it addresses all eight stores from one register rather
    // than keeping (and spilling) a pointer for every band.
    asm("" : "+r"(frame));
    if constexpr (kWide)
    {
        // Pairs in both halves at once: bands j, j + 1 | j + 4, j + 5 and j + 2, j + 3 |
        // j + 6, j + 7.
        constexpr int band = 2 * kChunk;
        const V8 low = __builtin_shufflevector(left, right, 0, 8, 1, 9, 4, 12, 5, 13);
        const V8 high = __builtin_shufflevector(left, right, 2, 10, 3, 11, 6, 14, 7, 15);
        const __m128 pairs[4] = {lowHalf(low), lowHalf(high), highHalf(low), highHalf(high)};
        for (int k = 0; k < 4; ++k)
        {
            _mm_storel_pi(reinterpret_cast<__m64*>(frame + band * (j + 2 * k)), pairs[k]);
            _mm_storeh_pi(reinterpret_cast<__m64*>(frame + band * (j + 2 * k + 1)), pairs[k]);
        }
    }
    else
    {
        storeTerms(frame, j, lowHalf(left), lowHalf(right));
        storeTerms(frame, j + 4, highHalf(left), highHalf(right));
    }
}

/// Four taps' slots i and i + 1 of both channels: one 16-byte read per tap gives
/// left[i], right[i], left[i + 1], right[i + 1]; a 4 x 4 transpose sorts them.
[[gnu::always_inline]] inline void loadFourTaps(const float* line, const uint32_t* index,
                                                __m128& leftAt, __m128& leftNext, __m128& rightAt,
                                                __m128& rightNext)
{
    const __m128 p0 = _mm_loadu_ps(line + 2 * size_t(index[0]));
    const __m128 p1 = _mm_loadu_ps(line + 2 * size_t(index[1]));
    const __m128 p2 = _mm_loadu_ps(line + 2 * size_t(index[2]));
    const __m128 p3 = _mm_loadu_ps(line + 2 * size_t(index[3]));
    const __m128 at01 = _mm_unpacklo_ps(p0, p1), next01 = _mm_unpackhi_ps(p0, p1);
    const __m128 at23 = _mm_unpacklo_ps(p2, p3), next23 = _mm_unpackhi_ps(p2, p3);
    leftAt = _mm_movelh_ps(at01, at23);
    rightAt = _mm_movehl_ps(at23, at01);
    leftNext = _mm_movelh_ps(next01, next23);
    rightNext = _mm_movehl_ps(next23, next01);
}

/// Eight taps' slots, as loadFourTaps reads them, for the AVX2 copy: taps k and k + 4
/// share a vector, and the in-lane shuffles transpose both halves at once.
[[gnu::always_inline]] inline void loadEightTaps(const float* line, const uint32_t* index,
                                                 V8& leftAt, V8& leftNext, V8& rightAt,
                                                 V8& rightNext)
{
    auto pair = [ line, index ](int k) __attribute__((always_inline))
    {
        V4 p;
        load(p, line + 2 * size_t(index[k]));
        return p;
    };
    V8 v0, v1, v2, v3;
    join(v0, pair(0), pair(4));
    join(v1, pair(1), pair(5));
    join(v2, pair(2), pair(6));
    join(v3, pair(3), pair(7));
    const V8 at01 = __builtin_shufflevector(v0, v1, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 next01 = __builtin_shufflevector(v0, v1, 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 at23 = __builtin_shufflevector(v2, v3, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 next23 = __builtin_shufflevector(v2, v3, 2, 10, 3, 11, 6, 14, 7, 15);
    leftAt = __builtin_shufflevector(at01, at23, 0, 1, 8, 9, 4, 5, 12, 13);
    rightAt = __builtin_shufflevector(at01, at23, 2, 3, 10, 11, 6, 7, 14, 15);
    leftNext = __builtin_shufflevector(next01, next23, 0, 1, 8, 9, 4, 5, 12, 13);
    rightNext = __builtin_shufflevector(next01, next23, 2, 3, 10, 11, 6, 7, 14, 15);
}

/// The band loop; each vector path compiles it for its own width (kWide: AVX2).
template <bool kWide>
[[gnu::always_inline]] inline void runBands(PtSpectralBands& s, float* left, float* right,
                                            int32_t frames)
{
    constexpr int kEights = kBands / 8;
    constexpr int kAll = 0xFF;
    const V8 zero8 = {}, one8 = zero8 + 1.0f;

    const int32_t* const leftFull = kLeftFull[s.pattern == 1 ? 1 : s.pattern == 2 ? 2 : 0].data();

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
    const float* const line = s.line;
    const int32_t cap = s.counterCap;
    const float slots = s.length;
    const V8 lengths8 = zero8 + slots, lastSlot8 = zero8 + (slots - 1.0f);
    const V8 below8 = zero8 + (-slots), fade8 = zero8 + s.fadeLength;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 lengths = _mm_set1_ps(slots), lastSlot = _mm_set1_ps(slots - 1.0f);
    const __m128 below = _mm_set1_ps(-slots), fade = _mm_set1_ps(s.fadeLength);
    int32_t counter = *s.gateCounter;
    float bandQ = *s.q;
    uint32_t w = s.write;
    // Delay times whose ramps stand still keep their value after the first sample (adding
    // a zero step again changes no bit), and once every gate is open it stays open.
    const bool still = allZero(timeSteps);
    // Every gate open for the whole call: the counter only grows, and each time ramp runs
    // straight from its value to its value after the last frame, so those ends bound
    // every time of the call; a sample to spare covers the rounding of the steps and of
    // the float times (below 2^23 samples, within a quarter sample each). Still times
    // need no proof: after the first frame their gates stay as they are.
    bool openThroughout = false;
    if (!still)
    {
        const double first = double(counter < cap ? counter + 1 : counter);
        const double spare = 1.0 + double(s.fadeLength);
        bool open = first < 8388608.0;
        for (int j = 0; j < kBands; ++j)
        {
            const double end = times[j] + double(frames) * timeSteps[j];
            open &= (times[j] + spare <= first) & (end + spare <= first);
        }
        openThroughout = open;
    }
    bool fresh = true, allOpen = openThroughout;
    alignas(32) float held[kBands];
    alignas(32) float x[2][kBands];
    alignas(32) Terms terms;
    const bool tuningStill = allZero(tuningSteps);
    bool tuned = false;
    for (int32_t done = 0; done < frames; done += kChunk)
    {
        const int32_t n = std::min(kChunk, frames - done);
        // Smoothers at rest and still band gains: each band's weight (gain x level) is
        // the same for every frame of the chunk, so it is worked out once, by the same
        // operations the frame loop would use. With only the resonance moving, all but
        // its compensation is.
        const bool mixStill = allZero(enableSteps) && s.bands->atRest(s.bandsTarget) &&
                              s.input->atRest(s.inputTarget) && s.pan->atRest(s.panTarget);
        const bool steady = mixStill && s.resonance->atRest(s.resonanceTarget);
        // Eight bands' gain ramps advanced one step, times the input level and the
        // band-count compensation; and the pan gain of each side (1, or the far side's
        // 1 - pan).
        struct Mix
        {
            V8 in, bandCount, far;
        };
        auto mixOf = [&](float bs, float input, float p) __attribute__((always_inline))
        {
            return Mix{zero8 + input, zero8 + (bs > 0.5f ? 1.5f - bs : 1.0f), zero8 + (1.0f - p)};
        };
        auto mix = [&](int k, const Mix& m, V8& base, V8& gainLeft, V8& gainRight)
            __attribute__((always_inline))
        {
            V8 e, step;
            load(e, enables + 8 * k);
            load(step, enableSteps + 8 * k);
            e = e + step;
            store(enables + 8 * k, e);
            base = (e * m.in) * m.bandCount;
            V8i isLeft;
            load(isLeft, leftFull + 8 * k);
            choose<kWide>(gainLeft, isLeft, one8, m.far);
            choose<kWide>(gainRight, isLeft, m.far, one8);
        };
        // The band weights: gain x (that x the resonance compensation).
        auto weigh = [](const V8& resonance, const V8& base, const V8& gainLeft,
                        const V8& gainRight, V8& wl, V8& wr) __attribute__((always_inline))
        {
            const V8 level = base * resonance;
            wl = gainLeft * level;
            wr = gainRight * level;
        };
        auto compensation = [](float r) { return r > 0.75f ? 3.8125f - 3.75f * r : 1.0f; };
        V8 base[kEights], gain[2][kEights], weight[2][kEights];
        // A still ramp adds its zero step once, as the frame loop would.
        if (mixStill)
        {
            const Mix m = mixOf(s.bands->state, s.input->state, s.pan->state);
            for (int k = 0; k < kEights; ++k)
                mix(k, m, base[k], gain[0][k], gain[1][k]);
        }
        if (steady)
        {
            const float r = s.resonance->state;
            if (std::abs(r - s.resonanceTarget) >= 0.001f) bandQ = 1.0f - r;
            const V8 resonance = zero8 + compensation(r);
            for (int k = 0; k < kEights; ++k)
                weigh(resonance, base[k], gain[0][k], gain[1][k], weight[0][k], weight[1][k]);
        }
        for (int32_t i = 0; i < n; ++i)
        {
            if (counter < cap) ++counter;
            const auto counterF = float(counter);
            const V8 counters8 = zero8 + counterF;
            const V8 position8 = zero8 + float(w);
            const __m128 counters = _mm_set1_ps(counterF), position = _mm_set1_ps(float(w));
            bool everyGateOpen = true;
            for (int k = 0; k < kEights; ++k)
            {
                const int j = 8 * k;
                V8 t;
                if (fresh)
                {
                    V4d d0, d1, step0, step1;
                    load(d0, times + j);
                    load(d1, times + j + 4);
                    load(step0, timeSteps + j);
                    load(step1, timeSteps + j + 4);
                    d0 = d0 + step0;
                    d1 = d1 + step1;
                    store(times + j, d0);
                    store(times + j + 4, d1);
                    join(t, __builtin_convertvector(d0, V4), __builtin_convertvector(d1, V4));
                    if (still) store(held + j, t);
                }
                else
                    load(t, held + j);
                if constexpr (kWide)
                {
                    // Past the gate (the usual case) the taps pass as they are: x 1 is exact.
                    bool open = allOpen;
                    V8 g = one8;
                    if (!open)
                    {
                        const V8i full = t + fade8 <= counters8;
                        open = lanes<kWide>(full) == kAll;
                        if (!open)
                            g = full ? one8 : t > counters8 ? zero8 : (counters8 - t) / fade8;
                    }
                    everyGateOpen = everyGateOpen && open;
                    V8 u = position8 - t;
                    // Within one line length behind the start: the modulo leaves u as it is.
                    const bool near = lanes<kWide>(u > below8) == kAll;
                    u = u < zero8 ? u + lengths8 : u;
                    u = u < lengths8 ? u : zero8;
                    if (!near || lanes<kWide>(u < lastSlot8) != kAll)
                    {
                        for (int b = 0; b < 8; ++b)
                            tapScalar(s, t[b], counterF, w, x[0][j + b], x[1][j + b]);
                        continue;
                    }
                    const V8i whole = __builtin_convertvector(u, V8i);
                    const V8 below1 = u - __builtin_convertvector(whole, V8);
                    const V8 fraction = below1 < one8 ? below1 : one8;
                    alignas(32) uint32_t index[8];
                    store(index, whole);
                    V8 leftAt, leftNext, rightAt, rightNext;
                    loadEightTaps(line, index, leftAt, leftNext, rightAt, rightNext);
                    V8 tapLeft = leftAt + (leftNext - leftAt) * fraction;
                    V8 tapRight = rightAt + (rightNext - rightAt) * fraction;
                    if (!open)
                    {
                        tapLeft = tapLeft * g;
                        tapRight = tapRight * g;
                    }
                    store(x[0] + j, tapLeft);
                    store(x[1] + j, tapRight);
                }
                else
                    for (int h = 0; h < 2; ++h)
                    {
                        // The same four lanes at a time, in SSE2 registers.
                        const int jh = j + 4 * h;
                        const __m128 th = h == 0 ? lowHalf(t) : highHalf(t);
                        bool open = allOpen;
                        __m128 g = one;
                        if (!open)
                        {
                            const __m128 full = _mm_cmple_ps(_mm_add_ps(th, fade), counters);
                            open = _mm_movemask_ps(full) == 15;
                            if (!open)
                            {
                                const __m128 off = _mm_cmpgt_ps(th, counters);
                                const __m128 ramp = _mm_div_ps(_mm_sub_ps(counters, th), fade);
                                g = select(full, one, _mm_andnot_ps(off, ramp));
                            }
                        }
                        everyGateOpen = everyGateOpen && open;
                        __m128 u = _mm_sub_ps(position, th);
                        const bool near = _mm_movemask_ps(_mm_cmpgt_ps(u, below)) == 15;
                        u = select(_mm_cmplt_ps(u, zero), _mm_add_ps(u, lengths), u);
                        u = _mm_andnot_ps(_mm_cmpnlt_ps(u, lengths), u);
                        if (!near || _mm_movemask_ps(_mm_cmpge_ps(u, lastSlot)) != 0)
                        {
                            for (int b = 0; b < 4; ++b)
                                tapScalar(s, th[b], counterF, w, x[0][jh + b], x[1][jh + b]);
                            continue;
                        }
                        const __m128i whole = _mm_cvttps_epi32(u);
                        const __m128 fraction =
                            _mm_min_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(whole)), one);
                        alignas(16) uint32_t index[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(index), whole);
                        __m128 leftAt, leftNext, rightAt, rightNext;
                        loadFourTaps(line, index, leftAt, leftNext, rightAt, rightNext);
                        const __m128 tapLeft = kvdelay::interpolate(leftAt, leftNext, fraction);
                        const __m128 tapRight = kvdelay::interpolate(rightAt, rightNext, fraction);
                        _mm_store_ps(x[0] + jh, open ? tapLeft : _mm_mul_ps(tapLeft, g));
                        _mm_store_ps(x[1] + jh, open ? tapRight : _mm_mul_ps(tapRight, g));
                    }
            }
            // Still tunings reach their value with the first zero step and keep it.
            if (!tuned)
                for (int j = 0; j < kBands; j += 8)
                {
                    V8 c, step;
                    load(c, tunings + j);
                    load(step, tuningSteps + j);
                    c = c + step;
                    store(tunings + j, c);
                    store(coefficients + j, c);
                }
            tuned = tuningStill;
            float r = 0.0f;
            if (!steady)
            {
                r = s.resonance->next(s.resonanceTarget);
                if (std::abs(r - s.resonanceTarget) >= 0.001f) bandQ = 1.0f - r;
            }
            const V8 q8 = zero8 + bandQ;
            for (int c = 0; c < 2; ++c)
#pragma GCC unroll 4
                for (int j = 0; j < kBands; j += 8)
                {
                    V8 fj, lp, bp, xj;
                    load(fj, coefficients + j);
                    load(lp, lows[c] + j);
                    load(bp, bps[c] + j);
                    load(xj, x[c] + j);
                    const V8 hp = (xj - q8 * bp) - lp;
                    bp = bp + fj * hp;
                    store(bps[c] + j, bp);
                    const V8 low = lp + fj * bp;
                    store(lows[c] + j, low);
                }
            float* const frameTerms = terms[0][i];
            V8 frameWeight[2][kEights];
            if (!steady)
            {
                const V8 resonance = zero8 + compensation(r);
                if (mixStill)
                    for (int k = 0; k < kEights; ++k)
                        weigh(resonance, base[k], gain[0][k], gain[1][k], frameWeight[0][k],
                              frameWeight[1][k]);
                else
                {
                    const float bs = s.bands->next(s.bandsTarget);
                    const float in = s.input->next(s.inputTarget);
                    const Mix m = mixOf(bs, in, s.pan->next(s.panTarget));
                    for (int k = 0; k < kEights; ++k)
                    {
                        V8 b, gainLeft, gainRight;
                        mix(k, m, b, gainLeft, gainRight);
                        weigh(resonance, b, gainLeft, gainRight, frameWeight[0][k],
                              frameWeight[1][k]);
                    }
                }
            }
            const auto& wl = steady ? weight[0] : frameWeight[0];
            const auto& wr = steady ? weight[1] : frameWeight[1];
#pragma GCC unroll 4
            for (int k = 0; k < kEights; ++k)
            {
                V8 bl, br;
                load(bl, bps[0] + 8 * k);
                load(br, bps[1] + 8 * k);
                storeTerms<kWide>(frameTerms, 8 * k, wl[k] * bl, wr[k] * br);
            }
            fresh = !still;
            allOpen = openThroughout || (still && everyGateOpen);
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
                load(term, terms[j][i]);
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
