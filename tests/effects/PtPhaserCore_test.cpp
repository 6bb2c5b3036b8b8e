// The Phaser's chains in vector lanes against the plain one-core loop: one core and two
// side by side, plain and Bode, both polarities, pole counts gliding across whole stages
// and past both ends, loud and non-finite input, every block length up to 40. Outputs
// and every state value must agree to the bit.

#include "effects/PtPhaser.h"

#include "support/PtPhaserCoreScalar.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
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
    ramp(core.coefficientA, -0.99, 1.98, 0.001);
    ramp(core.coefficientB, -0.99, 1.98, 0.001);
    ramp(core.gainA, 0.0, 1.0, 0.01);
    ramp(core.gainB, 0.0, 1.0, 0.01);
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
        if (c.cores > 1 && frames % 2 == 0) lanes[1].stageCount = lanes[0].stageCount;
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
} // namespace
