#include "effects/KvReverb3LO.h"

#include "core/effect/KvBalance.h"
#include "core/effect/KvDelayLine.h"
#include "core/effect/KvSystemInfo.h"
#include "core/effect/KvVectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace
{
// "Wet" gets its first value from the lane.
constexpr KvParameterSpec kParameters[] = {
    {.name = "Size", .defaultValue = 0.5f},
    {.name = "Damp", .defaultValue = 0.75f},
    {.name = "Width", .defaultValue = 1.0f},
    {.name = "Pre-Delay",
     .defaultValue = 0.0f,
     .format = "%3.1f ms",
     .scale = 250.0f,
     .avoid = 1.0f},
    {.name = "Pan", .defaultValue = 0.5f, .bipolar = true, .display = KvDisplay::Balance},
    {.name = "Low Cut", .defaultValue = 0.2f, .avoid = 1.0f},
    {.name = "High Cut", .defaultValue = 0.8f, .avoid = 0.0f},
    {.name = "Wet", .defaultValue = 0.5f, .initial = false},
};

// Freeverb's tunings at 44.1 kHz; the right lines are 23 samples longer.
constexpr int32_t kCombTunings[KvReverb3LO::kCombs] = {1116, 1188, 1277, 1356,
                                                       1422, 1491, 1557, 1617};
constexpr int32_t kAllpassTunings[KvReverb3LO::kAllpasses] = {556, 441, 341, 225};
constexpr int32_t kStereoSpread = 23;

constexpr float kInputGain = 0.015f;
constexpr float kWetScale = 1.05f;
constexpr float kQuietLevel = 0.001f;
// Longest pre-delay (at 44.1 kHz) plus room for the interpolation's second sample.
constexpr double kPreDelayRoom = 11026.0;

// Stored values come from files and automation; the sound uses 0..1 (NaN: 0).
float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// NaN and Inf enter the lines as silence.
float finiteOrSilence(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}
// A cut value's coefficient: min(value^2, 1).
float squared01(float v)
{
    const float u = v >= 0.0f ? v : 0.0f;
    return std::min(u * u, 1.0f);
}

float rateFactorOf(const KvSystemInfo* context)
{
    return context != nullptr ? float(context->rateFactor) : 1.0f;
}
} // namespace

KvReverb3LO::KvReverb3LO(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Reverb", kParameters, context_), scratch(std::make_unique<WetScratch>())
{
    applyInitialValues();
    for (int k = 0; k < 4; ++k)
    {
        if (context != nullptr) registerResetValues(cuts[k], k >= 2 ? 1 : 0, 0.11f, *context);
        cuts[k].userValue = 0.1;
    }
    setLineLengths();
    reset();
    enterEffectList();
    sampleRateChanged();
    blockSizeChanged();
}

KvReverb3LO::~KvReverb3LO()
{
    freeLines();
}

void KvReverb3LO::freeLines()
{
    for (int c = 0; c < 2; ++c)
    {
        for (float*& line : combs[c].lines)
            alignedFree(std::exchange(line, nullptr));
        for (float*& line : allpasses[c].lines)
            alignedFree(std::exchange(line, nullptr));
    }
}

void KvReverb3LO::setLineLengths()
{
    const float r = rateFactorOf(context);
    for (int c = 0; c < 2; ++c)
    {
        const int32_t spread = c == 0 ? 0 : kStereoSpread;
        for (int k = 0; k < kCombs; ++k)
        {
            combs[c].lengths[k] = std::max(1, int32_t(r * float(kCombTunings[k] + spread)));
            if (combs[c].positions[k] >= combs[c].lengths[k]) combs[c].positions[k] = 0;
        }
        for (int k = 0; k < kAllpasses; ++k)
        {
            allpasses[c].lengths[k] = std::max(1, int32_t(r * float(kAllpassTunings[k] + spread)));
            if (allpasses[c].positions[k] >= allpasses[c].lengths[k]) allpasses[c].positions[k] = 0;
        }
    }
    if (r <= largestRateFactor) return;
    // Lines only grow, so a rate drop and return never reallocates.
    freeLines();
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < kCombs; ++k)
        {
            const auto n = std::size_t(combs[c].lengths[k]);
            combs[c].lines[k] = alignedAllocFloats(n);
            if (combs[c].lines[k] != nullptr) std::fill_n(combs[c].lines[k], n, 0.0f);
        }
        for (int k = 0; k < kAllpasses; ++k)
        {
            const auto n = std::size_t(allpasses[c].lengths[k]);
            allpasses[c].lines[k] = alignedAllocFloats(n);
            if (allpasses[c].lines[k] != nullptr) std::fill_n(allpasses[c].lines[k], n, 0.0f);
        }
    }
    largestRateFactor = r;
    linesReady = true;
    for (int c = 0; c < 2; ++c)
    {
        for (const float* line : combs[c].lines)
            linesReady = linesReady && line != nullptr;
        for (const float* line : allpasses[c].lines)
            linesReady = linesReady && line != nullptr;
    }
}

void KvReverb3LO::sampleRateChanged()
{
    const float rate = context != nullptr ? float(context->sampleRate) : 44100.0f;
    preDelaySmoother.coefficient = std::exp(-418.87903f / rate);
    for (KvOnePole* s : {&panSmoother, &gateSmoother, &wetSmoother, &widthSmoother,
                         &highCutSmoother, &lowCutSmoother})
        s->coefficient = KvOnePole::coefficientFor(KvOnePole::k200Hz, rate);
    setLineLengths();
    inverseRateFactor = 1.0f / rateFactorOf(context);
    inputLimiter.setSampleRate(rate);
    sizePreDelay();
}

void KvReverb3LO::blockSizeChanged()
{
    const int32_t block = context != nullptr ? std::max<int32_t>(context->blockSize, 1) : 1024;
    if (workLeft.capacity < block)
    {
        workLeft.allocate(block);
        workRight.allocate(block);
    }
    workLeft.size = workRight.size = std::min<int64_t>(block, workLeft.capacity);
    sizePreDelay();
}

// The line holds the largest block plus the longest pre-delay plus the interpolation's
// two samples, so a read never meets samples the same block has just written.
void KvReverb3LO::sizePreDelay()
{
    const int32_t block = context != nullptr ? std::max<int32_t>(context->blockSize, 1) : 1024;
    const auto length = int32_t(double(block) + double(rateFactorOf(context)) * kPreDelayRoom);
    if (!preDelayLeft.resize(length + 1) || !preDelayRight.resize(length + 1)) return;
    preDelayLineLength = length;
    if (writePosition >= length) writePosition = 0;
    if (preDelaySmoother.state >= float(length)) preDelaySmoother.state = 0.0f;
}

void KvReverb3LO::clearCutRecords()
{
    for (KvResetValues& r : cuts)
    {
        std::fill(std::begin(r.states), std::end(r.states), 0.0);
        r.userValue = 0.0;
    }
}

void KvReverb3LO::reset()
{
    clearCutRecords();
    inputLimiter.reset();
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < kCombs; ++k)
        {
            combs[c].positions[k] = 0;
            combs[c].states[k] = 0.0f;
            if (combs[c].lines[k] != nullptr)
                std::fill_n(combs[c].lines[k], combs[c].lengths[k], 0.0f);
        }
        for (int k = 0; k < kAllpasses; ++k)
        {
            allpasses[c].positions[k] = 0;
            if (allpasses[c].lines[k] != nullptr)
                std::fill_n(allpasses[c].lines[k], allpasses[c].lengths[k], 0.0f);
        }
    }
}

int32_t KvReverb3LO::restart()
{
    if (!tail.idle) return 1;
    clearCutRecords();
    inputLimiter.reset();
    wetSmoother.state = unit01(value(wet));
    preDelaySmoother.state =
        float(double(unit01(value(preDelay))) * kMaxPreDelay * double(rateFactorOf(context)));
    panSmoother.state = unit01(value(pan));
    widthSmoother.state = unit01(value(width));
    highCutSmoother.state = squared01(value(highCut));
    lowCutSmoother.state = squared01(value(lowCut));
    return 1;
}

void KvReverb3LO::setActive(bool on)
{
    if (!on && active) tail.wake();
    active = on;
}

void KvReverb3LO::process(float* left, float* right, int32_t frames)
{
    // Worked out here rather than in setParameter, which may run on another thread.
    feedback = 0.28f * unit01(value(size)) + 0.7f;
    damping = 0.4f * unit01(value(damp));
    const auto piece = int32_t(std::max<int64_t>(workLeft.size, 1));
    for (int32_t done = 0; done < frames;)
    {
        const int32_t n = std::min(piece, frames - done);
        processPiece(left + done, right + done, n);
        done += n;
    }
}

namespace
{
/// Four floats in one SSE2 register; element-wise operators only, so each lane
/// computes exactly what the scalar expression would.
using V4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
constexpr int32_t kChunk = 64;

V4 ld4(const float* at)
{
    V4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
void st4(float* at, V4 v)
{
    std::memcpy(at, &v, sizeof v);
}
V4 splat(float v)
{
    return V4{v, v, v, v};
}
uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// The smoother's next n values into out, and its last one up to the next whole vector.
/// A smoother whose next step gives back its own bits holds them from there on.
void smoothInto(KvOnePole& s, float target, float* out, int32_t n)
{
    const float c = s.coefficient;
    float v = s.state;
    const int32_t wide = (n + 3) & ~3;
    if (bitsOf(KvOnePole::step(v, target, c)) == bitsOf(v))
    {
        for (int32_t i = 0; i < wide; i += 4)
            st4(out + i, splat(v));
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = v = KvOnePole::step(v, target, c);
    for (int32_t i = n; i < wide; ++i)
        out[i] = v;
    s.state = v;
}

/// Four rows of four become four columns: only moves, the bits stay.
[[gnu::always_inline]] inline void transpose4(V4& a, V4& b, V4& c, V4& d)
{
    const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const V4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const V4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const V4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

/// Four smoothers side by side, each lane exactly its smoother's steps, into four arrays
/// as smoothInto fills them (n at most 64).
void smoothFour(KvOnePole* const (&s)[4], const float (&targets)[4], float* const (&out)[4],
                int32_t n)
{
    const int32_t wide = (n + 3) & ~3;
    V4 v, t, c;
    bool still = true;
    for (int k = 0; k < 4; ++k)
    {
        v[k] = s[k]->state;
        t[k] = targets[k];
        c[k] = s[k]->coefficient;
        still = still && bitsOf(KvOnePole::step(v[k], t[k], c[k])) == bitsOf(v[k]);
    }
    if (still)
    {
        for (int k = 0; k < 4; ++k)
            for (int32_t i = 0; i < wide; i += 4)
                st4(out[k] + i, splat(v[k]));
        return;
    }
    alignas(16) float rows[64][4];
    for (int32_t i = 0; i < n; ++i)
    {
        v = (v - t) * c + t;
        st4(rows[i], v);
    }
    for (int32_t i = n; i < wide; ++i)
        st4(rows[i], v);
    for (int32_t i = 0; i < wide; i += 4)
    {
        V4 a = ld4(rows[i]), b = ld4(rows[i + 1]), d = ld4(rows[i + 2]), e = ld4(rows[i + 3]);
        transpose4(a, b, d, e);
        st4(out[0] + i, a);
        st4(out[1] + i, b);
        st4(out[2] + i, d);
        st4(out[3] + i, e);
    }
    for (int k = 0; k < 4; ++k)
        s[k]->state = v[k];
}

/// Every frame finite and within the ceiling: the limiter at rest passes them all as they came.
bool withinCeiling(const float* left, const float* right, int32_t n, float ceiling)
{
    const I4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const V4 top = splat(ceiling);
    I4 all = {-1, -1, -1, -1};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const V4 l = V4(I4(ld4(left + i)) & magnitude), r = V4(I4(ld4(right + i)) & magnitude);
        all &= (l <= top) & (r <= top);
    }
    bool ok = (all[0] & all[1] & all[2] & all[3]) != 0;
    for (; i < n; ++i)
        ok = ok && std::fabs(left[i]) <= ceiling && std::fabs(right[i]) <= ceiling;
    return ok;
}

/// The tank's input, (left + right) x gate, over n frames in place of left.
void gateInto(float* left, const float* right, const float* gate, int32_t n)
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        st4(left + i, (ld4(left + i) + ld4(right + i)) * ld4(gate + i));
    for (; i < n; ++i)
        left[i] = (left[i] + right[i]) * gate[i];
}

/// n reads of the line from cell a on, one cell further each, all at fraction frac.
void readAlong(const float* line, int32_t a, float frac, int32_t length, float* out, int32_t n)
{
    const V4 f = splat(frac);
    for (int32_t i = 0; i < n;)
    {
        // Cells whose next one is the cell after them, then the last cell, whose is 0.
        const int32_t m = std::min(n - i, length - 1 - a);
        int32_t k = 0;
        for (; k + 4 <= m; k += 4)
        {
            const V4 x = ld4(line + a + k), y = ld4(line + a + k + 1);
            st4(out + i + k, x + (y - x) * f);
        }
        for (; k < m; ++k)
            out[i + k] = kvdelay::interpolate(line[a + k], line[a + k + 1], frac);
        i += m;
        a += m;
        if (i < n)
        {
            out[i++] = kvdelay::interpolate(line[a], line[0], frac);
            a = 0;
        }
    }
}

/// One of each pair's cut records' outputs: lane by lane low, high or band, as the record
/// points.
struct CutPick
{
    __m128d low, high, band;
};
CutPick pickOf(const KvResetValues& l, const KvResetValues& r)
{
    const int64_t ones = -1;
    double on;
    std::memcpy(&on, &ones, sizeof on);
    auto mask = [&](int k) {
        return _mm_set_pd(r.output == &r.states[k] ? on : 0.0, l.output == &l.states[k] ? on : 0.0);
    };
    return {mask(0), mask(1), mask(2)};
}
__m128d pick(const CutPick& p, __m128d low, __m128d high, __m128d band)
{
    return _mm_or_pd(_mm_or_pd(_mm_and_pd(p.low, low), _mm_and_pd(p.high, high)),
                     _mm_and_pd(p.band, band));
}
} // namespace

namespace
{
/// Eight floats in one vector: one AVX register in the AVX2 copy. The SSE2 copy works
/// in V4, since GCC keeps an eight-float vector it cannot hold in one register in memory.
/// Element-wise operators only, so each lane computes exactly what a scalar would.
using V8 = float __attribute__((vector_size(32)));
// Loads and stores through memcpy: the floats need not sit on a vector's alignment.
// Vectors pass by reference: an eight-float value would change the ABI outside AVX.
template <class V> [[gnu::always_inline]] inline void load(V& v, const float* at)
{
    std::memcpy(&v, at, sizeof v);
}
template <class V> [[gnu::always_inline]] inline void store(float* at, const V& v)
{
    std::memcpy(at, &v, sizeof v);
}
template <class V> [[gnu::always_inline]] inline void broadcast(V& v, float x)
{
    for (std::size_t i = 0; i < sizeof v / sizeof x; ++i)
        v[i] = x;
}

constexpr int32_t kRun = 64;
constexpr int kCombs = KvReverb3LO::kCombs, kAllpasses = KvReverb3LO::kAllpasses;

/// The cells a line's next n samples read and write, from the one after position: at
/// most two pieces, as the line wraps. Calls f(line offset, run offset, count).
template <class F>
[[gnu::always_inline]] inline void eachPiece(int32_t position, int32_t length, int32_t n, F&& f)
{
    const int32_t first = position + 1 < length ? position + 1 : 0;
    const int32_t head = std::min(n, length - first);
    f(first, 0, head);
    if (head < n) f(0, head, n - head);
}

/// A line's position after n more samples; n is at most the line's length.
[[gnu::always_inline]] inline int32_t advance(int32_t position, int32_t n, int32_t length)
{
    const int32_t p = position + n;
    return p >= length ? p - length : p;
}

/// The cells a run of n samples reads and writes: the line's own where they lie in one
/// piece of whole vectors, else a copy in scratch (zeros past n) to be put back.
[[gnu::always_inline]] inline float* cellsOf(float* line, int32_t position, int32_t length,
                                             int32_t n, int32_t wide, float* scratch)
{
    const int32_t first = position + 1 < length ? position + 1 : 0;
    if (wide == n && first + n <= length) return line + first;
    eachPiece(position, length, n,
              [&](int32_t at, int32_t i, int32_t m) { std::copy_n(line + at, m, scratch + i); });
    std::fill(scratch + n, scratch + wide, 0.0f);
    return scratch;
}
[[gnu::always_inline]] inline void putBack(float* line, int32_t position, int32_t length, int32_t n,
                                           const float* cells)
{
    const int32_t first = position + 1 < length ? position + 1 : 0;
    if (cells == line + first) return;
    eachPiece(position, length, n,
              [&](int32_t at, int32_t i, int32_t m) { std::copy_n(cells + i, m, line + at); });
}

/// One channel's tank over a run no longer than its shortest line, so no cell is read
/// after it was written within the run: the run reads each line's cells first, then
/// every sample sees the arithmetic of the per-sample loop (the comb recursion, the combs
/// summed in comb order, the allpasses in chain order), done across the run's samples in
/// vectors where the samples do not depend on each other.
struct TankRun
{
    float* combs[kCombs];
    float* passes[kAllpasses];
    alignas(32) float combScratch[kCombs][kRun];
    alignas(32) float passScratch[kAllpasses][kRun];
    /// The combs' states after each sample, zeros past n.
    alignas(32) float states[kCombs][kRun];

    template <class Bank, class Chain>
    [[gnu::always_inline]] void open(Bank& bank, Chain& chain, int32_t n, int32_t wide)
    {
        for (int c = 0; c < kCombs; ++c)
        {
            combs[c] =
                cellsOf(bank.lines[c], bank.positions[c], bank.lengths[c], n, wide, combScratch[c]);
            std::fill(states[c] + n, states[c] + wide, 0.0f);
        }
        for (int k = 0; k < kAllpasses; ++k)
            passes[k] = cellsOf(chain.lines[k], chain.positions[k], chain.lengths[k], n, wide,
                                passScratch[k]);
    }

    /// The run's output (wide floats), before the combs take their new cells.
    template <class V, class Chain>
    [[gnu::always_inline]] void output(Chain& chain, float* out, int32_t n, int32_t wide)
    {
        constexpr int32_t kWidth = sizeof(V) / sizeof(float);
        V halves;
        broadcast(halves, 0.5f);
        for (int32_t i = 0; i < wide; i += kWidth)
        {
            V sum = {}, v;
            for (int c = 0; c < kCombs; ++c)
            {
                load(v, combs[c] + i);
                sum = sum + v;
            }
            for (int k = 0; k < kAllpasses; ++k)
            {
                V cell;
                load(cell, passes[k] + i);
                store(passes[k] + i, cell * halves + sum);
                sum = cell - sum;
            }
            store(out + i, sum);
        }
        for (int k = 0; k < kAllpasses; ++k)
        {
            putBack(chain.lines[k], chain.positions[k], chain.lengths[k], n, passes[k]);
            chain.positions[k] = advance(chain.positions[k], n, chain.lengths[k]);
        }
    }

    /// The combs' cells sample by sample (across[i][c]), for the recursions to step all
    /// eight combs in two vectors.
    [[gnu::always_inline]] void gather(float (*across)[kCombs], int32_t n)
    {
        for (int32_t i = 0; i < n; i += 4)
            for (int c = 0; c < kCombs; c += 4)
            {
                V4 a = ld4(combs[c] + i), b = ld4(combs[c + 1] + i), d = ld4(combs[c + 2] + i),
                   e = ld4(combs[c + 3] + i);
                transpose4(a, b, d, e);
                st4(across[i] + c, a);
                st4(across[i + 1] + c, b);
                st4(across[i + 2] + c, d);
                st4(across[i + 3] + c, e);
            }
    }
    /// The states the recursions left sample by sample, back comb by comb.
    [[gnu::always_inline]] void scatter(float (*across)[kCombs], int32_t n)
    {
        for (int32_t i = n; i < ((n + 3) & ~3); ++i)
            std::fill_n(across[i], kCombs, 0.0f);
        for (int32_t i = 0; i < n; i += 4)
            for (int c = 0; c < kCombs; c += 4)
            {
                V4 a = ld4(across[i] + c), b = ld4(across[i + 1] + c), d = ld4(across[i + 2] + c),
                   e = ld4(across[i + 3] + c);
                transpose4(a, b, d, e);
                st4(states[c] + i, a);
                st4(states[c + 1] + i, b);
                st4(states[c + 2] + i, d);
                st4(states[c + 3] + i, e);
            }
    }

    /// Each comb's cells take the input plus its states times the feedback.
    template <class V, class Bank>
    [[gnu::always_inline]] void feed(Bank& bank, const float* in, float feedback, int32_t n,
                                     int32_t wide)
    {
        constexpr int32_t kWidth = sizeof(V) / sizeof(float);
        V backs;
        broadcast(backs, feedback);
        for (int c = 0; c < kCombs; ++c)
        {
            float* const fed = combs[c];
            for (int32_t i = 0; i < wide; i += kWidth)
            {
                V a, f;
                load(a, in + i);
                load(f, states[c] + i);
                store(fed + i, a + f * backs);
            }
            putBack(bank.lines[c], bank.positions[c], bank.lengths[c], n, fed);
            bank.positions[c] = advance(bank.positions[c], n, bank.lengths[c]);
        }
    }
};
} // namespace

void KvReverb3LO::processPiece(float* left, float* right, int32_t frames)
{
    const int32_t length = preDelayLineLength;
    if (length < frames || workLeft.size < frames || !linesReady) return;
    const int32_t start = writePosition;
    if (inputLimiter.atRest() && withinCeiling(left, right, frames, inputLimiter.ceiling))
    {
        // Finite, within the ceiling, the limiter at rest: the frames enter as they are.
        const int32_t head = std::min(frames, length - start);
        std::copy_n(left, head, preDelayLeft.data + start);
        std::copy_n(right, head, preDelayRight.data + start);
        std::copy_n(left + head, frames - head, preDelayLeft.data);
        std::copy_n(right + head, frames - head, preDelayRight.data);
    }
    else
        for (int32_t i = 0, w = start; i < frames; ++i)
        {
            // NaN or Inf would ring in the combs for ever, a huge input for many seconds
            // (a louder burst rings out as a full-scale one does); the dry signal still
            // carries them.
            float l = finiteOrSilence(left[i]), r = finiteOrSilence(right[i]);
            inputLimiter.limit(l, r);
            preDelayLeft[w] = l;
            preDelayRight[w] = r;
            if (++w == length) w = 0;
        }
    writePosition = (start + frames) % length;
    if (!active && tail.idle) return;

    readPreDelay(start, frames);
    const float wetTarget = unit01(value(wet));
    const float widthTarget = unit01(value(width));
    const float gateTarget = active ? kInputGain : 0.0f;
    const float panTarget = unit01(value(pan));
    const float highTarget = squared01(value(highCut));
    const float lowTarget = squared01(value(lowCut));
    // The tank's input, gated, replaces the left work buffer.
    for (int32_t done = 0; done < frames; done += kChunk)
    {
        alignas(16) float gate[kChunk];
        const int32_t n = std::min(kChunk, frames - done);
        smoothInto(gateSmoother, gateTarget, gate, n);
        gateInto(workLeft.data + done, workRight.data + done, gate, n);
    }
    const WetTargets targets{wetTarget, widthTarget, panTarget, highTarget, lowTarget};
    if (kvVectorPath() == KvVectorPath::avx2)
        wetPathAvx2(left, right, frames, targets);
    else
        wetPathSse2(left, right, frames, targets);
}

void KvReverb3LO::readPreDelay(int32_t start, int32_t frames)
{
    const int32_t length = preDelayLineLength;
    const float target =
        float(double(unit01(value(preDelay))) * kMaxPreDelay * double(rateFactorOf(context)));
    const float v = preDelaySmoother.state;
    // A pre-delay at rest reads every frame at one fraction, from consecutive cells: with
    // no bits below 2^-7 and positions below 2^22 the position's f64 arithmetic is exact.
    const bool still =
        bitsOf(KvOnePole::step(v, target, preDelaySmoother.coefficient)) == bitsOf(v);
    if (still && (v == 0.0f || v >= 0.0078125f) && length < (1 << 21))
    {
        double d = double(start) - double(v);
        if (d < 0.0) d += length;
        if (d >= length) d -= length;
        auto a = int32_t(d);
        if (a >= length) a = 0;
        const auto frac = float(d - double(a));
        readAlong(preDelayLeft.data, a, frac, length, workLeft.data, frames);
        readAlong(preDelayRight.data, a, frac, length, workRight.data, frames);
        return;
    }
    for (int32_t i = 0; i < frames; ++i)
    {
        const double p = preDelaySmoother.next(target);
        double d = double(start + i) - p;
        if (d < 0.0) d += length;
        if (d >= length) d -= length;
        workLeft[i] = kvdelay::read(preDelayLeft.data, d, length);
        workRight[i] = kvdelay::read(preDelayRight.data, d, length);
    }
}

// The wet path's work areas, made (and their pages touched) with the unit, so the audio
// thread's stack stays small and meets no fresh page.
struct KvReverb3LO::WetScratch
{
    TankRun tanks[2];
    /// Each channel's comb cells and states sample by sample.
    alignas(16) float cells[2][kRun][kCombs];
    alignas(16) float states[2][kRun][kCombs];
};

// The tank, the mix and the cut filters over runs no longer than any line.
template <class V>
[[gnu::always_inline]] inline void KvReverb3LO::wetPath(float* left, float* right, int32_t frames,
                                                        const WetTargets& targets)
{
    int32_t shortest = frames;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int32_t length : combs[ch].lengths)
            shortest = std::min(shortest, length);
        for (int32_t length : allpasses[ch].lengths)
            shortest = std::min(shortest, length);
    }
    const int32_t run = std::clamp(shortest, 1, kRun);
    const float keep = damping, take = 1.0f - damping;

    // The cut filters, left and right side by side in f64 lanes; each takes its record's
    // output (low for the high cut, high for the low cut) from
    //   high = x - (q band + low),  band = high f + band,  low = band f + low.
    const CutPick highPick = pickOf(cuts[0], cuts[1]), lowPick = pickOf(cuts[2], cuts[3]);
    const __m128d qHigh = _mm_set_pd(double(cuts[1].coefficient), double(cuts[0].coefficient));
    const __m128d qLow = _mm_set_pd(double(cuts[3].coefficient), double(cuts[2].coefficient));
    __m128d low0 = _mm_set_pd(cuts[1].states[0], cuts[0].states[0]);
    __m128d high0 = _mm_set_pd(cuts[1].states[1], cuts[0].states[1]);
    __m128d band0 = _mm_set_pd(cuts[1].states[2], cuts[0].states[2]);
    __m128d low1 = _mm_set_pd(cuts[3].states[0], cuts[2].states[0]);
    __m128d high1 = _mm_set_pd(cuts[3].states[1], cuts[2].states[1]);
    __m128d band1 = _mm_set_pd(cuts[3].states[2], cuts[2].states[2]);
    // Summed magnitudes, left and right in the two low lanes, each in frame order.
    __m128 sums = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    float fHigh = 0.0f, fLow = 0.0f;
    const V4 takes = splat(take), keeps = splat(keep);
    V4 combL0 = ld4(combs[0].states), combL1 = ld4(combs[0].states + 4);
    V4 combR0 = ld4(combs[1].states), combR1 = ld4(combs[1].states + 4);
    TankRun& tankL = scratch->tanks[0];
    TankRun& tankR = scratch->tanks[1];
    float(*const cellsL)[kCombs] = scratch->cells[0];
    float(*const cellsR)[kCombs] = scratch->cells[1];
    float(*const statesL)[kCombs] = scratch->states[0];
    float(*const statesR)[kCombs] = scratch->states[1];
    for (int32_t done = 0; done < frames; done += run)
    {
        const int32_t n = std::min(run, frames - done);
        // Whole vectors over the run; the lanes past n hold zeros and are never stored.
        const int32_t wide = (n + 7) & ~7;
        // The smoothers first: a moving one's chain of steps overlaps the tank's vectors.
        alignas(16) float wetLevels[kRun], widths[kRun], pans[kRun], highs[kRun], lows[kRun],
            pairs[2 * kRun];
        smoothFour({&wetSmoother, &widthSmoother, &highCutSmoother, &lowCutSmoother},
                   {targets.wet, targets.width, targets.high, targets.low},
                   {wetLevels, widths, highs, lows}, n);
        smoothInto(panSmoother, targets.pan, pans, n);
        alignas(32) float padded[kRun], outL[kRun], outR[kRun];
        const float* in = workLeft.data + done;
        if (wide != n)
        {
            std::copy_n(in, n, padded);
            std::fill(padded + n, padded + wide, 0.0f);
            in = padded;
        }
        tankL.open(combs[0], allpasses[0], n, wide);
        tankR.open(combs[1], allpasses[1], n, wide);
        tankL.output<V>(allpasses[0], outL, n, wide);
        tankR.output<V>(allpasses[1], outR, n, wide);

        for (int32_t i = 0; i < n; i += 4)
        {
            const V4 wetLevel = ld4(wetLevels + i);
            const V4 w = ld4(widths + i);
            const V4 wet1 = kWetScale * (0.5f + 0.5f * w);
            const V4 wet2 = kWetScale * (0.5f - 0.5f * w);
            const V4 l = ld4(outL + i), r = ld4(outR + i);
            const V4 mixL = l * wet1 + r * wet2;
            const V4 mixR = r * wet1 + l * wet2;
            V4 p = ld4(pans + i);
            p = p < splat(0.0f) ? splat(0.0f) : splat(1.0f) < p ? splat(1.0f) : p;
            const V4 gainL = p > splat(0.5f) ? 2.0f - 2.0f * p : splat(1.0f);
            const V4 gainR = p < splat(0.5f) ? 2.0f * p : splat(1.0f);
            const V4 xl = mixL * wetLevel * gainL;
            const V4 xr = mixR * wetLevel * gainR;
            st4(pairs + 2 * i, __builtin_shufflevector(xl, xr, 0, 4, 1, 5));
            st4(pairs + 2 * i + 4, __builtin_shufflevector(xl, xr, 2, 6, 3, 7));
            // Coefficients are per 44.1 kHz; at lower rates they saturate at 1.
            const V4 h = ld4(highs + i) * inverseRateFactor;
            const V4 o = ld4(lows + i) * inverseRateFactor;
            st4(highs + i, splat(1.0f) < h ? splat(1.0f) : h);
            st4(lows + i, splat(1.0f) < o ? splat(1.0f) : o);
        }
        tankL.gather(cellsL, n);
        tankR.gather(cellsR, n);
        for (int32_t i = 0; i < n; ++i)
        {
            __m128d x =
                _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<double*>(pairs + 2 * i))));
            const __m128d f0 = _mm_set1_pd(double(highs[i]));
            high0 = x - (qHigh * band0 + low0);
            band0 = high0 * f0 + band0;
            low0 = band0 * f0 + low0;
            x = pick(highPick, low0, high0, band0);
            const __m128d f1 = _mm_set1_pd(double(lows[i]));
            high1 = x - (qLow * band1 + low1);
            band1 = high1 * f1 + band1;
            low1 = band1 * f1 + low1;
            _mm_storel_pi(reinterpret_cast<__m64*>(pairs + 2 * i),
                          _mm_cvtpd_ps(pick(lowPick, low1, high1, band1)));
            // Magnitudes: a loud zero-mean tail must not look quiet.
            sums = _mm_add_ps(sums, _mm_and_ps(magnitude, _mm_unpacklo_ps(_mm_load_ss(outL + i),
                                                                          _mm_load_ss(outR + i))));
            // The comb recursions, four combs a vector, fill the cut filters' wait.
            combL0 = ld4(cellsL[i]) * takes + combL0 * keeps;
            combL1 = ld4(cellsL[i] + 4) * takes + combL1 * keeps;
            combR0 = ld4(cellsR[i]) * takes + combR0 * keeps;
            combR1 = ld4(cellsR[i] + 4) * takes + combR1 * keeps;
            st4(statesL[i], combL0);
            st4(statesL[i] + 4, combL1);
            st4(statesR[i], combR0);
            st4(statesR[i] + 4, combR1);
        }
        tankL.scatter(statesL, n);
        tankR.scatter(statesR, n);
        tankL.feed<V>(combs[0], in, feedback, n, wide);
        tankR.feed<V>(combs[1], in, feedback, n, wide);

        float* const toL = left + done;
        float* const toR = right + done;
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const V4 a = ld4(pairs + 2 * i), b = ld4(pairs + 2 * i + 4);
            st4(toL + i, ld4(toL + i) + __builtin_shufflevector(a, b, 0, 2, 4, 6));
            st4(toR + i, ld4(toR + i) + __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
        for (; i < n; ++i)
        {
            toL[i] += pairs[2 * i];
            toR[i] += pairs[2 * i + 1];
        }
        fHigh = highs[n - 1];
        fLow = lows[n - 1];
    }
    st4(combs[0].states, combL0);
    st4(combs[0].states + 4, combL1);
    st4(combs[1].states, combR0);
    st4(combs[1].states + 4, combR1);
    if (frames > 0)
    {
        cuts[0].userValue = cuts[1].userValue = double(fHigh);
        cuts[2].userValue = cuts[3].userValue = double(fLow);
    }
    for (int k = 0; k < 2; ++k)
    {
        cuts[k].states[0] = (k == 0 ? low0[0] : low0[1]);
        cuts[k].states[1] = (k == 0 ? high0[0] : high0[1]);
        cuts[k].states[2] = (k == 0 ? band0[0] : band0[1]);
        cuts[k + 2].states[0] = (k == 0 ? low1[0] : low1[1]);
        cuts[k + 2].states[1] = (k == 0 ? high1[0] : high1[1]);
        cuts[k + 2].states[2] = (k == 0 ? band1[0] : band1[1]);
    }
    tail.take(sums[0], sums[1], kQuietLevel, frames);
}

void KvReverb3LO::wetPathSse2(float* left, float* right, int32_t frames, const WetTargets& targets)
{
    wetPath<V4>(left, right, frames, targets);
}

void KvReverb3LO::wetPathAvx2(float* left, float* right, int32_t frames, const WetTargets& targets)
{
    wetPath<V8>(left, right, frames, targets);
}

int64_t KvReverb3LO::reservedBytes() const
{
    int64_t floats =
        preDelayLeft.capacity + preDelayRight.capacity + workLeft.capacity + workRight.capacity;
    const float r = largestRateFactor;
    for (int32_t t : kCombTunings)
        floats += int64_t(r * float(t)) + int64_t(r * float(t + kStereoSpread));
    for (int32_t t : kAllpassTunings)
        floats += int64_t(r * float(t)) + int64_t(r * float(t + kStereoSpread));
    return floats * int64_t(sizeof(float)) + int64_t(sizeof(WetScratch));
}
