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
        for (int32_t i = 0; i < frames; ++i)
        {
            float left = inLeft[i], right = inRight[i];
            limitFrame(g, c, r, left, right);
            outLeft[i] = left;
            outRight[i] = right;
        }
        gain = g;
    }

private:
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
