#pragma once
// Delay's playback of one grid segment written plainly, one channel and one head at a
// time in the order of its equations: the twin of PtDelay::playSegment, which runs both
// channels in vector lanes. Per sample and channel c:
//
//   head h at (write - delay_c) + phase_h (wrapped into the line), read between cells
//   raw = w(phase_1) head_1 + w(phase_2) head_2, w the cross-fade window
//   limiter: env = (env - |raw|) rise + |raw| (0 once not below 1e30); y = raw / env above 1
//   x = input start gate; the routing mixes x with fb fade_c y into the lines (held while
//   the write fade runs), the output gets wet start y fade_c
//
// PtDelayAccess also reaches the unit's state, for tests that set it up and compare it.

#include "core/effect/KvDelayLine.h"
#include "effects/PtDelay.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

struct PtDelayAccess
{
    /// The unit's own segment player over n samples (n up to the end of the grid block).
    static void play(PtDelay& d, float* left, float* right, int32_t n, float panTarget,
                     float wetTarget, bool standing)
    {
        const PtDelay::Targets t{panTarget, wetTarget};
        if (standing)
            d.playRouted<true>(left, right, n, t);
        else
            d.playRouted<false>(left, right, n, t);
    }
    static bool headsInside(const PtDelay& d, int32_t n) { return d.headsInside(n); }
    static bool readsClear(const PtDelay& d, int32_t n) { return d.readsClear(n); }
    /// Delays a few samples past head 1's phase: it reads the cells the segment has just
    /// written.
    static void shortenDelays(PtDelay& d, float behind)
    {
        d.lineDelays[0] = std::floor(float(d.phases[0])) + behind;
        d.lineDelays[1] = std::floor(float(d.phases[0])) + behind + 1.0f;
    }
    static int32_t blockFill(const PtDelay& d) { return d.blockFill; }

    /// The twin.
    static void playPlain(PtDelay& d, float* left, float* right, int32_t n, float panTarget,
                          float wetTarget)
    {
        const int32_t len = d.length;
        const double span = double(d.windowSpan);
        const float* in[2] = {&d.input[0][d.blockFill], &d.input[1][d.blockFill]};
        float* out[2] = {left, right};
        for (int32_t i = 0; i < n; ++i)
        {
            float y[2];
            for (int c = 0; c < 2; ++c)
            {
                const float* line = d.lines[c].data;
                const float base = float(d.writeIndex) - d.lineDelays[c];
                float heads[2];
                for (int h = 0; h < 2; ++h)
                {
                    double p = double(base) + d.phases[h];
                    if (p < 0.0) p += double(len);
                    if (!(p >= 0.0 && p < double(len)))
                    {
                        p = std::fmod(p, double(len));
                        if (p < 0.0) p += double(len);
                        if (!(p < double(len))) p = 0.0;
                    }
                    heads[h] = kvdelay::read(line, p, len);
                }
                const float raw = d.headWindow.weight(d.phases[0]) * heads[0] +
                                  d.headWindow.weight(d.phases[1]) * heads[1];
                PtDelay::Limiter& l = d.limiters[c];
                const double x = double(raw);
                const double a = std::fabs(x);
                l.envelope = (l.envelope - a) * l.rise + a;
                if (!(l.envelope < 1.0e30)) l.envelope = 0.0;
                y[c] = float(l.envelope > 1.0 ? x / l.envelope : x);
            }
            const auto fb = float(d.feedback.next());
            const auto fadeR = float(d.timeFades[1].next());
            const auto fadeL = float(d.timeFades[0].next());
            const auto start = float(d.restartFade.next());
            const auto gate = float(d.inputGate.next());
            const float fade[2] = {fadeL, fadeR};
            const float x[2] = {in[0][i] * start * gate, in[1][i] * start * gate};
            d.pan = (d.pan - panTarget) * d.smoothing + panTarget;
            float w[2];
            route(d.routing, x[0], x[1], fb * fadeL * y[0], fb * fadeR * y[1], d.pan, w[0], w[1]);
            for (int c = 0; c < 2; ++c)
            {
                if (d.writeFade < 1.0f)
                    w[c] = d.held[c] + (w[c] - d.held[c]) * d.writeFade;
                else
                    d.held[c] = w[c];
                d.lines[c].data[d.writeIndex] = std::fabs(w[c]) <= 3.0e38f ? w[c] : 0.0f;
            }
            if (d.writeFade < 1.0f) d.writeFade += d.writeFadeStep;
            d.wet = (d.wet - wetTarget) * d.smoothing + wetTarget;
            const float g = d.wet * start;
            for (int c = 0; c < 2; ++c)
            {
                const float add = g * y[c] * fade[c];
                out[c][i] += add;
                d.sums[c] += std::fabs(add);
            }
            if (++d.writeIndex >= uint32_t(len)) d.writeIndex = 0;
            if (i + 1 < n)
                for (double& phase : d.phases)
                {
                    phase += d.pitchRate;
                    if (phase >= span)
                        phase -= span;
                    else if (phase < 0.0)
                        phase += span;
                }
        }
        d.blockFill += n;
    }

    /// Sets everything the segment reads at random, the same way on units built alike:
    /// line contents (some beyond full scale and non-finite), write position (inside the
    /// lines or where the heads wrap), head phases and pitch rate, limiter envelopes, ramps
    /// (standing or moving), pan and wet, the write fade, the grid block's input and fill.
    static void randomise(PtDelay& d, std::mt19937& random, int routing, bool standing,
                          bool wrapping)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), signal(-1.5f, 1.5f);
        for (KvFloatBuffer& line : d.lines)
            for (int32_t k = 0; k < d.length; ++k)
                line.data[k] = k % 97 == 0 ? 40.0f * signal(random) : signal(random);
        d.lines[0].data[d.length / 3] = INFINITY;
        d.routing = routing;
        d.writeIndex = wrapping ? uint32_t(random() % 8) : uint32_t(d.length / 2);
        for (double& phase : d.phases)
            phase = double(unit(random)) * double(d.windowSpan);
        d.phases[1] = double(d.windowSpan) - 0.25; // wraps within the segment
        d.pitchRate = double(signal(random));
        for (PtDelay::Limiter& l : d.limiters)
        {
            l.envelope = 2.0 * double(unit(random));
            l.rise = double(unit(random));
        }
        for (KvLinearRamp* r :
             {&d.feedback, &d.timeFades[0], &d.timeFades[1], &d.restartFade, &d.inputGate})
        {
            r->current = 0.05 + double(unit(random));
            // Moving, some ramps still stand (as most do while one moves).
            const bool stands = standing || random() % 3 == 0;
            r->step = stands ? 0.0 : 1e-3 * double(signal(random));
        }
        d.smoothing = 0.9f + 0.1f * unit(random);
        d.pan = unit(random);
        d.wet = unit(random);
        d.writeFade = unit(random) < 0.5f ? 1.0f : 0.3f * unit(random);
        d.writeFadeStep = 0.05f;
        d.held[0] = signal(random);
        d.held[1] = signal(random);
        for (auto& channel : d.input)
            for (float& v : channel)
                v = signal(random);
        d.blockFill = int32_t(random() % PtDelay::kGrid);
        d.sums[0] = d.sums[1] = 0.0;
    }
    /// Settles pan and wet on their targets, as the unit requires of a standing segment.
    static void standAt(PtDelay& d, float panTarget, float wetTarget)
    {
        d.pan = panTarget;
        d.wet = wetTarget;
    }

    /// Every value a segment writes agrees to the bit.
    static bool sameState(const PtDelay& a, const PtDelay& b)
    {
        const auto same = [](const auto& x, const auto& y)
        { return std::memcmp(&x, &y, sizeof x) == 0; };
        bool equal =
            a.length == b.length &&
            std::memcmp(a.lines[0].data, b.lines[0].data, sizeof(float) * size_t(a.length)) == 0 &&
            std::memcmp(a.lines[1].data, b.lines[1].data, sizeof(float) * size_t(a.length)) == 0;
        for (int c = 0; c < 2; ++c)
            equal = equal && same(a.limiters[c].envelope, b.limiters[c].envelope) &&
                    same(a.phases[c], b.phases[c]) && same(a.held[c], b.held[c]) &&
                    same(a.sums[c], b.sums[c]) &&
                    same(a.timeFades[c].current, b.timeFades[c].current);
        return equal && same(a.feedback.current, b.feedback.current) &&
               same(a.restartFade.current, b.restartFade.current) &&
               same(a.inputGate.current, b.inputGate.current) && same(a.pan, b.pan) &&
               same(a.wet, b.wet) && same(a.writeFade, b.writeFade) &&
               a.writeIndex == b.writeIndex && a.blockFill == b.blockFill;
    }

private:
    static float left(float p) { return p > 0.5f ? 2.0f - 2.0f * p : 1.0f; }
    static float right(float p) { return p < 0.5f ? 2.0f * p : 1.0f; }
    /// The four ways input and feedback enter the lines.
    static void route(int routing, float xL, float xR, float fL, float fR, float p, float& outL,
                      float& outR)
    {
        const float gL = left(p), gR = right(p);
        switch (routing)
        {
        case 0:
            outL = fL + gL * xL;
            outR = fR + gR * xR;
            break;
        case 1:
            outL = xL + gL * fL;
            outR = xR + gR * fR;
            break;
        case 2:
            outL = xL + gL * fR + (1.0f - gL) * fL;
            outR = xR + gR * fL + (1.0f - gR) * fR;
            break;
        default:
            outL = (xL + fL) * (1.0f - p) + ((xL + xR) * 0.5f + fR) * p;
            outR = (xR + fR) * (1.0f - p) + fL * p;
            break;
        }
    }
};
