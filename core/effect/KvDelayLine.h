#pragma once
// Reading a delay line between its cells, by linear interpolation:
//
//   y = line[a] + (line[b] - line[a]) x frac,   a = trunc(position), b = a + 1 (0 past the end),
//   frac = position - a
//
// The position must already lie in [0, length): units wrap it their own way first. The
// SSE2 read takes the two channels' positions as doubles side by side and answers
// (left, right) in the two low lanes, each lane exactly the scalar read.
//
// Units whose cells lie their own way (interleaved channels, a tap per band, a ring
// whose neighbour is the cell before) gather the two cells themselves and hand them to
// interpolate, scalar or four lanes wide, so the arithmetic is still this one.

#include <cstdint>
#include <emmintrin.h>

namespace kvdelay
{
/// The cell after a, wrapping to 0 at the end of a line of length cells.
inline int32_t nextCell(int32_t a, int32_t length)
{
    return a + 1 < length ? a + 1 : 0;
}
inline uint32_t nextCell(uint32_t a, uint32_t length)
{
    return a + 1 >= length ? 0 : a + 1;
}

/// Between cells a and b: frac 0 answers a.
inline float interpolate(float a, float b, float frac)
{
    return a + (b - a) * frac;
}
/// Four lanes at once, each lane exactly the scalar interpolate.
inline __m128 interpolate(__m128 a, __m128 b, __m128 frac)
{
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac));
}
inline float interpolate(const float* line, uint32_t a, uint32_t b, float frac)
{
    return interpolate(line[a], line[b], frac);
}

/// The line at a float position in [0, length).
inline float read(const float* line, float position, uint32_t length)
{
    const auto a = uint32_t(position);
    return interpolate(line, a, nextCell(a, length), position - float(a));
}

/// The line at a double position in [0, length); the fraction is rounded to f32.
inline float read(const float* line, double position, int32_t length)
{
    auto a = int32_t(position);
    if (a >= length) a = 0;
    const int32_t b = nextCell(a, length);
    return interpolate(line[a], line[b], float(position - double(a)));
}

/// Both channels at once: lineL at the low lane of p, lineR at the high lane; both
/// positions in [0, length). Answers (left, right, 0, 0).
inline __m128 readPair(const float* lineL, const float* lineR, __m128d p, int32_t length)
{
    const __m128i k = _mm_cvttpd_epi32(p);
    const __m128 frac = _mm_cvtpd_ps(_mm_sub_pd(p, _mm_cvtepi32_pd(k)));
    const int32_t kL = _mm_cvtsi128_si32(k);
    const int32_t kR = _mm_cvtsi128_si32(_mm_shuffle_epi32(k, 1));
    const int32_t nL = nextCell(kL, length);
    const int32_t nR = nextCell(kR, length);
    const __m128 a = _mm_unpacklo_ps(_mm_load_ss(lineL + kL), _mm_load_ss(lineR + kR));
    const __m128 b = _mm_unpacklo_ps(_mm_load_ss(lineL + nL), _mm_load_ss(lineR + nR));
    return interpolate(a, b, frac);
}
} // namespace kvdelay
