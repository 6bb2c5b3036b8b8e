#pragma once
// The peak limiter a unit puts before what rings on by itself (resonators, feedback
// lines, a reverb's tank). Lanes in series may hand a unit peaks above full scale; it
// turns them down whole instead of clipping them, and a burst of any level enters no
// louder than the ceiling. One gain for both channels, so the stereo image holds:
//
//   peak = max(|left|, |right|)         NaN counts as 0 (it passes as it came)
//   g    = 1 - (1 - g) x c              back towards 1, c = exp(-1 / (50 ms x rate))
//   g    = min(g, ceiling / peak)       instant attack: the loud frame itself is held
//   out  = in x g, within +-ceiling     (in double: a gain below the floats' range still
//                                        works under flush-to-zero; the bound takes the
//                                        rounding and Inf)
//
// At rest (g == 1) a frame within the ceiling passes with its bits, denormals too. The
// gain snaps to 1 within 1e-7 of it, about 0.8 s after the loudest peak. Real-time safe:
// one double of state, no allocation.

#include "core/effect/KvSignalBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

struct KvPeakLimiter
{
    static constexpr double kReleaseSeconds = 0.05;
    /// Closer to 1 than this, the gain is 1 again (and the frames pass untouched).
    static constexpr double kRestDistance = 1e-7;
    /// The lowest gain, below any finite float's: Inf times it stays Inf (and is then
    /// bound), where 0 would give NaN.
    static constexpr double kLowestGain = 1e-300;

    float ceiling = kvFullScale;
    double gain = 1.0;
    /// c at 44.1 kHz until the rate is set.
    double release = 0.999546588083036;

    /// Called with the unit's sample rate, off the audio thread; keeps the gain.
    void setSampleRate(double rate)
    {
        release = std::exp(-1.0 / (kReleaseSeconds * std::max(rate, 1.0)));
    }
    /// Called where the unit clears what rings.
    void reset() { gain = 1.0; }
    bool atRest() const { return gain == 1.0; }

    /// One stereo frame in place.
    void limit(float& left, float& right) { limitFrame(gain, ceiling, release, left, right); }

    /// A block from in to out (they may be the same).
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             int32_t frames)
    {
        // The state in locals: the output stores could alias the members.
        double g = gain;
        const float c = ceiling;
        const double r = release;
        int32_t i = 0;
        while (i < frames)
        {
            // While the gain returns, four frames at a time: their gains first (limitFrame's
            // recursion), then the four products in vector lanes, each lane exactly
            // limitFrame's. A frame that needs the attack takes the frame-by-frame way.
            if (g != 1.0 && i + 4 <= frames)
            {
                double gains[4];
                double next = g;
                bool attack = false;
                for (int32_t k = 0; k < 4; ++k)
                {
                    next = 1.0 - (1.0 - next) * r;
                    if (1.0 - next < kRestDistance) next = 1.0;
                    const float peak = std::max(std::max(0.0f, std::fabs(inLeft[i + k])),
                                                std::fabs(inRight[i + k]));
                    attack = attack || double(peak) * next > double(c);
                    gains[k] = next;
                }
                if (!attack)
                {
                    applyGains(inLeft + i, outLeft + i, gains, c);
                    applyGains(inRight + i, outRight + i, gains, c);
                    g = next;
                    i += 4;
                    continue;
                }
            }
            float left = inLeft[i], right = inRight[i];
            limitFrame(g, c, r, left, right);
            outLeft[i] = left;
            outRight[i] = right;
            ++i;
        }
        gain = g;
    }

private:
    /// out = in x gain within +-ceiling for four frames; a frame whose gain is 1 passes as
    /// it came.
    static void applyGains(const float* in, float* out, const double* gains, float ceiling)
    {
        const __m128 x = _mm_loadu_ps(in);
        const __m128d g01 = _mm_loadu_pd(gains), g23 = _mm_loadu_pd(gains + 2);
        const __m128 scaled =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), g01)),
                          _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), g23)));
        const __m128 high = _mm_set1_ps(ceiling), low = _mm_set1_ps(-ceiling);
        const __m128 above = _mm_cmpgt_ps(scaled, high), below = _mm_cmplt_ps(scaled, low);
        const __m128 bounded =
            _mm_or_ps(_mm_andnot_ps(_mm_or_ps(above, below), scaled),
                      _mm_or_ps(_mm_and_ps(above, high), _mm_and_ps(below, low)));
        // The doubles' masks are 64 bits wide: one 32-bit half of each per frame.
        const __m128d one = _mm_set1_pd(1.0);
        const __m128 keep =
            _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpeq_pd(g01, one)),
                           _mm_castpd_ps(_mm_cmpeq_pd(g23, one)), _MM_SHUFFLE(2, 0, 2, 0));
        _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(keep, x), _mm_andnot_ps(keep, bounded)));
    }

    static void limitFrame(double& gain, float ceiling, double release, float& left, float& right)
    {
        const float peak = std::max(std::max(0.0f, std::fabs(left)), std::fabs(right));
        if (gain == 1.0 && peak <= ceiling) return;
        double g = 1.0 - (1.0 - gain) * release;
        if (1.0 - g < kRestDistance) g = 1.0;
        if (double(peak) * g > double(ceiling))
            g = std::max(double(ceiling) / double(peak), kLowestGain);
        gain = g;
        // Still 1 only when the frame is within the ceiling.
        if (g == 1.0) return;
        left = kvBounded(float(double(left) * g), ceiling);
        right = kvBounded(float(double(right) * g), ceiling);
    }
};
