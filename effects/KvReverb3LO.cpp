#include "effects/KvReverb3LO.h"

#include "core/effect/KvBalance.h"
#include "core/effect/KvDelayLine.h"
#include "core/effect/KvSystemInfo.h"
#include "core/effect/KvVectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

double cutStep(KvResetValues& r, double x)
{
    const double f = r.userValue;
    const double q = r.coefficient;
    double& low = r.states[0];
    double& high = r.states[1];
    double& band = r.states[2];
    high = x - (q * band + low);
    band = high * f + band;
    low = band * f + low;
    return *r.output;
}

float rateFactorOf(const KvSystemInfo* context)
{
    return context != nullptr ? float(context->rateFactor) : 1.0f;
}
} // namespace

KvReverb3LO::KvReverb3LO(int32_t kind_, KvSystemInfo* context_)
    : KvTableEffect(kind_, "Reverb", kParameters, context_)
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

int64_t KvReverb3LO::reservedBytes() const
{
    int64_t floats =
        preDelayLeft.capacity + preDelayRight.capacity + workLeft.capacity + workRight.capacity;
    const float r = largestRateFactor;
    for (int32_t t : kCombTunings)
        floats += int64_t(r * float(t)) + int64_t(r * float(t + kStereoSpread));
    for (int32_t t : kAllpassTunings)
        floats += int64_t(r * float(t)) + int64_t(r * float(t + kStereoSpread));
    return floats * int64_t(sizeof(float));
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

void KvReverb3LO::processPiece(float* left, float* right, int32_t frames)
{
    const int32_t length = preDelayLineLength;
    if (length < frames || workLeft.size < frames || !linesReady) return;
    const int32_t start = writePosition;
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
    // The tank's input, gated, replaces the left work buffer; the channels' tank
    // outputs then sit in the two work buffers.
    for (int32_t i = 0; i < frames; ++i)
        workLeft[i] = (workLeft[i] + workRight[i]) * gateSmoother.next(gateTarget);
    std::copy_n(workLeft.data, frames, workRight.data);
    runTank(combs[0], allpasses[0], workLeft.data, frames);
    runTank(combs[1], allpasses[1], workRight.data, frames);
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        const float wetLevel = wetSmoother.next(wetTarget);
        const float w = widthSmoother.next(widthTarget);
        const float wet1 = kWetScale * (0.5f + 0.5f * w);
        const float wet2 = kWetScale * (0.5f - 0.5f * w);
        const float outL = workLeft[i];
        const float outR = workRight[i];
        const float mixL = outL * wet1 + outR * wet2;
        const float mixR = outR * wet1 + outL * wet2;

        const float p = std::clamp(panSmoother.next(panTarget), 0.0f, 1.0f);
        const float gainL = kvbalance::left(p);
        const float gainR = kvbalance::right(p);
        // Coefficients are per 44.1 kHz; at lower rates they saturate at 1.
        const double fHigh =
            std::min(double(highCutSmoother.next(highTarget) * inverseRateFactor), 1.0);
        const double fLow =
            std::min(double(lowCutSmoother.next(lowTarget) * inverseRateFactor), 1.0);
        cuts[0].userValue = cuts[1].userValue = fHigh;
        cuts[2].userValue = cuts[3].userValue = fLow;
        const double xl = double(mixL * wetLevel * gainL);
        const double xr = double(mixR * wetLevel * gainR);
        left[i] += float(cutStep(cuts[2], cutStep(cuts[0], xl)));
        right[i] += float(cutStep(cuts[3], cutStep(cuts[1], xr)));
        // Magnitudes: a loud zero-mean tail must not look quiet.
        sumLeft += std::abs(outL);
        sumRight += std::abs(outR);
    }
    tail.take(sumLeft, sumRight, kQuietLevel, frames);
}

void KvReverb3LO::readPreDelay(int32_t start, int32_t frames)
{
    const int32_t length = preDelayLineLength;
    const float target =
        float(double(unit01(value(preDelay))) * kMaxPreDelay * double(rateFactorOf(context)));
    for (int32_t i = 0; i < frames; ++i)
    {
        const double v = preDelaySmoother.next(target);
        double d = double(start + i) - v;
        if (d < 0.0) d += length;
        if (d >= length) d -= length;
        workLeft[i] = kvdelay::read(preDelayLeft.data, d, length);
        workRight[i] = kvdelay::read(preDelayRight.data, d, length);
    }
}

namespace
{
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

constexpr int32_t kRun = 64;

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

/// The tank over runs no longer than the shortest line, so no cell is read after it was
/// written within a run: a run reads each line's cells first, then every sample sees the
/// arithmetic of the per-sample loop (the comb recursion, the combs summed in comb order,
/// the allpasses in chain order), done across the run's samples in vectors.
template <class Bank, class Chain>
[[gnu::always_inline]] inline void tank(Bank& bank, Chain& chain, float* io, int32_t frames,
                                        float damping, float feedback)
{
    constexpr int kCombs = KvReverb3LO::kCombs, kAllpasses = KvReverb3LO::kAllpasses;
    int32_t shortest = frames;
    for (int32_t length : bank.lengths)
        shortest = std::min(shortest, length);
    for (int32_t length : chain.lengths)
        shortest = std::min(shortest, length);
    const int32_t run = std::clamp(shortest, 1, kRun);
    const float keep = damping, take = 1.0f - damping, back = feedback;
    const V8 backs = {back, back, back, back, back, back, back, back};
    const V8 halves = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int32_t done = 0; done < frames; done += run)
    {
        const int32_t n = std::min(run, frames - done);
        // Whole vectors over the run; the lanes past n hold zeros and are never stored.
        const int32_t wide = (n + 7) & ~7;
        float* const x = io + done;
        alignas(32) float in[kRun], sum[kRun], y[kCombs][kRun], states[kCombs][kRun];
        const auto tail = std::size_t(wide - n);
        std::copy_n(x, n, in);
        std::fill_n(in + n, tail, 0.0f);
        std::fill_n(sum, wide, 0.0f);
        for (int c = 0; c < kCombs; ++c)
        {
            eachPiece(bank.positions[c], bank.lengths[c], n,
                      [&](int32_t at, int32_t i, int32_t m)
                      { std::copy_n(bank.lines[c] + at, m, y[c] + i); });
            std::fill_n(y[c] + n, tail, 0.0f);
            std::fill_n(states[c] + n, tail, 0.0f);
        }
        // The combs in comb order, as the per-sample loop adds them.
        for (int c = 0; c < kCombs; ++c)
            for (int32_t i = 0; i < wide; i += 8)
            {
                V8 s, v;
                ld8(s, sum + i);
                ld8(v, y[c] + i);
                st8(sum + i, s + v);
            }
        // Eight recursions side by side the processor overlaps; each state then feeds
        // its cell back.
        float state[kCombs];
        for (int c = 0; c < kCombs; ++c)
            state[c] = bank.states[c];
        for (int32_t i = 0; i < n; ++i)
#pragma GCC unroll 8
            for (int c = 0; c < kCombs; ++c)
                states[c][i] = state[c] = y[c][i] * take + state[c] * keep;
        for (int c = 0; c < kCombs; ++c)
        {
            bank.states[c] = state[c];
            float* const fed = states[c];
            for (int32_t i = 0; i < wide; i += 8)
            {
                V8 a, f;
                ld8(a, in + i);
                ld8(f, fed + i);
                st8(fed + i, a + f * backs);
            }
            eachPiece(bank.positions[c], bank.lengths[c], n,
                      [&](int32_t at, int32_t i, int32_t m)
                      { std::copy_n(fed + i, m, bank.lines[c] + at); });
            bank.positions[c] = (bank.positions[c] + n) % bank.lengths[c];
        }
        for (int k = 0; k < kAllpasses; ++k)
        {
            alignas(32) float b[kRun];
            eachPiece(chain.positions[k], chain.lengths[k], n,
                      [&](int32_t at, int32_t i, int32_t m)
                      { std::copy_n(chain.lines[k] + at, m, b + i); });
            std::fill_n(b + n, tail, 0.0f);
            for (int32_t i = 0; i < wide; i += 8)
            {
                V8 was, cell;
                ld8(was, sum + i);
                ld8(cell, b + i);
                st8(b + i, cell * halves + was);
                st8(sum + i, cell - was);
            }
            eachPiece(chain.positions[k], chain.lengths[k], n,
                      [&](int32_t at, int32_t i, int32_t m)
                      { std::copy_n(b + i, m, chain.lines[k] + at); });
            chain.positions[k] = (chain.positions[k] + n) % chain.lengths[k];
        }
        std::copy_n(sum, n, x);
    }
}

template <class Bank, class Chain>
void tankSse2(Bank& bank, Chain& chain, float* io, int32_t frames, float damping, float feedback)
{
    tank(bank, chain, io, frames, damping, feedback);
}

template <class Bank, class Chain>
KV_TARGET_AVX2 void tankAvx2(Bank& bank, Chain& chain, float* io, int32_t frames, float damping,
                             float feedback)
{
    tank(bank, chain, io, frames, damping, feedback);
}
} // namespace

void KvReverb3LO::runTank(CombBank& bank, AllpassChain& chain, float* io, int32_t frames)
{
    if (kvVectorPath() == KvVectorPath::avx2)
        tankAvx2(bank, chain, io, frames, damping, feedback);
    else
        tankSse2(bank, chain, io, frames, damping, feedback);
}
