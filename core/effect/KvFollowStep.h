#pragma once
// One step of an envelope follower:
//
//   level = (level - x) * c + x,   c = release while level >= x, else attack
//
// A follower that rises and falls alike passes one c and skips the comparison.
//
// The vector forms pick c bitwise (flip = attack ^ release) instead of branching on
// noisy input, and give exactly the scalar arithmetic in every lane (a NaN on either
// side takes the attack, as the scalar comparison does).

#include <emmintrin.h>
#include <immintrin.h>

inline double followStep(double level, double x, double c)
{
    return (level - x) * c + x;
}

inline __m128d followStep(__m128d level, __m128d x, __m128d c)
{
    return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(level, x), c), x);
}

inline double followStep(double level, double x, double attack, double release)
{
    return followStep(level, x, level >= x ? release : attack);
}

inline __m128d followStep(__m128d level, __m128d x, __m128d attack, __m128d flip)
{
    const __m128d falling = _mm_cmpge_pd(level, x);
    return followStep(level, x, _mm_xor_pd(attack, _mm_and_pd(falling, flip)));
}

/// Four followers wide; only for code that has checked the processor has AVX.
__attribute__((target("avx"))) inline __m256d followStep(__m256d level, __m256d x, __m256d attack,
                                                         __m256d flip)
{
    // The same predicate as _mm_cmpge_pd: false when either side is not a number.
    const __m256d falling = _mm256_cmp_pd(level, x, _CMP_GE_OS);
    const __m256d c = _mm256_xor_pd(attack, _mm256_and_pd(falling, flip));
    return _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(level, x), c), x);
}
