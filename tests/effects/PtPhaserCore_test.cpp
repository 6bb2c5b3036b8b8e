// The Phaser's chains in vector lanes against the plain one-core loop: one core and two
// side by side, plain and Bode, both polarities, pole counts gliding across whole stages
// and past both ends or standing on one, any reach, loud and non-finite input, every block length
// up to 40. Outputs and every state value must agree to the bit. A steady pole count that runs only
// its reach sounds as the chain of all sixteen stages.

#include "effects/PtPhaser.h"

#include "support/PtPhaserCoreScalar.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
void randomise(PtPhaserCore& core, bool plain, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), signal(-1.0f, 1.0f);
    for (auto& chain : core.states)
        for (float& s : chain)
            s = 0.5f * signal(random);
    core.lastOutputs[0] = signal(random);
    core.lastOutputs[1] = signal(random);
    core.envelope = 2.0 * double(unit(random));
    core.plain = plain;
    auto ramp = [&](KvLinearRamp& r, double from, double span, double step)
    {
        r.current = from + span * double(unit(random));
        r.step = step * double(signal(random));
        r.target = r.current;
    };
    ramp(core.feedback, 0.0, 0.9, 0.002);
    // From below the first stage to past the last, gliding over whole stages.
    ramp(core.stageCount, -1.0, 18.0, 0.2);
    // Half the time the count stands on a whole stage, from the first to past the last.
    if (unit(random) < 0.5f)
    {
        core.stageCount.current = core.stageCount.target =
            double(std::uniform_int_distribution<int>(0, PtPhaserCore::kStages)(random));
        core.stageCount.step = 0.0;
    }
    ramp(core.coefficientA, -0.99, 1.98, 0.001);
    ramp(core.coefficientB, -0.99, 1.98, 0.001);
    ramp(core.gainA, 0.0, 1.0, 0.01);
    ramp(core.gainB, 0.0, 1.0, 0.01);
    core.reach = std::uniform_int_distribution<int32_t>(2, PtPhaserCore::kStages)(random);
}

bool sameCore(const PtPhaserCore& x, const PtPhaserCore& y)
{
    auto same = [](const void* p, const void* q, size_t n) { return std::memcmp(p, q, n) == 0; };
    bool ok = same(x.states, y.states, sizeof x.states) &&
              same(x.lastOutputs, y.lastOutputs, sizeof x.lastOutputs) &&
              same(&x.envelope, &y.envelope, sizeof x.envelope);
    for (auto [p, q] : {std::pair{&x.feedback, &y.feedback},
                        {&x.stageCount, &y.stageCount},
                        {&x.coefficientA, &y.coefficientA},
                        {&x.coefficientB, &y.coefficientB},
                        {&x.gainA, &y.gainA},
                        {&x.gainB, &y.gainB}})
        ok = ok && same(&p->current, &q->current, sizeof p->current);
    return ok;
}

struct Case
{
    int cores;
    bool plain;
    bool inverse;
};

class PhaserLanes : public ::testing::TestWithParam<Case>
{
};

TEST_P(PhaserLanes, VectorLanesMatchThePlainLoopToTheBit)
{
    const Case c = GetParam();
    PtTestHost host(48000.0, 120.0);
    std::mt19937 random(77 + unsigned(c.cores) * 5 + (c.plain ? 1u : 0u) + (c.inverse ? 2u : 0u));
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    for (int frames = 1; frames <= 40; ++frames)
    {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        std::vector<PtPhaserCore> lanes, plain;
        for (int k = 0; k < c.cores; ++k)
        {
            lanes.emplace_back(host.info.get());
            randomise(lanes.back(), c.plain, random);
        }
        // The unit gives both cores one pole count; odd lengths try different ones.
        if (c.cores > 1 && frames % 2 == 0)
        {
            lanes[1].stageCount = lanes[0].stageCount;
            lanes[1].reach = lanes[0].reach;
        }
        plain = lanes;
        for (int block = 0; block < 3; ++block)
        {
            std::vector<std::vector<float>> a(2), b(2), pa(2), pb(2);
            for (int k = 0; k < c.cores; ++k)
            {
                for (int i = 0; i < frames; ++i)
                {
                    // Loud enough for the limiter, and a non-finite burst in the second block.
                    float l = 3.0f * signal(random), r = 3.0f * signal(random);
                    if (block == 1 && i == frames / 2)
                        l = std::numeric_limits<float>::infinity(), r = std::nanf("");
                    a[size_t(k)].push_back(l);
                    b[size_t(k)].push_back(r);
                }
                pa[size_t(k)] = a[size_t(k)];
                pb[size_t(k)] = b[size_t(k)];
            }
            PtPhaserCore* cores[2] = {&lanes[0], c.cores > 1 ? &lanes[1] : nullptr};
            float* as[2] = {a[0].data(), a[1].data()};
            float* bs[2] = {b[0].data(), b[1].data()};
            PtPhaserCore::process(cores, c.cores, as, bs, frames, c.inverse);
            for (int k = 0; k < c.cores; ++k)
            {
                const auto at = size_t(k);
                ptPhaserCoreScalar(plain[at], pa[at].data(), pb[at].data(), frames, c.inverse);
                ASSERT_EQ(0,
                          std::memcmp(a[at].data(), pa[at].data(), sizeof(float) * size_t(frames)))
                    << "core " << k << " channel A, block " << block;
                ASSERT_EQ(0,
                          std::memcmp(b[at].data(), pb[at].data(), sizeof(float) * size_t(frames)))
                    << "core " << k << " channel B, block " << block;
                ASSERT_TRUE(sameCore(lanes[at], plain[at])) << "core " << k << ", block " << block;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PhaserLanes,
                         ::testing::Values(Case{1, true, false}, Case{1, true, true},
                                           Case{1, false, false}, Case{2, false, false},
                                           Case{2, false, true}, Case{2, true, false}));

// Noise through one core (plain) or two (Bode) against the chain of all sixteen stages,
// ticking every 32 samples as the unit does: at tick t the pole count is poles(t), the
// stage count glides to glided(t).
struct Rendered
{
    std::vector<float> ours, full;
};

Rendered renderAgainstFullChain(int cores, float frequency, float startPoles, int ticks,
                                const std::function<float(int)>& poles,
                                const std::function<float(int)>& glided)
{
    PtTestHost host(48000.0, 120.0);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    std::vector<PtPhaserCore> ours, full;
    for (int k = 0; k < cores; ++k)
    {
        ours.emplace_back(host.info.get());
        PtPhaserCore& core = ours.back();
        core.plain = cores == 1;
        core.feedback.setTarget(0.63);
        core.update(0.3f + 0.4f * float(k), 0.6f, frequency, 0.5f);
        core.clear();
        core.stageCount.current = core.stageCount.target = startPoles;
        core.setReach(startPoles);
    }
    full = ours;
    Rendered r;
    for (int t = 0; t < ticks; ++t)
    {
        const float sweep = 0.5f + 0.5f * std::sin(0.01f * float(t));
        for (int k = 0; k < cores; ++k)
            for (std::vector<PtPhaserCore>* set : {&ours, &full})
            {
                PtPhaserCore& core = (*set)[size_t(k)];
                core.update(sweep, 1.0f - sweep, frequency, 0.5f);
                core.stageCount.setTarget(glided(t));
                if (set == &ours) core.setReach(poles(t));
            }
        float in[2][2][32] = {};
        for (int k = 0; k < cores; ++k)
            for (int i = 0; i < 32; ++i)
                in[k][0][i] = signal(random), in[k][1][i] = signal(random);
        float mine[2][2][32], theirs[2][2][32];
        std::memcpy(mine, in, sizeof in);
        std::memcpy(theirs, in, sizeof in);
        PtPhaserCore* c[2] = {&ours[0], cores > 1 ? &ours[1] : nullptr};
        float* as[2] = {mine[0][0], mine[1][0]};
        float* bs[2] = {mine[0][1], mine[1][1]};
        PtPhaserCore::process(c, cores, as, bs, 32, false);
        for (int k = 0; k < cores; ++k)
            ptPhaserCoreScalar(full[size_t(k)], theirs[k][0], theirs[k][1], 32, false, true);
        for (int k = 0; k < cores; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                r.ours.insert(r.ours.end(), mine[k][ch], mine[k][ch] + 32);
                r.full.insert(r.full.end(), theirs[k][ch], theirs[k][ch] + 32);
            }
    }
    return r;
}

TEST(PhaserReach, SteadyPoleCountSoundsAsTheFullChain)
{
    for (int cores : {1, 2})
        for (float poles : {3.0f, 9.0f, 14.0f, 15.0f})
        {
            SCOPED_TRACE(::testing::Message() << cores << " cores, poles " << poles);
            auto steady = [=](int) { return poles; };
            const Rendered r = renderAgainstFullChain(cores, 0.5f, poles, 400, steady, steady);
            ASSERT_EQ(0, std::memcmp(r.ours.data(), r.full.data(), sizeof(float) * r.ours.size()));
        }
}

// A pole count rising from 3 to 15 over 100 ms finds its new stages started from silence
// where the full chain had run them all along. An allpass stage forgets its start within
// a few hundred samples, before the glide gives it weight: at the sweep's middle not a
// bit differs, at its lowest (the longest memory) the difference stays below -80 dB.
TEST(PhaserReach, RisingPoleCountSoundsAsTheFullChain)
{
    const int glideTicks = 150; // 100 ms of 32-sample ticks at 48 kHz
    auto poles = [](int t) { return t < 100 ? 3.0f : 15.0f; };
    auto glided = [=](int t)
    { return t < 100 ? 3.0f : std::min(15.0f, 3.0f + 12.0f * float(t - 99) / float(glideTicks)); };
    auto rms =
        [](const std::vector<float>& v, size_t from, size_t to, const std::vector<float>* minus)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            const double d = double(v[i]) - (minus ? double((*minus)[i]) : 0.0);
            sum += d * d;
        }
        return std::sqrt(sum / double(to - from));
    };
    for (float frequency : {0.0f, 0.5f})
    {
        SCOPED_TRACE(frequency);
        const Rendered r = renderAgainstFullChain(1, frequency, 3.0f, 600, poles, glided);
        const size_t perTick = 64, rise = 100 * perTick, arrived = (100 + glideTicks) * perTick;
        EXPECT_EQ(0, std::memcmp(r.ours.data(), r.full.data(), sizeof(float) * rise));
        const double level = rms(r.full, rise, r.full.size(), nullptr);
        EXPECT_LT(rms(r.ours, rise, arrived, &r.full), 1.0e-4 * level);
        EXPECT_LT(rms(r.ours, arrived, r.full.size(), &r.full), 1.0e-5 * level);
        if (frequency > 0.0f)
        {
            EXPECT_EQ(0, std::memcmp(r.ours.data(), r.full.data(), sizeof(float) * r.ours.size()));
        }
    }
}
} // namespace
