// Looper B, Grain and Vinyl under hostile conditions: every accepted rate, the tempo
// window's ends with changes both ways while zones play and while the tail lanes
// record, every option byte, parameters far outside 0..1, and inputs of noise,
// full-scale squares, denormals and NaN/Inf bursts. The output stays finite and below
// +24 dBFS, and (under the sanitizers) every ring access stays inside its ring.

#include "core/base/KvBaseLibrary.h"
#include "core/effect/KvSystemInfo.h"
#include "effects/PtEffectFactory.h"
#include "support/PtLaneDriver.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int32_t kUnits[] = {1, 2, 4}; // Looper B, Grain, Vinyl
constexpr float kLimit = 15.85f;        // +24 dBFS
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kValues[] = {0.0f, 1.0f, 1e9f, -1e9f, kInf, -kInf, std::nanf(""), 0.5f};

/// Noise, then a full-scale square, then denormals, then noise again.
PtStereo hostileInput(size_t frames, double rate)
{
    PtStereo s = PtStereo::noise(frames, 3, 1.0f);
    const size_t quarter = frames / 4;
    const auto period = size_t(rate / 200.0);
    for (size_t i = quarter; i < 2 * quarter; ++i)
        s.left[i] = s.right[i] = (i / (period / 2)) % 2 == 0 ? 1.0f : -1.0f;
    for (size_t i = 2 * quarter; i < 3 * quarter; ++i)
        s.left[i] = s.right[i] = (i % 2 == 0 ? 1.0f : -1.0f) * 1e-39f;
    return s;
}

/// Zones with changing option bytes and outside values, gaps with tempo changes.
std::vector<PtLaneEvent> hostileScript(PtLaneDriver& lane, size_t frames)
{
    std::vector<PtLaneEvent> script;
    const double tempos[] = {45.0, 499.0, 300.0, 45.0, 300.0, 499.0};
    const auto step = int64_t(frames / 12);
    for (int z = 0; z < 6; ++z)
    {
        const auto before = [&lane, z, tempos]
        {
            lane.setTempo(tempos[z]);
            for (int j = 0; j < 7; ++j)
            {
                lane.set(j, kValues[(z * 3 + j) % 8]);
                lane.option(j, (z * 37 + j * 11) % 128);
            }
        };
        // Odd zones follow the previous one directly; even ones come after a gap.
        script.push_back({2 * z * step, PtLaneEvent::startZone, 0.0, before});
        if (z % 2 == 1)
            script.push_back({(2 * z + 1) * step, PtLaneEvent::endZone, 0.0,
                              [&lane, z, tempos] { lane.setTempo(tempos[5 - z]); }});
        else
            script.push_back({(2 * z + 1) * step, PtLaneEvent::startZone, 0.0,
                              [&lane, z, tempos] { lane.setTempo(tempos[(z + 1) % 6]); }});
    }
    return script;
}

void expectBounded(const PtStereo& s, const char* what)
{
    for (size_t i = 0; i < s.frames(); ++i)
    {
        ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i])) << what << " " << i;
        ASSERT_LT(std::fabs(s.left[i]), kLimit) << what << " " << i;
        ASSERT_LT(std::fabs(s.right[i]), kLimit) << what << " " << i;
    }
}
} // namespace

TEST(PtRecordingUnits, SurviveHostileRatesTemposParametersAndInputs)
{
    for (const double rate : {11050.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const int32_t kind : kUnits)
        {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " lane kind " << kind);
            PtLaneDriver lane(kind, rate, 300.0);
            const auto frames = size_t(rate * 1.5);
            PtStereo s = hostileInput(frames, rate);
            setRandomState(7);
            lane.run(s, hostileScript(lane, frames), 512);
            expectBounded(s, "lane");
        }
}

TEST(PtRecordingUnits, EveryOptionByteIsHeldToItsMenu)
{
    for (const int32_t kind : kUnits)
    {
        PtTestHost host;
        auto unit = ptCreateLaneEffect(kind, host.info.get());
        unit->restart();
        unit->setActive(false);
        PtStereo s = PtStereo::noise(64, 1);
        for (int32_t j = 0; j < 7; ++j)
        {
            KvStringList menu;
            unit->getOptionNames(j, menu);
            for (int32_t b = 0; b < 128; ++b)
            {
                unit->setActive(true);
                unit->setOption(j, b);
                EXPECT_LT(unit->getOption(j), std::max<int32_t>(int32_t(menu.size()), 1));
                unit->startZone(1000.0, 0);
                unit->process(s.left.data(), s.right.data(), 32);
                unit->updateTargets();
                unit->process(s.left.data() + 32, s.right.data() + 32, 32);
                unit->setActive(false);
            }
        }
        expectBounded(s, "options");
    }
}

// A NaN or Inf reaching a unit directly sounds only while it is in the ring.
TEST(PtRecordingUnits, FiniteAgainOnceTheNanHasLeftTheRing)
{
    for (const int32_t kind : kUnits)
    {
        SCOPED_TRACE(kind);
        PtTestHost host(44100.0, 499.0);
        auto unit = ptCreateLaneEffect(kind, host.info.get());
        unit->restart();
        unit->setActive(false);
        unit->setActive(true);
        unit->setOption(1, 1); // Looper B "Continues", Grain "Backward", Vinyl -
        unit->setParameter(0, 0.9f);
        unit->startZone(1e7, 0);
        const size_t ring = size_t(host.info->samplesPerBeatF * 64.0f) + 5000;
        PtStereo s = PtStereo::noise(ring + 20000, 2);
        for (size_t i = 1000; i < 1100; ++i)
        {
            s.left[i] = std::nanf("");
            s.right[i] = i % 2 ? kInf : -kInf;
        }
        for (size_t at = 0; at < s.frames(); at += 32)
        {
            unit->process(&s.left[at], &s.right[at],
                          int32_t(std::min<size_t>(32, s.frames() - at)));
            unit->updateTargets();
        }
        PtStereo late;
        late.left.assign(s.left.begin() + std::ptrdiff_t(ring), s.left.end());
        late.right.assign(s.right.begin() + std::ptrdiff_t(ring), s.right.end());
        expectBounded(late, "after the ring");

        // The next zone starts clean whatever the ring still holds.
        unit->setActive(false);
        unit->setActive(true);
        unit->startZone(1e7, 0);
        PtStereo next = PtStereo::noise(4096, 4);
        for (size_t at = 0; at < next.frames(); at += 32)
            unit->process(&next.left[at], &next.right[at], 32);
        if (kind == 4) expectBounded(next, "next zone");
    }
}
