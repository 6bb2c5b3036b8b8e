// Host state through the built bundle: core chunk, int16 10007, bypass f64.
#include "support/KvBundleFixture.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
using StateTest = BundleTest;

uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A host state carries the core's chunk ahead of the 10-byte trailer.
bool coreWritesState(KvTestHost& host)
{
    std::vector<uint8_t> bytes;
    return host.getState(bytes) && bytes.size() > 30;
}

#define REQUIRE_CORE_STATE()                                                                       \
    ASSERT_TRUE(coreWritesState(*host)) << "the host state holds no core chunk"

double trailerBypass(const std::vector<uint8_t>& b)
{
    double v;
    std::memcpy(&v, b.data() + b.size() - 8, 8);
    return v;
}
} // namespace

TEST_F(StateTest, LayoutAndRoundTrip)
{
    REQUIRE_CORE_STATE();
    std::vector<uint8_t> first;
    ASSERT_TRUE(host->getState(first));
    ASSERT_GT(first.size(), 30u);
    const uint32_t magic = word(first, 16);
    EXPECT_TRUE(magic == 26101977u || magic == 26453980u) << magic;
    const size_t n = first.size();
    EXPECT_EQ(first[n - 10], 0x17);
    EXPECT_EQ(first[n - 9], 0x27);
    EXPECT_EQ(trailerBypass(first), 0.0);

    ASSERT_EQ(host->setState(first), kResultOk);
    std::vector<uint8_t> second;
    ASSERT_TRUE(host->getState(second));
    EXPECT_EQ(first, second);
}

TEST_F(StateTest, BypassTravelsInTheTrailer)
{
    REQUIRE_CORE_STATE();
    // As hosts set it: the processor hears it in a block, the controller is told too.
    host->parameterChanges().add(10000, 0, 1.0);
    host->process(nullptr, nullptr, 0);
    host->controller()->setParamNormalized(10000, 1.0);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(saved.data() + saved.size() - 8, one, 8), 0);

    KvTestHost other(module);
    std::string error;
    ASSERT_TRUE(other.create(error)) << error;
    EXPECT_EQ(other.controller()->getParamNormalized(10000), 0.0);
    ASSERT_EQ(other.setState(saved), kResultOk);
    EXPECT_EQ(other.controller()->getParamNormalized(10000), 1.0);

    // A value outside 0..1 is ignored.
    std::vector<uint8_t> odd = saved;
    const double bad = 1.5;
    std::memcpy(odd.data() + odd.size() - 8, &bad, 8);
    other.controller()->setParamNormalized(10000, 0.0);
    ASSERT_EQ(other.setState(odd), kResultOk);
    EXPECT_EQ(other.controller()->getParamNormalized(10000), 0.0);
}

TEST_F(StateTest, ChunkFoundBehindExtraLeadingBytes)
{
    REQUIRE_CORE_STATE();
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));
    std::vector<uint8_t> shifted(saved.size() + 4, 7);
    std::copy(saved.begin(), saved.end(), shifted.begin() + 4);
    ASSERT_EQ(host->setState(shifted), kResultOk);
    std::vector<uint8_t> again;
    ASSERT_TRUE(host->getState(again));
    EXPECT_EQ(again, saved);
}

TEST_F(StateTest, DamagedAndTruncatedStatesChangeNothing)
{
    REQUIRE_CORE_STATE();
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));
    host->controller()->setParamNormalized(10000, 1.0);
    ASSERT_TRUE(host->getState(saved));

    std::vector<std::vector<uint8_t>> bad;
    for (size_t len : {size_t(0), size_t(1), size_t(10), size_t(20), size_t(21), size_t(24),
                       saved.size() / 2, saved.size() - 11})
        bad.emplace_back(saved.begin(), saved.begin() + long(std::min(len, saved.size())));
    std::vector<uint8_t> noMagic = saved;
    noMagic[16] ^= 0xFF;
    bad.push_back(noMagic);
    std::vector<uint8_t> hugeCount = saved;
    hugeCount[0] = hugeCount[1] = hugeCount[2] = 0xFF;
    hugeCount[3] = 0x7F;
    bad.push_back(hugeCount);
    std::vector<uint8_t> zeros(saved.size(), 0);
    bad.push_back(zeros);

    for (size_t i = 0; i < bad.size(); ++i)
    {
        EXPECT_NE(host->setState(bad[i]), kResultOk) << "case " << i;
        std::vector<uint8_t> now;
        ASSERT_TRUE(host->getState(now));
        EXPECT_EQ(now, saved) << "case " << i;
        EXPECT_EQ(host->controller()->getParamNormalized(10000), 1.0) << "case " << i;
    }
    EXPECT_EQ(host->component()->setState(nullptr), kResultFalse);
    EXPECT_EQ(host->component()->getState(nullptr), kResultFalse);
}

TEST_F(StateTest, StateSurvivesProcessingAndReload)
{
    REQUIRE_CORE_STATE();
    start();
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    host->parameterChanges().add(1, 0, 0.25);
    host->parameterChanges().add(2, 0, 0.75);
    ASSERT_EQ(host->process(nullptr, out, 512), kResultOk);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));

    KvTestHost other(module);
    std::string error;
    ASSERT_TRUE(other.create(error)) << error;
    ASSERT_EQ(other.setState(saved), kResultOk);
    std::vector<uint8_t> loaded;
    ASSERT_TRUE(other.getState(loaded));
    // Header words 2 and 3 carry the writing instance's tempo and sample rate; the
    // second instance was never set up for processing, so its rate differs.
    ASSERT_EQ(loaded.size(), saved.size());
    std::fill(loaded.begin() + 8, loaded.begin() + 16, 0);
    std::fill(saved.begin() + 8, saved.begin() + 16, 0);
    EXPECT_EQ(loaded, saved);
    // The controller shows the loaded values (dry/wet and swing).
    EXPECT_NEAR(other.controller()->getParamNormalized(1), 0.25, 1e-6);
    EXPECT_NEAR(other.controller()->getParamNormalized(2), 0.75, 1e-6);
}

// A host that sends the controller's values back to the processor (as hosts do
// when they restore a session) must change none of them: the controller shows
// the core's real values (dry/wet, swing, pattern, lane switches) from the start.
TEST_F(StateTest, EchoingTheControllerValuesChangesNoValue)
{
    REQUIRE_CORE_STATE();
    start();
    IEditController* c = host->controller();
    std::vector<std::pair<ParamID, double>> shown;
    for (int32 i = 0; i < c->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(i, info), kResultOk);
        if (info.id < 10000) // the core's own parameters
            shown.emplace_back(info.id, c->getParamNormalized(info.id));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(c->getParamNormalized(1), 1.0) << "dry/wet starts fully wet";
    for (const auto& [id, value] : shown)
        host->parameterChanges().add(id, 0, value);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    ASSERT_EQ(host->process(nullptr, out, 512), kResultOk);
    std::vector<uint8_t> after;
    ASSERT_TRUE(host->getState(after));

    // A second instance loads the result; its controller shows the values.
    KvTestHost other(module);
    std::string error;
    ASSERT_TRUE(other.create(error)) << error;
    ASSERT_EQ(other.setState(after), kResultOk);
    for (ParamID id : {0u, 1u, 2u, 3u})
        EXPECT_NEAR(other.controller()->getParamNormalized(id), c->getParamNormalized(id), 1e-6)
            << id;
    for (const auto& [id, value] : shown)
        EXPECT_NEAR(c->getParamNormalized(id), value, 1e-9) << id;
}
