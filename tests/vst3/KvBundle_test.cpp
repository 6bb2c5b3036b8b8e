// The built bundle as a host sees it: exports, factory, classes, buses,
// parameters, MIDI mapping, units and program list.
#include "support/KvBundleFixture.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Keeps the low byte of each UTF-16 unit, so it is right for ASCII texts only. The text must end
// in a zero.
std::string narrow(const TChar* text)
{
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i)
        out += char(text[i]);
    return out;
}

// An id prints as 32 hex digits, so 40 bytes leave room for the terminator.
std::string idText(const TUID id)
{
    char s[40] = {};
    FUID::fromTUID(id).toString(s);
    return s;
}
} // namespace

// A plain TEST without the fixture, because it loads and unloads the library by hand to see its
// symbols as a host does.
TEST(KvBundle, ExportsOnlyTheEntryPoints)
{
    const std::string so = KvPluginModule::binaryPath(builtBundlePath());
    EXPECT_NE(so.find("Parvatone2.vst3/Contents/x86_64-linux/Parvatone2.so"), std::string::npos);
    // RTLD_NOW resolves every function at once, so a missing symbol fails here and not at a later
    // call. RTLD_LOCAL keeps the module's symbols out of the lookup of libraries loaded
    // afterwards.
    void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry"));
    auto exitProc = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(lib, "GetPluginFactory"));
    ASSERT_TRUE(entry && exitProc && getFactory);
    // The handover tests call this function directly because they link the code in; the built
    // module must offer the factory under the standard name only.
    EXPECT_EQ(dlsym(lib, "kvGetPluginFactory"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN9Steinberg4FUID8generateEv"), nullptr); // SDK code stays hidden
    // The order counts: ModuleEntry with the library's handle before the factory is asked for,
    // ModuleExit after the references are given back, dlclose last.
    ASSERT_TRUE(entry(lib));
    // Both calls return the same object, yet each hands out a reference of its own, hence two
    // releases.
    IPluginFactory* a = getFactory();
    IPluginFactory* b = getFactory();
    EXPECT_EQ(a, b);
    a->release();
    b->release();
    EXPECT_TRUE(exitProc());
    dlclose(lib);
}

TEST_F(BundleTest, FactoryAndClassInfos)
{
    IPluginFactory* f = module.factory();
    PFactoryInfo fi;
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Korvane");
    EXPECT_EQ(fi.flags, 16);
    ASSERT_EQ(f->countClasses(), 2);
    // Asks the same factory object for the newer interface; the pointer is null if it is not
    // supported, so it is asserted before use.
    FUnknownPtr<IPluginFactory3> f3(f);
    ASSERT_TRUE(f3);
    struct Expected
    {
        const char* category;
        const char* sub;
        const char* id;
    };
    // In class index order: the processor is 0, the controller 1. The ids are the ones
    // KvClassIds_test expects from the functions that compute them.
    const Expected expected[] = {
        {"Audio Module Class", "Fx", "5653546B7670747061727661746F6E65"},
        {"Component Controller Class", "", "5653456B7670747061727661746F6E65"},
    };
    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo2 ci;
        ASSERT_EQ(f3->getClassInfo2(i, &ci), kResultOk);
        EXPECT_STREQ(ci.category, expected[i].category);
        EXPECT_STREQ(ci.name, "Parvatone2");
        EXPECT_STREQ(ci.subCategories, expected[i].sub);
        EXPECT_STREQ(ci.version, "2.0.4");
        EXPECT_STREQ(ci.sdkVersion, "VST 3.7.8");
        EXPECT_STREQ(ci.vendor, "");
        EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(ci.classFlags, 0u);
        EXPECT_EQ(idText(ci.cid), expected[i].id);
        PClassInfoW wi;
        ASSERT_EQ(f3->getClassInfoUnicode(i, &wi), kResultOk);
        EXPECT_EQ(narrow(wi.name), "Parvatone2");
        EXPECT_EQ(narrow(wi.sdkVersion), "VST 3.7.8");
    }
    PClassInfo ci;
    EXPECT_EQ(f->getClassInfo(2, &ci), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(-1, &ci), kInvalidArgument);
    // Starts as a non-null dummy, so the null check below shows that the failed call itself
    // cleared the pointer.
    void* obj = reinterpret_cast<void*>(1);
    TUID unknown = {};
    EXPECT_NE(f->createInstance(unknown, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    // Filled again after the out-of-range calls, so that the class id is a real one and just the
    // requested interface is wrong. That is why kNoInterface is expected here.
    f->getClassInfo(0, &ci);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(ci.cid, IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(BundleTest, BusesAndProcessingQueries)
{
    IComponent* c = host->component();
    IAudioProcessor* p = host->processor();
    // The three buses read by index below are asserted; a wrong count would make those reads
    // meaningless.
    ASSERT_EQ(c->getBusCount(kAudio, kInput), 1);
    ASSERT_EQ(c->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    BusInfo info;
    ASSERT_EQ(c->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    EXPECT_EQ(narrow(info.name), "Input 1+2");
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(narrow(info.name), "Master");
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(narrow(info.name), "Midi In");
    EXPECT_EQ(info.channelCount, 1);

    EXPECT_EQ(p->getLatencySamples(), 0u);
    EXPECT_EQ(p->getTailSamples(), kInfiniteTail);
    EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(p->setProcessing(true), kResultOk);
    FUnknownPtr<IProcessContextRequirements> req(p);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->getProcessContextRequirements(), 0x4DCu);

    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono,
                       surround = SpeakerArr::k51;
    // Each refused call departs from stereo in and stereo out in its own way: mono output, mono on
    // both sides, 5.1 on both sides, and no input bus at all although the pointer is valid. The
    // accepted pair comes last, so the query below reads the arrangement it set.
    EXPECT_EQ(p->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(&surround, 1, &surround, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(&stereo, 0, &stereo, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_NE(p->getBusArrangement(kOutput, 1, arr), kResultOk);
    // The rate and block size are ordinary; the 64-bit sample size, already declined by
    // canProcessSampleSize, is what must make the setup fail.
    ProcessSetup bad{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(p->setupProcessing(bad), kResultOk);
}

TEST_F(BundleTest, ParameterList)
{
    IEditController* c = host->controller();
    const int32 count = c->getParameterCount();
    // 132 is the fixed part of the list: bypass, 130 MIDI controllers and program change. The
    // exact total is checked once the core parameters have been counted.
    ASSERT_GE(count, 132);
    std::vector<ParameterInfo> infos(static_cast<size_t>(count));
    for (int32 i = 0; i < count; ++i)
        ASSERT_EQ(c->getParameterInfo(i, infos[size_t(i)]), kResultOk);
    ParameterInfo info;
    EXPECT_EQ(c->getParameterInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(count, info), kInvalidArgument);

    // Core parameters first in index order, then bypass, the 130 MIDI
    // controller parameters and program change.
    size_t core = 0;
    // Core ids lie below 10000, where bypass begins, so the first larger id ends the core part.
    // The size check stops the loop if no such id comes.
    while (core < infos.size() && infos[core].id < 10000)
        ++core;
    ASSERT_EQ(infos.size(), core + 132);
    // Strictly rising ids also rule out duplicates, which would make two parameters
    // indistinguishable to a host.
    for (size_t i = 1; i < core; ++i)
        EXPECT_LT(infos[i - 1].id, infos[i].id);
    for (size_t i = 0; i < core; ++i)
    {
        const ParameterInfo& p = infos[i];
        EXPECT_EQ(p.flags, ParameterInfo::kCanAutomate) << p.id;
        // In VST 3 a step count of 0 means continuous and 1 means an on/off switch.
        EXPECT_TRUE(p.stepCount == 0 || p.stepCount == 1) << p.id;
        // A host's reset gives what a fresh instance holds.
        EXPECT_EQ(p.defaultNormalizedValue, host->controller()->getParamNormalized(p.id)) << p.id;
        EXPECT_EQ(p.unitId, 0);
        EXPECT_FALSE(narrow(p.title).empty());
        EXPECT_EQ(narrow(p.units), "");
        EXPECT_EQ(narrow(p.shortTitle), "");
    }
    const ParameterInfo& bypass = infos[core];
    EXPECT_EQ(bypass.id, 10000u);
    EXPECT_EQ(narrow(bypass.title), "Bypass");
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.flags, 0x10001);
    // Numbers 0 to 127 are the MIDI controllers, 128 is aftertouch and 129 pitch bend. The + 1 in
    // the index skips bypass.
    for (int n = 0; n < 130; ++n)
    {
        const ParameterInfo& p = infos[core + 1 + size_t(n)];
        EXPECT_EQ(p.id, ParamID(30000 + n));
        EXPECT_EQ(p.flags, ParameterInfo::kCanAutomate);
        EXPECT_EQ(p.stepCount, 0);
        EXPECT_EQ(p.defaultNormalizedValue, 0.0);
    }
    // Looked up by id, so the title checks do not depend on list positions. A missing id yields an
    // empty title and fails its comparison.
    std::map<ParamID, std::string> titles;
    for (const ParameterInfo& p : infos)
        titles[p.id] = narrow(p.title);
    EXPECT_EQ(titles[30000], "Midi CC 0 (Bank Select)");
    EXPECT_EQ(titles[30003], "Midi CC 3");
    EXPECT_EQ(titles[30074], "Midi CC 74 (SC 5)");
    EXPECT_EQ(titles[30127], "Midi CC 127 (Poly Mode On)");
    EXPECT_EQ(titles[30128], "Aftertouch");
    EXPECT_EQ(titles[30129], "Pitchbend");
    // Program change stands last in the list although its id, 20000, is below the MIDI ids.
    const ParameterInfo& program = infos.back();
    EXPECT_EQ(program.id, 20000u);
    EXPECT_EQ(narrow(program.title), "Midi Program Change");
    EXPECT_EQ(program.flags, 0x8009);
    EXPECT_EQ(program.stepCount, 127);
    String128 text;
    // With 127 steps, the value 1.0 is program 127, the last of 128.
    ASSERT_EQ(c->getParamStringByValue(20000, 1.0, text), kResultOk);
    EXPECT_FALSE(narrow(text).empty());

    // From the first moment the controller shows the core's own values.
    for (size_t i = 0; i < core; ++i)
    {
        const double v = c->getParamNormalized(infos[i].id);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST_F(BundleTest, MidiMappingUnitsAndProgramList)
{
    FUnknownPtr<IMidiMapping> mapping(host->controller());
    ASSERT_TRUE(mapping);
    ParamID id = 0;
    // The arguments are bus, channel and controller number. An assigned controller gets parameter
    // 30000 plus its number, so aftertouch, 128, becomes 30128.
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 0, id), kResultOk);
    EXPECT_EQ(id, 30000u);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kAfterTouch, id), kResultOk);
    EXPECT_EQ(id, 30128u);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kPitchBend, id), kResultOk);
    EXPECT_EQ(id, 30129u);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kCtrlProgramChange, id), kResultFalse);
    // The one event input has a single channel, so bus 1 and channel 1 are refused, as is a
    // negative controller number.
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 7, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, 7, id), kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, -1, id), kResultFalse);

    FUnknownPtr<IUnitInfo> units(host->controller());
    ASSERT_TRUE(units);
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit;
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(narrow(unit.name), "Root");
    EXPECT_EQ(unit.programListId, 20000);
    EXPECT_EQ(units->getUnitInfo(1, unit), kInvalidArgument);
    EXPECT_EQ(units->getUnitInfo(-1, unit), kInvalidArgument);
    // Starts at a value no unit has, so the 0 read below must have been written by the call.
    UnitID busUnit = -5;
    EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, 0, busUnit), kResultOk);
    EXPECT_EQ(busUnit, 0);
    EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, busUnit), kResultFalse);

    // The unit's program list exists and matches the program change parameter.
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list;
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 20000);
    EXPECT_EQ(list.programCount, 128);
    String128 name;
    // The last program is asked for in two ways: by index 127 here and by the normalised value 1.0
    // below, since 1.0 * 127 = 127. Index 128 is the first past the end.
    ASSERT_EQ(units->getProgramName(20000, 127, name), kResultOk);
    String128 fromParameter;
    host->controller()->getParamStringByValue(20000, 1.0, fromParameter);
    EXPECT_EQ(narrow(name), narrow(fromParameter));
    EXPECT_NE(units->getProgramName(20000, 128, name), kResultOk);
}

// The controller keeps the values no component state carries (StartStop, program
// change) in a state of its own; without a stream there is nothing to read or write.
TEST_F(BundleTest, ControllerStatesNeedAStream)
{
    IEditController* c = host->controller();
    EXPECT_EQ(c->setComponentState(nullptr), kResultFalse); // reads the component's state
    EXPECT_EQ(c->setState(nullptr), kResultFalse);
    EXPECT_EQ(c->getState(nullptr), kResultFalse);
}
