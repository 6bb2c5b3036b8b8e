// The four ladder models alone: their coefficient arithmetic, resonance limits, the
// silence snap, that noise at any cutoff and resonance stays bounded, and that running
// two channels in one pass gives the bits each channel alone gives.

#include "effects/LadderFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

TEST(LadderFilter, MusicDspCoefficients)
{
    MusicDSPMoog m;
    m.sampleRate = 44100.0f;
    m.setCutoff(1000.0f);
    m.setResonance(0.1f);
    EXPECT_NEAR(m.cutoff, 0.0453515, 1e-7);
    EXPECT_NEAR(m.p, 0.0799873, 1e-7);
    EXPECT_NEAR(m.t1, 1.275367, 1e-6);
    EXPECT_NEAR(m.t2, 13.626560, 1e-5);
    EXPECT_NEAR(m.resonance, 0.356168, 1e-6);
}

TEST(LadderFilter, StilsonGainAndLimits)
{
    StilsonMoog s;
    s.sampleRate = 44100.0f;
    s.setResonance(0.5f);
    // p = 0 lies between table entries; find its cutoff by the polynomial's root.
    double lo = 0.2, hi = 0.5;
    for (int k = 0; k < 60; ++k)
    {
        const double x = 0.5 * (lo + hi);
        const double p = -0.69346 * x * x * x - 0.59515 * x * x + 3.2937 * x - 1.0072;
        (p < 0.0 ? lo : hi) = x;
    }
    s.setCutoff(float(lo * 44100.0));
    EXPECT_NEAR(s.p, 0.0, 1e-6);
    EXPECT_NEAR(s.q, 0.448883 * 0.5, 1e-5);
    s.setResonance(3.0f); // above 1 acts as 1
    EXPECT_NEAR(s.q, 0.448883, 1e-5);
    // Below the table (cutoff near 0) the lookup holds the first entry.
    s.setCutoff(1.0f);
    EXPECT_LT(s.p, -1.0);
    EXPECT_NEAR(s.q, StilsonMoog::gainTable[0], 1e-6);

    // Silence after sound decays to exact zeros.
    std::vector<float> x(20000, 0.0f);
    x[0] = 1.0f;
    s.setCutoff(500.0f);
    s.setResonance(0.0f);
    s.process(x.data(), uint32_t(x.size()));
    EXPECT_EQ(x.back(), 0.0f);
}

TEST(LadderFilter, MicrotrackerFullCutoffAndDelay)
{
    MicrotrackerMoog m;
    m.sampleRate = 44100.0f;
    m.setCutoff(44100.0f / (2.0f * 3.14159265f) + 1.0f);
    EXPECT_EQ(m.cutoff, 1.0f);
    m.setResonance(0.0f);
    // One sample behind the ladder: an impulse shows nothing at sample 0.
    float x[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    m.process(x, 4);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_GT(x[1], 0.0f);
}

TEST(LadderFilter, OberheimFeedback)
{
    OberheimVariationMoog o(44100.0f);
    EXPECT_NEAR(o.K, -0.4, 1e-7);
    o.setResonance(11.0f);
    EXPECT_NEAR(o.K, 40.0 / 9.0, 1e-9);
    o.setCutoff(1000.0f);
    EXPECT_NEAR(o.alpha0, 1.0 / (1.0 + o.K * o.gamma), 1e-12);
}

// Cutoffs past half the rate (low rates) stay stable for the designs that would not.
TEST(LadderFilter, NoiseStaysBoundedAtEveryCutoffAndResonance)
{
    struct Model
    {
        const char* name;
        std::function<std::unique_ptr<LadderFilterBase>(float)> make;
        float resonanceScale, resonanceOffset;
    };
    const std::vector<Model> models = {
        {"Moog 1", [](float) { return std::make_unique<MicrotrackerMoog>(); }, 1.0f, 0.0f},
        {"Moog 2", [](float) { return std::make_unique<StilsonMoog>(); }, 1.0f, 0.0f},
        {"Moog 3", [](float) { return std::make_unique<MusicDSPMoog>(); }, 1.0f, 0.0f},
        {"Moog 4", [](float r) { return std::make_unique<OberheimVariationMoog>(r); }, 10.0f, 1.0f},
    };
    for (const Model& model : models)
        for (const float rate : {11050.0f, 44100.0f})
        {
            SCOPED_TRACE(std::string(model.name) + " " + std::to_string(rate));
            auto f = model.make(rate);
            f->sampleRate = rate;
            f->clear();
            std::mt19937 random(3);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            std::vector<float> block(441);
            float peak = 0.0f;
            // 10 s: a new cutoff (30 Hz..18 kHz) and resonance (0..1) every 10 ms.
            for (int k = 0; k < 1000; ++k)
            {
                const float hz = 30.0f * std::pow(600.0f, float(k % 100) / 99.0f);
                const float r = float((k * 7) % 11) / 10.0f;
                f->setCutoff(hz);
                f->setResonance(model.resonanceScale * r + model.resonanceOffset);
                for (float& v : block)
                    v = noise(random);
                f->process(block.data(), uint32_t(block.size()));
                for (float v : block)
                {
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::fabs(v));
                }
            }
            EXPECT_LT(peak, 16.0f); // +24 dBFS
        }
}

namespace
{
template <class Model> void expectPairMatchesProcess(Model a, Model b)
{
    for (Model* m : {&a, &b})
    {
        m->sampleRate = 48000.0f;
        m->setCutoff(m == &a ? 900.0f : 2500.0f);
        m->setResonance(0.8f);
    }
    Model singleA = a, singleB = b;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> left(3000), right(3000);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = d(random), right[i] = d(random);
    std::vector<float> expectL = left, expectR = right;
    for (std::size_t at = 0; at < left.size(); at += 30)
    {
        Model::processPair(a, b, &left[at], &right[at], 30);
        singleA.process(&expectL[at], 30);
        singleB.process(&expectR[at], 30);
    }
    EXPECT_EQ(0, std::memcmp(left.data(), expectL.data(), left.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(right.data(), expectR.data(), right.size() * sizeof(float)));
}
} // namespace

TEST(LadderFilter, PairOfChannelsMatchesEachAlone)
{
    expectPairMatchesProcess(MicrotrackerMoog(), MicrotrackerMoog());
    expectPairMatchesProcess(StilsonMoog(), StilsonMoog());
    expectPairMatchesProcess(MusicDSPMoog(), MusicDSPMoog());
    expectPairMatchesProcess(OberheimVariationMoog(48000.0f), OberheimVariationMoog(48000.0f));
}
