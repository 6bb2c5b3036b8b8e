#include "core/sequencer/PtFollowerBatch.h"

#include "core/effect/KvFollowStep.h"

#include <cmath>
#include <immintrin.h>

namespace
{
using Waiting = PtWaitingFollower;

/// G pairs of followers, each member with its own input, over every second sample from
/// first: one chain per pair, the pairs' chains side by side.
template <int G>
void followMixedPairs(const Waiting* const* a, const Waiting* const* b, int32_t first, int32_t n)
{
    __m128d level[G], attack[G], flip[G];
    const float* inA[G];
    const float* inB[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
    {
        level[g] = _mm_set_pd(b[g]->follower->level, a[g]->follower->level);
        attack[g] = _mm_set_pd(b[g]->follower->attack, a[g]->follower->attack);
        flip[g] =
            _mm_xor_pd(attack[g], _mm_set_pd(b[g]->follower->release, a[g]->follower->release));
        inA[g] = a[g]->input;
        inB[g] = b[g]->input;
    }
    for (int32_t i = first; i < n; i += 2)
    {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g)
        {
            const __m128d x =
                _mm_set_pd(double(std::fabs(inB[g][i])), double(std::fabs(inA[g][i])));
            level[g] = followStep(level[g], x, attack[g], flip[g]);
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
    {
        double out[2];
        _mm_storeu_pd(out, level[g]);
        a[g]->follower->level = out[0];
        if (b[g] != a[g]) b[g]->follower->level = out[1];
    }
}

/// In pairs across lanes, up to eight pairs a go.
void followInPairs(const Waiting* const* batch, int count, int32_t first, int32_t n)
{
    for (int done = 0; done < count;)
    {
        const Waiting* a[8];
        const Waiting* b[8];
        int g = 0;
        for (; g < 8 && done < count; ++g)
        {
            a[g] = batch[done++];
            // An odd one out pairs with itself; its second result is dropped.
            b[g] = done < count ? batch[done++] : a[g];
        }
        switch (g)
        {
        case 1:
            followMixedPairs<1>(a, b, first, n);
            break;
        case 2:
            followMixedPairs<2>(a, b, first, n);
            break;
        case 3:
            followMixedPairs<3>(a, b, first, n);
            break;
        case 4:
            followMixedPairs<4>(a, b, first, n);
            break;
        case 5:
            followMixedPairs<5>(a, b, first, n);
            break;
        case 6:
            followMixedPairs<6>(a, b, first, n);
            break;
        case 7:
            followMixedPairs<7>(a, b, first, n);
            break;
        default:
            followMixedPairs<8>(a, b, first, n);
            break;
        }
    }
}

// The same steps four followers wide where the processor has AVX. The baseline build
// stays SSE2; only these functions use the wider registers, after a run-time check.
#define PT_AVX __attribute__((target("avx")))

PT_AVX inline __m256d lanes4(double a, double b, double c, double d)
{
    return _mm256_set_pd(d, c, b, a);
}

/// G quads of followers (m[g][0..3]), each with its own input.
template <int G>
PT_AVX void followMixedQuads(const Waiting* const (*m)[4], int32_t first, int32_t n)
{
    __m256d level[G], attack[G], flip[G];
    const float* in[G][4];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
    {
        const Waiting* const* q = m[g];
        level[g] = lanes4(q[0]->follower->level, q[1]->follower->level, q[2]->follower->level,
                          q[3]->follower->level);
        attack[g] = lanes4(q[0]->follower->attack, q[1]->follower->attack, q[2]->follower->attack,
                           q[3]->follower->attack);
        flip[g] =
            _mm256_xor_pd(attack[g], lanes4(q[0]->follower->release, q[1]->follower->release,
                                            q[2]->follower->release, q[3]->follower->release));
        for (int k = 0; k < 4; ++k)
            in[g][k] = q[k]->input;
    }
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int32_t i = first; i < n; i += 2)
    {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
        {
            const __m128 x4 = _mm_setr_ps(in[g][0][i], in[g][1][i], in[g][2][i], in[g][3][i]);
            const __m256d x = _mm256_cvtps_pd(_mm_and_ps(x4, absMask));
            level[g] = followStep(level[g], x, attack[g], flip[g]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
    {
        alignas(32) double out[4];
        _mm256_store_pd(out, level[g]);
        const Waiting* const* q = m[g];
        // A slot that repeats an earlier member of its quad is a spare: dropped.
        for (int k = 0; k < 4; ++k)
            if (k == 0 || q[k] != q[k - 1]) q[k]->follower->level = out[k];
    }
}

/// In quads across lanes, up to four quads a go.
PT_AVX void followInQuads(const Waiting* const* batch, int count, int32_t first, int32_t n)
{
    for (int done = 0; done < count;)
    {
        const Waiting* m[4][4];
        int g = 0;
        for (; g < 4 && done < count; ++g)
            for (int k = 0; k < 4; ++k)
                m[g][k] = done < count ? batch[done++] : m[g][k - 1];
        switch (g)
        {
        case 1:
            followMixedQuads<1>(m, first, n);
            break;
        case 2:
            followMixedQuads<2>(m, first, n);
            break;
        case 3:
            followMixedQuads<3>(m, first, n);
            break;
        default:
            followMixedQuads<4>(m, first, n);
            break;
        }
    }
}

bool detectAvx()
{
    __builtin_cpu_init(); // may run before the library's own constructors
    return __builtin_cpu_supports("avx");
}

// Asked once when the library loads, never on the audio thread.
const bool cpuHasAvx = detectAvx();
} // namespace

void ptFollowBatch(const PtWaitingFollower* const* batch, int count, int32_t first, int32_t n,
                   bool allowWide)
{
    if (allowWide && count >= 3 && cpuHasAvx)
        followInQuads(batch, count, first, n);
    else
        followInPairs(batch, count, first, n);
}
