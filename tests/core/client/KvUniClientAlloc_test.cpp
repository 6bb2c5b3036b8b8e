// processReplacing must not allocate: malloc and friends are counted while a flag is
// set on the calling thread. Sanitizer builds replace the allocator themselves, so the
// count is only taken in plain builds.
#include "core/model/PtZone.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PT_COUNT_ALLOCATIONS 0
#else
#define PT_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount{0};

[[maybe_unused]] void noteAllocation()
{
    if (countingAllocations) allocationCount.fetch_add(1, std::memory_order_relaxed);
}

struct AllocationCounter
{
    AllocationCounter()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    int count() const { return allocationCount.load(); }
};
} // namespace

#if PT_COUNT_ALLOCATIONS
// Exported, or the C++ runtime's operator new keeps calling the C library's malloc
// (the build hides every symbol by default).
#pragma GCC visibility push(default)
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t n)
    {
        noteAllocation();
        return __libc_malloc(n);
    }
    void* calloc(std::size_t count, std::size_t n)
    {
        noteAllocation();
        return __libc_calloc(count, n);
    }
    void* realloc(void* p, std::size_t n)
    {
        noteAllocation();
        return __libc_realloc(p, n);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        return __libc_memalign(alignment, n);
    }
    void* memalign(std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        return __libc_memalign(alignment, n);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        void* p = __libc_memalign(alignment, n);
        if (p == nullptr) return ENOMEM;
        *out = p;
        return 0;
    }
}
#pragma GCC visibility pop
#endif

TEST(KvUniClientAllocation, CounterSeesAllocations)
{
    if (!PT_COUNT_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    AllocationCounter counter;
    // Through a volatile pointer: clang may otherwise drop an unused new/delete pair.
    std::vector<int>* volatile probe = new std::vector<int>(100);
    delete probe;
    EXPECT_GE(counter.count(), 2);
}

TEST(KvUniClientAllocation, ProcessReplacingAllocatesNothing)
{
    if (!PT_COUNT_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    client.setSampleRate(48000.0f);
    client.setBlockSize(512);
    client.resume();
    StereoBlock normal(512, 0.25f);
    StereoBlock oversize(5000, 0.25f);
    normal.process(client); // first block outside the count

    AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        host.timeInfo.ppqPos += 512.0 / 24000.0;
        host.timeInfo.tempo = i < 10 ? 120.0 : 133.0;
        normal.process(client);
    }
    client.setBypass(true);
    oversize.process(client);
    client.setBypass(false);
    oversize.process(client);
    host.timeInfo.ppqPos = -0.01;
    normal.process(client);
    EXPECT_EQ(counter.count(), 0);
}

// Every lane playing zones with every kind of modulation, while MIDI arrives: notes,
// learned controllers (one learned during the count), pitch bend, program changes and
// transport changes reach the units, the engine and the learn table.
TEST(KvUniClientAllocation, PlayingLanesAndMidiAllocateNothing)
{
    if (!PT_COUNT_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    host.timeInfo.tempo = 120.0;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    client.setSampleRate(48000.0f);
    client.setBlockSize(512);
    client.resume();
    auto& engine = dynamic_cast<PtPatternEngine&>(client.getEngine());
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
            for (int first : {0, 8, 16, 24})
            {
                PtZone* zone = engine.rows[pattern][lane].findOrCreateZone(first);
                ASSERT_NE(zone, nullptr);
                zone->end = uint64_t(first + 7);
                for (int j = 0; j < PtZone::parameterSlots; ++j)
                    zone->params[j].type = uint8_t((j + first / 8 + lane) % modulationTypeCount);
            }
    engine.updateEnvelopeCoefficients();
    std::vector<KvMidiAssignmentEntry> table;
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        for (int param = 0; param <= KvMidiAssignment::kMaxLaneParam; ++param)
            for (int kind : {-1, 0, 2})
                table.push_back({10 + lane, {lane % 2 == 0 ? -1 : 0, lane, -1, param, kind}});
    table.push_back({30, {-1, -1, -1, 3, -1}});
    table.push_back({31, {-1, -1, -1, 1, -1}});
    client.replaceMidiAssignments(table);
    client.armMidiLearn({0, 5, -1, 2, 1});

    MidiList midi;
    midi.add(0, 0xB0, 40, 100); // learned now
    for (int c = 10; c < 10 + PtPatternEngine::laneCount; ++c)
        midi.add(c * 7, 0xB0, c, c * 3);
    midi.add(100, 0xB0, 30, 64).add(120, 0xB0, 31, 90).add(200, 0xE0, 0, 90);
    midi.add(300, 0xC0, 3).add(310, 0xD0, 50).add(400, 0x90, 60, 100).add(450, 0x80, 60);
    midi.add(500, 0xB0, 123, 0);
    VstEvents* events = midi.events();
    StereoBlock block(512, 0.25f);
    block.process(client); // first block outside the count

    AllocationCounter counter;
    for (int i = 0; i < 64; ++i)
    {
        client.processEvents(events);
        host.timeInfo.ppqPos += 512.0 / 24000.0;
        host.timeInfo.tempo = i < 32 ? 120.0 : 97.0;
        host.timeInfo.flags = i % 20 == 19 ? 0 : timeInfoPlaying;
        block.process(client);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(client.findMidiAssignment({0, 5, -1, 2, 1}), 40);
}

// Every lane on, Ring and Crush sounding in their richest modes, the Filter changing type
// (sections, ladders, the direct comb) with both its paths sounding: zones after gaps and
// back to back, through a tempo sweep from 300 down to 45 BPM.
TEST(KvUniClientAllocation, ZoneStartsAndATempoSweepAllocateNothing)
{
    if (!PT_COUNT_ALLOCATIONS) GTEST_SKIP() << "sanitizer build";
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    host.timeInfo.tempo = 300.0;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    client.setSampleRate(96000.0f);
    client.setBlockSize(512);
    client.resume();
    auto& engine = dynamic_cast<PtPatternEngine&>(client.getEngine());
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        engine.laneOn[lane] = 1.0f;
        // 0..3 and 4..9 back to back, then zones after one-step gaps.
        for (auto [first, last] : {std::pair{0, 3}, {4, 9}, {11, 14}, {16, 23}, {25, 30}})
        {
            PtZone* zone = engine.rows[0][lane].findOrCreateZone(first);
            ASSERT_NE(zone, nullptr);
            zone->end = uint64_t(last);
            zone->params[0].type = uint8_t(ModulationType::LfoSine);
            for (int j = 0; j < 7; ++j)
                if (zone->options[j] != PtZone::noMenu) zone->options[j] = uint8_t(first % 5);
        }
    }
    // Ring in "High Quality", Crush's reductions on.
    for (int first : {0, 4, 11, 16, 25})
    {
        engine.rows[0][3].findZone(first)->options[0] = 1;
        PtZone* crush = engine.rows[0][7].findZone(first);
        crush->params[4].value = 0.4f;
        crush->params[5].value = 0.3f;
        crush->options[5] = 3;
    }
    // The Filter: another type in each zone, both paths at full gain, the cutoff swept by
    // the LFO set above.
    const std::pair<int, int> filterTypes[] = {{8, 0}, {15, 1}, {13, 2}, {12, 3}, {3, 2}};
    int filterZone = 0;
    for (int first : {0, 4, 11, 16, 25})
    {
        PtZone* filter = engine.rows[0][8].findZone(first);
        filter->params[1].value = 0.9f;
        filter->params[2].value = 0.5f;
        filter->options[0] = uint8_t(filterTypes[filterZone].first);
        filter->options[3] = uint8_t(filterTypes[filterZone].second);
        ++filterZone;
    }
    StereoBlock block(512, 0.25f);
    block.process(client); // first block outside the count

    // Eight seconds: the pattern's 32 steps pass about three times.
    AllocationCounter counter;
    double ppq = 0.0;
    for (int i = 0; i < 1500; ++i)
    {
        const double tempo = 300.0 - 255.0 * double(i) / 1499.0;
        host.timeInfo.tempo = tempo;
        host.timeInfo.ppqPos = ppq;
        ppq += 512.0 * tempo / 60.0 / 96000.0;
        block.process(client);
    }
    EXPECT_EQ(counter.count(), 0);
}
