#pragma once
// KvDirectFilter's comb written plainly, one channel and one operation at a time in the
// order of its equations; the filter's run, which keeps both channels in vector lanes,
// must match it to the bit. It reads the delay glide and the coefficients the filter
// derived in prepare and keeps its own lines, state and write position.
//
//   x = clamp(in, -1, 1),  d = clamp(a += step, 0, n - 1)
//   w = x + feedback last,  line[write] = w (1 - |w| / 4)
//   v = line[int(write - d) (+ n below 0)]
//   s = (v - (e - 1) state) / (e + 1),  last = e (state + s),  state = s,  out = last
// The right line is written one slot on (write + 1, wrapped), so its echo is one sample
// later; write advances and wraps past n - 1 (or past the end after a rate drop).

#include "core/effect/KvDirectFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pttwin
{
class DirectComb
{
public:
    /// Silent lines as long as the filter's storage, as setFilter leaves them.
    explicit DirectComb(const KvDirectFilter& f)
    {
        for (int c = 0; c < 2; ++c)
            lines[c].assign(std::size_t(std::max(f.combLeft.capacity, f.combRight.capacity)), 0.0f);
        write = f.combWrite;
    }

    /// After the filter's sampleRateChanged: its lines were cleared, its state was not.
    void rateChanged()
    {
        for (std::vector<float>& line : lines)
            std::fill(line.begin(), line.end(), 0.0f);
    }

    /// One call's samples, after the filter's prepare for them (before its run).
    void run(const KvDirectFilter& f, float* left, float* right, int32_t frames)
    {
        const uint32_t n = f.combLength;
        const auto longest = float(n - 1);
        float* io[2] = {left, right};
        for (int32_t i = 0; i < frames; ++i)
        {
            delay += f.stepA;
            const float d = std::clamp(delay, 0.0f, longest);
            int32_t read = int32_t(float(write) - d);
            if (read < 0) read += int32_t(n);
            const uint32_t next = write + 1 < n ? write + 1 : 0;
            for (int c = 0; c < 2; ++c)
            {
                const float x = std::clamp(io[c][i], -1.0f, 1.0f);
                const float w = x + f.combFeedback * last[c];
                lines[c][c == 0 ? write : next] = w * (1.0f - std::fabs(w) * 0.25f);
                const float v = lines[c][std::size_t(read)];
                const float s = (v - f.dampEMinus1 * state[c]) * f.dampRecip;
                last[c] = f.dampE * (state[c] + s);
                state[c] = s;
                io[c][i] = last[c];
            }
            write = next;
        }
    }

    /// Where the glide starts: the filter's currentA after its prepare.
    float delay = 0.0f;
    float state[2] = {}, last[2] = {};
    uint32_t write = 0;
    std::vector<float> lines[2];
};
} // namespace pttwin
