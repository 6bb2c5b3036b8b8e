#include "core/effect/PtOversampler.h"

#include <cstring>

namespace
{
/// Four floats: one SSE2 register, element-wise operators only, so each lane computes
/// exactly the scalar expression.
using V4 = float __attribute__((vector_size(16)));

inline V4 load4(const float* at)
{
    V4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
} // namespace

namespace
{
/// One channel's interpolation, four inputs at a time and then one by one; step(k) is
/// called once per group of k inputs before its outputs are written, so a caller's own
/// recursion runs in the same loop (see upsamplePair).
struct Upsampler
{
    float h1, h2, h3;
    V4 before;

    explicit Upsampler(const PtOversampler& o)
        : h1(o.x1), h2(o.x2), h3(o.x3), before{0.0f, o.x3, o.x2, o.x1}
    {
    }
    /// Inputs x[n] .. x[n+3] to 16 outputs.
    [[gnu::always_inline]] void four(const float* input, float* out)
    {
        // x[n-1], x[n-2] and x[n-3] of four inputs are the inputs before them, shifted in
        // from the previous four.
        const V4 x0 = load4(input);
        const V4 p1 = __builtin_shufflevector(before, x0, 3, 4, 5, 6);
        const V4 p2 = __builtin_shufflevector(before, x0, 2, 3, 4, 5);
        const V4 p3 = __builtin_shufflevector(before, x0, 1, 2, 3, 4);
        const V4 u0 = -0.023f * x0 + 0.227f * p1 + 0.867f * p2 - 0.07f * p3;
        const V4 u1 = 0.5625f * (p1 + p2) - 0.0625f * (x0 + p3);
        const V4 u2 = -0.07f * x0 + 0.867f * p1 + 0.227f * p2 - 0.023f * p3;
        // Input by input: u0, u1, u2, x[n-1].
        const V4 a = __builtin_shufflevector(u0, u1, 0, 4, 1, 5);
        const V4 b = __builtin_shufflevector(u2, p1, 0, 4, 1, 5);
        const V4 c = __builtin_shufflevector(u0, u1, 2, 6, 3, 7);
        const V4 d = __builtin_shufflevector(u2, p1, 2, 6, 3, 7);
        const V4 rows[4] = {
            __builtin_shufflevector(a, b, 0, 1, 4, 5), __builtin_shufflevector(a, b, 2, 3, 6, 7),
            __builtin_shufflevector(c, d, 0, 1, 4, 5), __builtin_shufflevector(c, d, 2, 3, 6, 7)};
        std::memcpy(out, rows, sizeof rows);
        before = x0;
    }
    /// The history after the groups of four, before any single input.
    void endFours()
    {
        h3 = before[1];
        h2 = before[2];
        h1 = before[3];
    }
    void one(float x0, float* out)
    {
        out[0] = -0.023f * x0 + 0.227f * h1 + 0.867f * h2 - 0.07f * h3;
        out[1] = 0.5625f * (h1 + h2) - 0.0625f * (x0 + h3);
        out[2] = -0.07f * x0 + 0.867f * h1 + 0.227f * h2 - 0.023f * h3;
        out[3] = h1;
        h3 = h2;
        h2 = h1;
        h1 = x0;
    }
    void finish(PtOversampler& o, int32_t count, const float* end)
    {
        if (count > 0)
            for (int k = 0; k < 4; ++k)
                o.last[k] = end[k - 4];
        o.x1 = h1, o.x2 = h2, o.x3 = h3;
    }
};
} // namespace

void PtOversampler::upsample(const float* input, int32_t count, float* out)
{
    // The history in locals: stores through out could otherwise alias it.
    Upsampler u(*this);
    int32_t n = 0;
    for (; n + 4 <= count; n += 4, out += 16)
        u.four(input + n, out);
    u.endFours();
    for (; n < count; ++n, out += 4)
        u.one(input[n], out);
    u.finish(*this, count, out);
}

float PtOversampler::upsamplePair(PtOversampler& a, PtOversampler& b, const float* inA,
                                  const float* inB, int32_t count, float* outA, float* outB,
                                  float* drives, float drive, float target, float glide)
{
    Upsampler ua(a), ub(b);
    const auto steps = [&](int32_t k)
    {
        for (int32_t j = 0; j < k; ++j)
            *drives++ = drive = (drive - target) * glide + target;
    };
    int32_t n = 0;
    for (; n + 4 <= count; n += 4, outA += 16, outB += 16)
    {
        steps(16);
        ua.four(inA + n, outA);
        ub.four(inB + n, outB);
    }
    ua.endFours();
    ub.endFours();
    for (; n < count; ++n, outA += 4, outB += 4)
    {
        steps(4);
        ua.one(inA[n], outA);
        ub.one(inB[n], outB);
    }
    ua.finish(a, count, outA);
    ub.finish(b, count, outB);
    return drive;
}

void PtOversampler::downsample(const float* in, int32_t count, float* output)
{
    // The chains in locals, as above.
    float q0 = p0;
    float q1[3] = {p1[0], p1[1], p1[2]}, q2[3] = {p2[0], p2[1], p2[2]},
          q3[3] = {p3[0], p3[1], p3[2]};
    int32_t m = 0;
    // Four outputs at a time. Column c of a run of groups holds u[4j + c] of its groups j;
    // the chains are the columns of the groups before, shifted in (lane 0 of column 0 and
    // of the oldest group is never read).
    if (count >= 4)
    {
        V4 before[4] = {{0.0f, 0.0f, 0.0f, q0},
                        {0.0f, q1[2], q1[1], q1[0]},
                        {0.0f, q2[2], q2[1], q2[0]},
                        {0.0f, q3[2], q3[1], q3[0]}};
        for (; m + 4 <= count; m += 4)
        {
            const V4 r0 = load4(in + 4 * m), r1 = load4(in + 4 * m + 4), r2 = load4(in + 4 * m + 8),
                     r3 = load4(in + 4 * m + 12);
            const V4 a = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
            const V4 b = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
            const V4 c = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
            const V4 d = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
            const V4 t[4] = {__builtin_shufflevector(a, b, 0, 1, 4, 5),
                             __builtin_shufflevector(a, b, 2, 3, 6, 7),
                             __builtin_shufflevector(c, d, 0, 1, 4, 5),
                             __builtin_shufflevector(c, d, 2, 3, 6, 7)};
            // Column c, k groups back.
            const V4 back1[4] = {__builtin_shufflevector(before[0], t[0], 3, 4, 5, 6),
                                 __builtin_shufflevector(before[1], t[1], 3, 4, 5, 6),
                                 __builtin_shufflevector(before[2], t[2], 3, 4, 5, 6),
                                 __builtin_shufflevector(before[3], t[3], 3, 4, 5, 6)};
            const V4 back2[4] = {V4{}, __builtin_shufflevector(before[1], t[1], 2, 3, 4, 5),
                                 __builtin_shufflevector(before[2], t[2], 2, 3, 4, 5),
                                 __builtin_shufflevector(before[3], t[3], 2, 3, 4, 5)};
            const V4 back3[4] = {V4{}, __builtin_shufflevector(before[1], t[1], 1, 2, 3, 4),
                                 __builtin_shufflevector(before[2], t[2], 1, 2, 3, 4),
                                 __builtin_shufflevector(before[3], t[3], 1, 2, 3, 4)};
            const V4 y = back1[0] + 0.867f * (back2[3] + back1[1]) +
                         0.5625f * (back2[2] + back1[2]) + 0.226563f * (back2[1] + back1[3]) -
                         0.07f * (back3[3] + t[1]) - 0.0625f * (back3[2] + t[2]) -
                         0.023438f * (back3[1] + t[3]);
            const V4 scaled = 0.25f * y;
            std::memcpy(output + m, &scaled, sizeof scaled);
            for (int k = 0; k < 4; ++k)
                before[k] = t[k];
        }
        q0 = before[0][3];
        q1[0] = before[1][3], q1[1] = before[1][2], q1[2] = before[1][1];
        q2[0] = before[2][3], q2[1] = before[2][2], q2[2] = before[2][1];
        q3[0] = before[3][3], q3[1] = before[3][2], q3[2] = before[3][1];
    }
    for (; m < count; ++m)
    {
        // Around c = 4m - 4: the chains hold c-7 .. c+3, the new group brings c+4 .. c+7.
        const float* u = in + 4 * m;
        const float y = q0 + 0.867f * (q3[1] + q1[0]) + 0.5625f * (q2[1] + q2[0]) +
                        0.226563f * (q1[1] + q3[0]) - 0.07f * (q3[2] + u[1]) -
                        0.0625f * (q2[2] + u[2]) - 0.023438f * (q1[2] + u[3]);
        output[m] = 0.25f * y;
        q0 = u[0];
        q1[2] = q1[1], q1[1] = q1[0], q1[0] = u[1];
        q2[2] = q2[1], q2[1] = q2[0], q2[0] = u[2];
        q3[2] = q3[1], q3[1] = q3[0], q3[0] = u[3];
    }
    p0 = q0;
    for (int k = 0; k < 3; ++k)
        p1[k] = q1[k], p2[k] = q2[k], p3[k] = q3[k];
}
