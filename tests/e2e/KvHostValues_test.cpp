// What the host set comes back: every kind of host parameter is set, the session saved
// (component and controller state), and a fresh instance loaded from it reads the same
// values and plays the same audio. A Random-modulated session renders the same audio in
// every fresh instance, in fresh processes and side by side in one.
#include "support/KvBundleFixture.h"
#include "support/KvOfflineRender.h"

#include "public.sdk/source/common/memorystream.h"

#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvFakeHost.h"
#include "tools/KvRender.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr int32 kBlocks = 60; // 0.64 s: zone starts, ramps and fades all inside

/// A host state made in process: a zone over every step of every lane, and host
/// automation preferred over the zones' own values, so set lane values are heard.
std::vector<uint8_t> zonesEverywhereState()
{
    KvFakeHost fake;
    fake.logCalls = false;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    PtPatternEngine& engine = *client->getPatternEngine();
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        PtZone* zone = engine.rows[0][lane].findOrCreateZone(0);
        if (zone) zone->end = 31;
        engine.laneOn[lane] = 1.0f;
    }
    client->prioritizeAutomation = 1;
    void* data = nullptr;
    const int32_t size = client->getChunk(&data, false);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + size);
    const uint8_t trailer[10] = {0x17, 0x27, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), trailer, trailer + 10);
    return bytes;
}

struct Row
{
    ParamID id;
    double value;
    double tolerance;
    const char* what;
};

// Every kind of host parameter: the four core ones, a lane's switch and mix, one unit
// parameter of each lane, the hidden randomize index, bypass and program change.
const Row kRows[] = {
    {0, 1.0, 1e-6, "StartStop"},
    {1, 0.48, 1e-6, "DryWet"},
    {2, 0.25, 1e-6, "Swing"},
    {3, 0.5, 0.5 / 11.0, "Pattern (a pattern is a step of 1/11)"},
    {4, 0.0, 1e-6, "Looper A - On/Off"},
    {12, 0.3, 1e-6, "Looper A - Dry/Wet"},
    {5, 0.59, 1e-6, "Looper A - Size"},
    {14, 0.5, 1e-6, "Looper B - Size"},
    {23, 0.9, 1e-6, "Grain - Tempo"},
    {31, 0.6, 1e-6, "Ring - Ring Freq"},
    {39, 0.3, 1e-6, "Vinyl - Time"},
    {47, 0.7, 1e-6, "Spectrum - Delay"},
    {56, 0.6, 1e-6, "Tonalizer - Note"},
    {65, 0.9, 1e-6, "Crush - Drive"},
    {73, 0.7, 1e-6, "Filter - Cutoff"},
    {82, 0.2, 1e-6, "Phaser - Frequency"},
    {90, 0.7, 1e-6, "Modulation - Rate"},
    {100, 0.1, 1e-6, "Delay - Delay Right"},
    {108, 0.9, 1e-6, "Reverb - Size"},
    {117, 0.4, 1e-6, "Level - Volume"},
    {124, 1.0, 1e-6, "randomize (not exported: the host cannot reach it)"},
    {10000, 1.0, 1e-6, "Bypass"},
    {20000, 0.35, 1e-6, "Midi Program Change"},
};

class HostValuesTest : public BundleTest
{
protected:
    std::unique_ptr<KvTestHost> fresh()
    {
        auto h = std::make_unique<KvTestHost>(module);
        std::string error;
        EXPECT_TRUE(h->create(error)) << error;
        return h;
    }

    static void render(KvTestHost& h, std::vector<float>& out)
    {
        std::vector<float> in(kBlock * 2), l(kBlock), r(kBlock);
        for (int32 b = 0; b < kBlocks; ++b)
        {
            for (int32 i = 0; i < kBlock; ++i)
                in[size_t(i)] = in[size_t(kBlock + i)] =
                    float(0.5 * std::sin(2.0 * M_PI * 220.0 * double(b * kBlock + i) / kRate));
            const float* ins[2] = {in.data(), in.data() + kBlock};
            float* outs[2] = {l.data(), r.data()};
            ASSERT_EQ(h.process(ins, outs, kBlock), kResultOk);
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
    }
};
} // namespace

TEST_F(HostValuesTest, EveryKindOfParameterComesBackAndPlaysTheSame)
{
    const std::vector<uint8_t> base = zonesEverywhereState();
    std::vector<float> untouched;
    {
        auto h = fresh();
        ASSERT_EQ(h->setState(base), kResultOk);
        ASSERT_TRUE(h->setup(kRate, kBlock) && h->setActive(true));
        render(*h, untouched);
    }
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.what);
        // The musician's session: the value set, heard, saved.
        auto first = fresh();
        ASSERT_EQ(first->setState(base), kResultOk);
        ASSERT_TRUE(first->setup(kRate, kBlock) && first->setActive(true));
        first->parameterChanges().add(row.id, 0, row.value);
        first->controller()->setParamNormalized(row.id, row.value);
        std::vector<float> heard;
        render(*first, heard);
        const double before = first->controller()->getParamNormalized(row.id);
        std::vector<uint8_t> component, controller;
        ASSERT_TRUE(first->getState(component));
        ASSERT_TRUE(first->getControllerState(controller));
        first->setActive(false);
        first.reset();

        // The session reopened in a fresh instance.
        auto second = fresh();
        ASSERT_EQ(second->setState(component), kResultOk);
        ASSERT_EQ(second->setControllerState(controller), kResultOk);
        EXPECT_NEAR(second->controller()->getParamNormalized(row.id), before, row.tolerance);
        if (row.id != 124)
        {
            EXPECT_NEAR(before, row.value, row.tolerance);
        }
        ASSERT_TRUE(second->setup(kRate, kBlock) && second->setActive(true));
        std::vector<float> again;
        render(*second, again);
        ASSERT_EQ(again.size(), heard.size());
        size_t firstDifference = heard.size();
        for (size_t i = 0; i < heard.size() && firstDifference == heard.size(); ++i)
            if (heard[i] != again[i]) firstDifference = i;
        EXPECT_EQ(firstDifference, heard.size()) << "the reload plays differently";
        // Unheard here: StartStop while the host's transport leads, swing with no step
        // edge inside the zones, the unexported index, a program bank with no presets.
        if (row.id != 0 && row.id != 2 && row.id != 124 && row.id != 20000)
        {
            EXPECT_NE(heard, untouched) << "the value set was not heard";
        }
    }
}

// Hosts that hand the controller a state its component never saw (a black-box host, a
// session restored to the controller first) read the stream's values, and the component
// keeps its own.
TEST_F(HostValuesTest, ControllerReadsAComponentStateItDidNotMake)
{
    std::vector<uint8_t> made;
    {
        auto maker = fresh();
        ASSERT_TRUE(maker->setup(kRate, kBlock) && maker->setActive(true));
        for (auto [id, value] :
             {std::pair<ParamID, double>{10000, 1.0}, {1, 0.75}, {2, 0.25}, {5, 0.59}, {98, 0.0}})
            maker->parameterChanges().add(id, 0, value);
        std::vector<float> l(kBlock), r(kBlock);
        float* outs[2] = {l.data(), r.data()};
        ASSERT_EQ(maker->process(nullptr, outs, kBlock), kResultOk);
        ASSERT_TRUE(maker->getState(made));
        maker->setActive(false);
    }
    std::vector<uint8_t> own;
    ASSERT_TRUE(host->getState(own));
    std::vector<uint8_t> copy = made;
    Steinberg::MemoryStream stream(copy.data(), TSize(copy.size()));
    ASSERT_EQ(host->controller()->setComponentState(&stream), kResultOk);

    IEditController* c = host->controller();
    EXPECT_EQ(c->getParamNormalized(10000), 1.0);
    EXPECT_NEAR(c->getParamNormalized(1), 0.75, 1e-6);
    EXPECT_NEAR(c->getParamNormalized(2), 0.25, 1e-6);
    EXPECT_NEAR(c->getParamNormalized(5), 0.59, 1e-6);
    EXPECT_EQ(c->getParamNormalized(98), 0.0) << "Delay - On/Off";
    std::vector<uint8_t> after;
    ASSERT_TRUE(host->getState(after));
    EXPECT_EQ(after, own) << "the component's own state changed";
}

// The controller's own state is untrusted too: damaged ones change nothing.
TEST_F(HostValuesTest, DamagedControllerStatesChangeNothing)
{
    IEditController* c = host->controller();
    c->setParamNormalized(20000, 0.25);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getControllerState(saved));
    ASSERT_EQ(saved.size(), 24u);
    std::vector<std::vector<uint8_t>> bad = {{}, {saved.begin(), saved.begin() + 23}};
    std::vector<uint8_t> wrongMagic = saved;
    wrongMagic[0] ^= 1;
    bad.push_back(wrongMagic);
    std::vector<uint8_t> outOfRange = saved;
    outOfRange[23] = 0x40; // 2.0 or more
    bad.push_back(outOfRange);
    c->setParamNormalized(20000, 0.75);
    for (size_t i = 0; i < bad.size(); ++i)
    {
        EXPECT_NE(host->setControllerState(bad[i]), kResultOk) << i;
        EXPECT_EQ(c->getParamNormalized(20000), 0.75) << i;
    }
    EXPECT_EQ(host->setControllerState(saved), kResultOk);
    EXPECT_EQ(c->getParamNormalized(20000), 0.25);
}

TEST_F(HostValuesTest, RandomModulationRendersTheSameInEveryFreshInstance)
{
    const std::string zones = "--zone Filter:0-7:0=0.5 --modulate Filter:0=10 --zone Ring:2-9 "
                              "--modulate Ring:0=10 --zone Level:4-12 --modulate Level:0=10";
    KvStereoAudio in;
    in.sampleRate = kRate;
    for (int i = 0; i < int(kRate) * 2; ++i)
    {
        const float x = float(0.5 * std::sin(2.0 * M_PI * 220.0 * i / kRate));
        in.left.push_back(x);
        in.right.push_back(x);
    }
    // Fresh processes.
    const KvStereoAudio a = kvRenderZones("random-a", zones, in);
    const KvStereoAudio b = kvRenderZones("random-b", zones, in);
    ASSERT_EQ(a.frames(), in.frames());
    EXPECT_TRUE(a.left == b.left && a.right == b.right) << "two processes, two renders";

    // Two instances side by side in this process, block by block.
    std::vector<uint8_t> state;
    {
        std::ifstream file(testing::TempDir() + "random-a.state", std::ios::binary);
        state.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_FALSE(state.empty());
    std::unique_ptr<KvTestHost> hosts[2] = {fresh(), fresh()};
    KvStereoAudio out[2];
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_EQ(hosts[k]->setState(state), kResultOk);
        ASSERT_TRUE(hosts[k]->setup(kRate, kBlock) && hosts[k]->setActive(true));
    }
    std::vector<float> l(kBlock), r(kBlock);
    for (size_t at = 0; at + kBlock <= in.frames(); at += kBlock)
        for (int k = 0; k < 2; ++k)
        {
            const float* ins[2] = {in.left.data() + at, in.right.data() + at};
            float* outs[2] = {l.data(), r.data()};
            ASSERT_EQ(hosts[k]->process(ins, outs, kBlock), kResultOk);
            out[k].left.insert(out[k].left.end(), l.begin(), l.end());
            out[k].right.insert(out[k].right.end(), r.begin(), r.end());
        }
    EXPECT_TRUE(out[0].left == out[1].left && out[0].right == out[1].right);
    // And the same as the fresh processes heard.
    ASSERT_LE(out[0].frames(), a.frames());
    EXPECT_TRUE(std::equal(out[0].left.begin(), out[0].left.end(), a.left.begin()));
}

TEST_F(HostValuesTest, DemoStatesLetHostValuesLeadWhenAsked)
{
    // The session a DAW check starts from: a Crush zone over the loop. Zones lead unless
    // the state prefers automation; then the host's "Crush - Drive" is heard in the zone.
    const std::string dir = testing::TempDir();
    const std::string pthost = kvBinary("tools/pthost") + " --plugin " +
                               kvBinary("Parvatone2.vst3") +
                               " --generate demo:1 --rate 48000 --tempo 120";
    auto render = [&](const std::string& state, const std::string& extra)
    {
        const std::string out = dir + "lead-" + std::to_string(std::rand()) + ".wav";
        EXPECT_TRUE(kvRun(pthost + " --state " + state + extra + " --out " + out));
        KvStereoAudio audio;
        std::string error;
        EXPECT_TRUE(readAudioFile(out, audio, error)) << error;
        return audio;
    };
    const std::string zonesLead = dir + "lead-zones.state";
    const std::string hostLeads = dir + "lead-host.state";
    ASSERT_TRUE(kvRun(kvBinary("tools/ptdemo") + " --zone Crush:0-7 " + zonesLead));
    ASSERT_TRUE(
        kvRun(kvBinary("tools/ptdemo") + " --zone Crush:0-7 --prefer-automation " + hostLeads));
    const std::string drive = " --param 65=0.95@0";
    const KvStereoAudio zones = render(zonesLead, ""), zonesDriven = render(zonesLead, drive);
    const KvStereoAudio host = render(hostLeads, ""), hostDriven = render(hostLeads, drive);
    ASSERT_GT(zones.frames(), 0u);
    EXPECT_TRUE(zones.left == zonesDriven.left) << "the zone's own drive leads";
    EXPECT_TRUE(zones.left == host.left) << "the setting alone changes nothing heard";
    EXPECT_FALSE(host.left == hostDriven.left) << "the host's drive is not heard";

    // The test host lists the values the loaded state gives the host.
    const std::string info = dir + "lead-info.txt";
    const std::string saved = dir + "lead-saved.state";
    ASSERT_TRUE(kvRun(pthost + " --state " + hostLeads + drive + " --out " + dir +
                      "lead-x.wav --save-state " + saved));
    ASSERT_EQ(std::system((kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                           " --state " + saved + " --info > " + info)
                              .c_str()),
              0);
    std::ifstream file(info);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find("Crush - Drive steps 0 default 0.5 value 0.95"), std::string::npos) << text;
}
