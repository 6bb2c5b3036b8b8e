#include "effects/PtTonalizerVoices.h"

#include "core/effect/KvVectorPath.h"

#include <cstring>

namespace
{
/// Eight floats (or ints) in one vector: two SSE2 registers, or one AVX register in the AVX2
/// copy. Element-wise operators only, so each lane computes exactly what a scalar would.
using V8 = float __attribute__((vector_size(32)));
using V8i = int32_t __attribute__((vector_size(32)));
using V8u = uint32_t __attribute__((vector_size(32)));
using V4d = double __attribute__((vector_size(32)));
using V4 = float __attribute__((vector_size(16)));

/// Four voices' cells (left, right side by side), each voice's cell from its own line.
[[gnu::always_inline]] inline void loadCells(V8& to, float* const* lines, const int32_t* cells)
{
    double pair[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        std::memcpy(&pair[k], lines[k] + 2 * cells[k], sizeof(double));
    const V4d packed = {pair[0], pair[1], pair[2], pair[3]};
    std::memcpy(&to, &packed, sizeof to);
}

/// Eight lanes, lane k from field(k).
template <class Field> [[gnu::always_inline]] inline void lanes(V8& v, Field field)
{
    v = V8{field(0), field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
}

/// The voice loop; each vector path compiles it for its own width. Per sample the eight
/// voices' positions are one vector and their cells two (four voices' stereo pairs each);
/// the voices' sum is still added voice after voice, as the scalar loop adds it.
[[gnu::always_inline]] inline void runVoices(const PtTonalizerVoices& s,
                                             const PtTonalizerControls* controls, float* left,
                                             float* right, int32_t frames)
{
    constexpr int kVoices = PtTonalizerVoices::kVoices;
    // A glide at rest on its target moves no more, so its delay holds for the whole run.
    bool resting = true;
    for (int k = 0; k < kVoices; ++k)
        resting = resting && s.glides[k].target == s.delayTargets[k] &&
                  s.glides[k].current == s.glides[k].target;
    // The glides, a lane each: KvGlide::moveTo on every lane.
    KvGlide* const glides = s.glides;
    const float* const targets = s.delayTargets;
    V8 target, step, delay, wanted;
    lanes(target, [&](int k) { return glides[k].target; });
    lanes(step, [&](int k) { return glides[k].step; });
    lanes(delay, [&](int k) { return glides[k].current; });
    lanes(wanted, [&](int k) { return targets[k]; });
    V8i stepsLeft = {glides[0].stepsLeft, glides[1].stepsLeft, glides[2].stepsLeft,
                     glides[3].stepsLeft, glides[4].stepsLeft, glides[5].stepsLeft,
                     glides[6].stepsLeft, glides[7].stepsLeft};
    const int32_t ticks = s.glideSteps > 1 ? s.glideSteps : 1;
    const V8i firstSteps = V8i{} + ticks;
    const auto firstStepsF = float(ticks);

    const uint32_t length = s.length;
    const auto lineLength = float(length);
    const V8 zero = {}, lengths = zero + lineLength;
    const uint32_t mask = s.cells - 1;
    const V8i voiceIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    const V8 one = zero + 1.0f;
    // The line pointers and modes in locals: the cell writes below may alias anything
    // reached through s, which would load them again every sample.
    float* lines[kVoices];
    for (int k = 0; k < kVoices; ++k)
        lines[k] = s.lines[k];
    const bool allVoices = s.allVoices, chordPan = s.chordPan;
    uint32_t w = *s.writeIndex;
    uint32_t cursor = *s.cursor;
    for (int32_t i = 0; i < frames; ++i)
    {
        const PtTonalizerControls& c = controls[i];
        if (!resting)
        {
            const V8i retarget = wanted != target;
            target = retarget ? wanted : target;
            stepsLeft = retarget ? firstSteps : stepsLeft;
            step = retarget ? (delay - target) / firstStepsF : step;
            const V8i moving = delay != target;
            delay = moving ? delay - step : delay;
            stepsLeft = moving ? stepsLeft - 1 : stepsLeft;
            const V8i arrived = moving & (stepsLeft <= 0);
            delay = arrived ? target : delay;
            step = arrived ? V8{} : step;
        }
        V8 position = (zero + float(w)) - delay;
        // A tiny negative position rounds to the line length itself once wrapped.
        position = position < zero ? position + lengths : position;
        position = position < lengths ? position : zero;
        const V8i a = __builtin_convertvector(position, V8i);
        const V8 frac = position - __builtin_convertvector(a, V8);
        // A position's cell: the cursor less its distance behind the write index (a line's
        // length further when the position lies ahead of the write index, wrapped).
        const V8u ahead = (V8u)(a > (V8i{} + int32_t(w)));
        const V8u cellA =
            ((V8u{} + (cursor - w)) + (ahead & (V8u{} - length)) + (V8u)a) & (V8u{} + mask);
        const V8u cellB = (cellA + 1u) & (V8u{} + mask);
        alignas(32) int32_t at[kVoices], after[kVoices];
        std::memcpy(at, &cellA, sizeof at);
        std::memcpy(after, &cellB, sizeof after);

        // g_k: 1 below m, the fraction at m, 0 above; 1 for every voice when all sound.
        const V8i m = V8i{} + (allVoices ? kVoices : c.m);
        V8 fraction;
        lanes(fraction, [&](int) { return c.fraction; });
        const V8 g = voiceIndex < m ? one : voiceIndex == m ? fraction : zero;

        const V8 e = {c.eL, c.eR, c.eL, c.eR, c.eL, c.eR, c.eL, c.eR};
        V8 y[2], out[2];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half)
        {
            V8 ya, yb;
            loadCells(ya, lines + 4 * half, at + 4 * half);
            loadCells(yb, lines + 4 * half, after + 4 * half);
            const V8 f = half == 0 ? __builtin_shufflevector(frac, frac, 0, 0, 1, 1, 2, 2, 3, 3)
                                   : __builtin_shufflevector(frac, frac, 4, 4, 5, 5, 6, 6, 7, 7);
            const V8 gain = half == 0 ? __builtin_shufflevector(g, g, 0, 0, 1, 1, 2, 2, 3, 3)
                                      : __builtin_shufflevector(g, g, 4, 4, 5, 5, 6, 6, 7, 7);
            // kvdelay::interpolate on every lane.
            y[half] = ya + (yb - ya) * f;
            if (!chordPan)
            {
                const V8 in = c.fb * y[half] + e;
                const V8 swapped = __builtin_shufflevector(in, in, 1, 0, 3, 2, 5, 4, 7, 6);
                out[half] = c.q * in + c.p * swapped;
            }
            else
            {
                // Chord pan's input shares: odd voices lean left, even ones right, voice 0
                // both.
                const float whole = 1.0f - 0.0f * c.h, lean = 1.0f - 1.0f * c.h;
                const V8 share = half == 0 ? V8{whole, 1.0f, lean, whole, whole, lean, lean, whole}
                                           : V8{whole, lean, lean, whole, whole, lean, lean, whole};
                out[half] = c.fb * y[half] + share * e;
            }
            y[half] = gain * y[half];
        }
        // The voices' sum in voice order: lanes 0 and 1 carry left and right.
        V4 sum = V4{} + __builtin_shufflevector(y[0], y[0], 0, 1, 2, 3);
        sum = sum + __builtin_shufflevector(y[0], y[0], 2, 3, 2, 3);
        sum = sum + __builtin_shufflevector(y[0], y[0], 4, 5, 6, 7);
        sum = sum + __builtin_shufflevector(y[0], y[0], 6, 7, 6, 7);
        sum = sum + __builtin_shufflevector(y[1], y[1], 0, 1, 2, 3);
        sum = sum + __builtin_shufflevector(y[1], y[1], 2, 3, 2, 3);
        sum = sum + __builtin_shufflevector(y[1], y[1], 4, 5, 6, 7);
        sum = sum + __builtin_shufflevector(y[1], y[1], 6, 7, 6, 7);
        alignas(32) float cells[2 * kVoices];
        std::memcpy(cells, out, sizeof cells);
#pragma GCC unroll 8
        for (int k = 0; k < kVoices; ++k)
            std::memcpy(lines[k] + 2 * cursor, cells + 2 * k, 2 * sizeof(float));
        left[i] = sum[0];
        right[i] = sum[1];
        if (++w >= length) w = 0;
        cursor = (cursor + 1) & mask;
    }
    *s.writeIndex = w;
    *s.cursor = cursor;
    if (!resting)
        for (int k = 0; k < kVoices; ++k)
        {
            glides[k].target = target[k];
            glides[k].step = step[k];
            glides[k].current = delay[k];
            glides[k].stepsLeft = stepsLeft[k];
        }
}

void runSse2(const PtTonalizerVoices& s, const PtTonalizerControls* controls, float* left,
             float* right, int32_t frames)
{
    runVoices(s, controls, left, right, frames);
}

KV_TARGET_AVX2 void runAvx2(const PtTonalizerVoices& s, const PtTonalizerControls* controls,
                            float* left, float* right, int32_t frames)
{
    runVoices(s, controls, left, right, frames);
}
} // namespace

void PtTonalizerVoices::run(const PtTonalizerControls* controls, float* left, float* right,
                            int32_t frames) const
{
    if (kvVectorPath() == KvVectorPath::avx2)
        runAvx2(*this, controls, left, right, frames);
    else
        runSse2(*this, controls, left, right, frames);
}
