// The Spectrum's vector band loop against its plain twin, over random states and lines,
// every pan pattern, taps in every corner of the line, and every block length up to
// past two chunks: outputs and every advanced value must agree to the bit. The SSE2 and
// the AVX2 copies of the loop run on the same input and must agree with each other.

#include "effects/PtSpectralBands.h"

#include "support/KvVectorPathScope.h"
#include "support/PtSpectralBandsScalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr int kBands = PtSpectralBands::kBands;

/// The state one band loop works on, filled at random.
struct BandState
{
    alignas(16) double delay[kBands], delayStep[kBands];
    alignas(16) float tuning[kBands], tuningStep[kBands], enable[kBands], enableStep[kBands];
    alignas(16) float f[kBands], low[2][kBands], band[2][kBands];
    float q = 0.0f;
    int32_t counter = 0;
    PtSpectralSmoother resonance, bands, input, pan;
    PtSpectralBands run;

    BandState(const BandState&) = delete;
    BandState& operator=(const BandState&) = delete;
    BandState() = default;

    void copyFrom(const BandState& o)
    {
        std::memcpy(delay, o.delay, sizeof delay);
        std::memcpy(delayStep, o.delayStep, sizeof delayStep);
        std::memcpy(tuning, o.tuning, sizeof tuning);
        std::memcpy(tuningStep, o.tuningStep, sizeof tuningStep);
        std::memcpy(enable, o.enable, sizeof enable);
        std::memcpy(enableStep, o.enableStep, sizeof enableStep);
        std::memcpy(f, o.f, sizeof f);
        std::memcpy(low, o.low, sizeof low);
        std::memcpy(band, o.band, sizeof band);
        q = o.q;
        counter = o.counter;
        resonance = o.resonance;
        bands = o.bands;
        input = o.input;
        pan = o.pan;
        run = o.run;
        wire();
    }
    void wire()
    {
        run.gateCounter = &counter;
        run.delay = delay;
        run.delayStep = delayStep;
        run.tuning = tuning;
        run.tuningStep = tuningStep;
        run.enable = enable;
        run.enableStep = enableStep;
        run.f = f;
        for (int c = 0; c < 2; ++c)
        {
            run.low[c] = low[c];
            run.band[c] = band[c];
        }
        run.q = &q;
        run.resonance = &resonance;
        run.bands = &bands;
        run.input = &input;
        run.pan = &pan;
    }
};

/// How the delays sit in the line.
enum class Taps
{
    inside,     // anywhere up to L - 64, some gliding
    lastSlot,   // taps in the line's last slot, interpolating towards slot 0
    beyondLine, // longer than the line (after a tempo change): the full modulo
    gating,     // the gate counter crossing the delays and their fades
    catchingUp, // delays just past their gates, rising faster than the counter: a
                // block may end with them back inside their fades
};

/// The input line: each slot's left and right side by side.
struct Lines
{
    std::vector<float> pairs;
};

void fill(BandState& s, Lines& lines, Taps taps, bool still, int pattern, float length,
          std::mt19937& random)
{
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f), unit(0.0f, 1.0f);
    const auto slots = size_t(length) + 2;
    lines.pairs.resize(2 * slots);
    for (size_t i = 0; i < slots; ++i)
    {
        lines.pairs[2 * i] = signal(random);
        lines.pairs[2 * i + 1] = signal(random);
    }
    s.run.line = lines.pairs.data();
    s.run.length = length;
    s.run.write = uint32_t(unit(random) * (length - 1.0f));
    s.run.fadeLength = 32.0f * (0.5f + unit(random));
    s.run.counterCap = int32_t(length + s.run.fadeLength) + 2;
    s.counter = int32_t(unit(random) * float(s.run.counterCap));
    for (int j = 0; j < kBands; ++j)
    {
        double d = double(unit(random)) * double(length - 64.0f);
        if (taps == Taps::lastSlot && j % 3 == 0)
            d = double(s.run.write) + 1.0 - double(unit(random));
        if (taps == Taps::beyondLine && j % 2 == 0)
            d = double(length) * (1.0 + 2.0 * double(unit(random)));
        if (taps == Taps::gating) d = double(s.counter) + 40.0 * double(signal(random));
        if (taps == Taps::catchingUp)
            d = double(s.counter) - double(s.run.fadeLength) - 30.0 * double(unit(random));
        s.delay[j] = d;
        s.delayStep[j] = j % 4 == 1 ? double(signal(random)) * 0.01 : 0.0;
        if (taps == Taps::catchingUp && j % 8 == 3) s.delayStep[j] = 1.5;
        // Delays standing still, a zero step of either sign, and a -0 delay the first
        // step turns into +0.
        if (still) s.delayStep[j] = j % 3 == 0 ? -0.0 : 0.0;
        if (still && j == 5) s.delay[j] = -0.0;
        s.tuning[j] = 0.9f * unit(random);
        s.tuningStep[j] = j % 5 == 0 ? 1e-4f * signal(random) : 0.0f;
        s.enable[j] = j % 7 == 3 ? 0.0f : unit(random);
        s.enableStep[j] = j % 3 == 2 ? 1e-3f * signal(random) : 0.0f;
        s.f[j] = s.tuning[j];
        for (int c = 0; c < 2; ++c)
        {
            s.low[c][j] = 0.1f * signal(random);
            s.band[c][j] = 0.1f * signal(random);
        }
    }
    s.q = unit(random);
    for (PtSpectralSmoother* m : {&s.resonance, &s.bands, &s.input, &s.pan})
    {
        m->coefficient = 0.97190696f;
        m->state = unit(random);
    }
    s.run.resonanceTarget = unit(random);
    s.run.bandsTarget = unit(random);
    s.run.inputTarget = unit(random);
    s.run.panTarget = unit(random);
    s.run.pattern = pattern;
    s.wire();
}

// Still tuning and band gain ramps (zero steps of either sign, and a -0 value the first
// step turns into +0), smoothers at rest: two on their targets, two a few steps of
// rounding away, where a further step changes nothing.
void settle(BandState& s, std::mt19937& random)
{
    for (int j = 0; j < kBands; ++j)
    {
        s.tuningStep[j] = j % 3 == 0 ? -0.0f : 0.0f;
        s.enableStep[j] = j % 3 == 1 ? -0.0f : 0.0f;
    }
    s.tuning[2] = -0.0f;
    s.enable[4] = -0.0f;
    PtSpectralSmoother* m[4] = {&s.resonance, &s.bands, &s.input, &s.pan};
    float* target[4] = {&s.run.resonanceTarget, &s.run.bandsTarget, &s.run.inputTarget,
                        &s.run.panTarget};
    std::uniform_int_distribution<int> ulps(1, 10);
    for (int k = 0; k < 4; ++k)
    {
        m[k]->state = *target[k];
        if (k % 2 == 1)
            for (int u = ulps(random); u > 0; --u)
                m[k]->state = std::nextafter(m[k]->state, 2.0f);
        ASSERT_EQ((m[k]->state - *target[k]) * m[k]->coefficient + *target[k], m[k]->state);
    }
}

::testing::AssertionResult sameBits(const void* a, const void* b, size_t bytes, const char* what)
{
    if (std::memcmp(a, b, bytes) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " differs";
}

void expectSameState(const BandState& v, const BandState& s)
{
    EXPECT_TRUE(sameBits(v.delay, s.delay, sizeof v.delay, "delay"));
    EXPECT_TRUE(sameBits(v.tuning, s.tuning, sizeof v.tuning, "tuning"));
    EXPECT_TRUE(sameBits(v.enable, s.enable, sizeof v.enable, "enable"));
    EXPECT_TRUE(sameBits(v.f, s.f, sizeof v.f, "f"));
    EXPECT_TRUE(sameBits(v.low, s.low, sizeof v.low, "low-pass states"));
    EXPECT_TRUE(sameBits(v.band, s.band, sizeof v.band, "band-pass states"));
    EXPECT_TRUE(sameBits(&v.q, &s.q, sizeof v.q, "q"));
    for (auto [a, b] : {std::pair{&v.resonance, &s.resonance},
                        {&v.bands, &s.bands},
                        {&v.input, &s.input},
                        {&v.pan, &s.pan}})
        EXPECT_TRUE(sameBits(&a->state, &b->state, sizeof a->state, "smoother"));
    EXPECT_EQ(v.counter, s.counter);
    EXPECT_EQ(v.run.write, s.run.write);
}

struct Case
{
    Taps taps;
    float length;
    bool still = false; ///< every delay ramp standing still
    /// Also every tuning and band gain ramp still and every smoother at rest: on its
    /// target, or stuck within rounding of it.
    bool settled = false;
    /// Settled but for the resonance smoother, still on its way.
    bool resonanceMoving = false;
};

class SpectralBands : public ::testing::TestWithParam<Case>
{
};

TEST_P(SpectralBands, VectorLoopMatchesThePlainLoopToTheBit)
{
    const Case c = GetParam();
    std::mt19937 random(1234 + unsigned(c.taps) * 17 + unsigned(c.length) + (c.still ? 5u : 0u) +
                        (c.settled ? 11u : 0u));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Lines lines;
    for (int pattern = 0; pattern < 3; ++pattern)
        for (int frames = 1; frames <= 40; ++frames)
        {
            SCOPED_TRACE(::testing::Message()
                         << "pattern " << pattern << ", " << frames << " frames");
            auto vector = std::make_unique<BandState>();
            auto plain = std::make_unique<BandState>();
            auto wide = std::make_unique<BandState>();
            fill(*vector, lines, c.taps, c.still, pattern, c.length, random);
            if (c.settled) settle(*vector, random);
            if (c.resonanceMoving) vector->resonance.state = vector->run.resonanceTarget + 0.3f;
            plain->copyFrom(*vector);
            wide->copyFrom(*vector);
            // Three blocks in a row carry the state from one to the next.
            for (int block = 0; block < 3; ++block)
            {
                const auto size = static_cast<size_t>(frames);
                std::vector<float> vl(size), vr(size);
                for (int i = 0; i < frames; ++i)
                {
                    vl[size_t(i)] = noise(random);
                    vr[size_t(i)] = noise(random);
                }
                std::vector<float> pl = vl, pr = vr, wl = vl, wr = vr;
                {
                    KvVectorPathScope sse2(KvVectorPath::sse2);
                    vector->run.run(vl.data(), vr.data(), frames);
                }
                ptSpectralBandsScalar(plain->run, pl.data(), pr.data(), frames);
                ASSERT_TRUE(sameBits(vl.data(), pl.data(), sizeof(float) * vl.size(), "left"));
                ASSERT_TRUE(sameBits(vr.data(), pr.data(), sizeof(float) * vr.size(), "right"));
                expectSameState(*vector, *plain);
                if (kvHasAvx2())
                {
                    KvVectorPathScope avx2(KvVectorPath::avx2);
                    wide->run.run(wl.data(), wr.data(), frames);
                    ASSERT_TRUE(
                        sameBits(wl.data(), vl.data(), sizeof(float) * vl.size(), "AVX2 left"));
                    ASSERT_TRUE(
                        sameBits(wr.data(), vr.data(), sizeof(float) * vr.size(), "AVX2 right"));
                    expectSameState(*wide, *vector);
                }
                if (HasFailure()) return;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Taps, SpectralBands,
    ::testing::Values(Case{Taps::inside, 4000.0f}, Case{Taps::inside, 1000.375f},
                      Case{Taps::lastSlot, 3000.5f}, Case{Taps::beyondLine, 2000.0f},
                      Case{Taps::gating, 5000.25f}, Case{Taps::inside, 4000.0f, true},
                      Case{Taps::lastSlot, 3000.5f, true}, Case{Taps::gating, 5000.25f, true},
                      Case{Taps::inside, 4000.0f, true, true},
                      Case{Taps::inside, 1000.375f, false, true},
                      Case{Taps::gating, 5000.25f, true, true}, Case{Taps::catchingUp, 5000.25f},
                      Case{Taps::inside, 4000.0f, true, true, true},
                      Case{Taps::gating, 5000.25f, false, true, true}));

// A delay that turned NaN or infinite reads slot 0 and gates to NaN in both loops.
TEST(SpectralBandsEdges, NonFiniteDelaysGiveTheSameOutputInBothLoops)
{
    std::mt19937 random(99);
    Lines lines;
    auto vector = std::make_unique<BandState>();
    auto plain = std::make_unique<BandState>();
    fill(*vector, lines, Taps::inside, false, 0, 512.0f, random);
    vector->delay[3] = std::numeric_limits<double>::quiet_NaN();
    vector->delay[9] = std::numeric_limits<double>::infinity();
    vector->delay[14] = -std::numeric_limits<double>::infinity();
    plain->copyFrom(*vector);
    float vl[5] = {}, vr[5] = {}, pl[5] = {}, pr[5] = {};
    vector->run.run(vl, vr, 5);
    ptSpectralBandsScalar(plain->run, pl, pr, 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(std::isnan(vl[i]), std::isnan(pl[i]));
        if (!std::isnan(pl[i]))
        {
            EXPECT_EQ(vl[i], pl[i]);
        }
        EXPECT_EQ(std::isnan(vr[i]), std::isnan(pr[i]));
        if (!std::isnan(pr[i]))
        {
            EXPECT_EQ(vr[i], pr[i]);
        }
    }
    EXPECT_EQ(vector->run.write, plain->run.write);
}
} // namespace
