/*
 * Checks the float storage the effects use for their lines and rings, together with the two lists
 * that reach into it and into the units. A buffer marked as registered keeps exactly one entry in
 * the reset region list, which follows its storage through growth, replacement and release, so one
 * walk over the list can clear it. Further tests count resident pages, to hold large buffers to
 * taking memory only where they are used. The rest covers aligned allocation, the reset walk
 * itself and the order in which effects are notified.
 */
#include "core/effect/KvEffect.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvSystemInfo.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
struct RegisteredBuffer : ::testing::Test
{
    // Declared ahead of the buffer, so it is destroyed after it: the buffer's destructor still has
    // to take its entry out of this list.
    KvResetRegionList regions;
    KvFloatBuffer buffer;
    void SetUp() override
    {
        // The list and the flag have to be in place before the first allocation, because that is
        // when the entry is made.
        buffer.resetRegions = &regions;
        buffer.registered = 1;
        buffer.aligned = 1;
    }
};
} // namespace

TEST_F(RegisteredBuffer, GrowsKeepsAndRegistersOneEntry)
{
    ASSERT_TRUE(buffer.resize(100));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].region, buffer.data);
    EXPECT_EQ(regions[0].bytes, 400u);
    EXPECT_EQ(regions[0].fill, 0.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % 16, 0u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(buffer[i], 0.0f);
        // Values start at 1, so a kept cell can never be mistaken for a zeroed one.
        buffer[i] = float(i + 1);
    }

    // Shrinking changes only the size. Storage and capacity stay, so cell 99 still holds 100 once
    // the size goes back up.
    float* before = buffer.data;
    ASSERT_TRUE(buffer.resize(50));
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer.capacity, 100);
    EXPECT_EQ(buffer.size, 50);
    ASSERT_TRUE(buffer.resize(100));
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer[99], 100.0f);

    // Growing past the capacity moves the data: the first 100 values come along, the new cells are
    // zero, and the single entry now covers 200 * 4 = 800 bytes at the new address.
    ASSERT_TRUE(buffer.resize(200));
    EXPECT_EQ(buffer.capacity, 200);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(buffer[i], float(i + 1));
    for (int i = 100; i < 200; ++i)
        EXPECT_EQ(buffer[i], 0.0f);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].region, buffer.data);
    EXPECT_EQ(regions[0].bytes, 800u);

    buffer.release();
    EXPECT_TRUE(regions.empty());
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
}

TEST_F(RegisteredBuffer, AllocateReplacesAndZeroes)
{
    ASSERT_TRUE(buffer.allocate(8));
    buffer[3] = 5.0f;
    // The same size again still gives zeroed cells, where resize would have kept the 5.
    ASSERT_TRUE(buffer.allocate(8));
    EXPECT_EQ(buffer[3], 0.0f);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].region, buffer.data);
}

TEST_F(RegisteredBuffer, DestructionUnregisters)
{
    {
        KvFloatBuffer local;
        local.resetRegions = &regions;
        local.registered = 1;
        ASSERT_TRUE(local.resize(16));
        EXPECT_EQ(regions.size(), 1u);
    }
    EXPECT_TRUE(regions.empty());
}

TEST_F(RegisteredBuffer, FailedGrowthKeepsTheOldData)
{
    ASSERT_TRUE(buffer.resize(10));
    buffer[9] = 3.0f;
    float* before = buffer.data;
    // 2^40 floats would be 4 TiB. Both this and the negative size are refused with the old
    // storage, size and entry left as they were.
    EXPECT_FALSE(buffer.resize(int64_t(1) << 40));
    EXPECT_FALSE(buffer.resize(-1));
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer.capacity, 10);
    EXPECT_EQ(buffer.size, 10);
    EXPECT_EQ(buffer[9], 3.0f);
    ASSERT_EQ(regions.size(), 1u);
}

TEST_F(RegisteredBuffer, GrowthKeepsContentsAcrossEverySize)
{
    // Small to small, small to large (a mapping of its own) and large to larger.
    const std::pair<int64_t, int64_t> steps[] = {{10, 1000}, {1000, 200000}, {200000, 3000000}};
    for (auto [from, to] : steps)
    {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
        // Starts each round from fresh cells, so nothing from the previous pair can pass for kept
        // data.
        ASSERT_TRUE(buffer.allocate(from));
        for (int64_t i = 0; i < from; ++i)
            buffer[i] = float(i + 1);
        ASSERT_TRUE(buffer.resize(to));
        EXPECT_EQ(buffer.capacity, to);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % 16, 0u);
        int64_t wrong = 0;
        // The kept values go up to 200000, below 2^24, so each one is exact as a float and a
        // shifted copy would be noticed.
        for (int64_t i = 0; i < to; ++i)
            wrong += buffer[i] != (i < from ? float(i + 1) : 0.0f);
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0].region, buffer.data);
        EXPECT_EQ(regions[0].bytes, uint64_t(to) * 4u);
    }
    ASSERT_TRUE(buffer.allocate(3000000)); // a fresh large buffer is zero again
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[2999999], 0.0f);
}

namespace
{
// Pages of a buffer that take memory.
int64_t residentPages(const KvFloatBuffer& buffer)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, as mincore fills one byte per page; the low bit of that byte says
    // whether the page is resident.
    const size_t pages = (size_t(buffer.capacity) * sizeof(float) + page - 1) / page;
    std::vector<unsigned char> in(pages);
    // mincore fails unless the address starts a page, so this helper is for large buffers with a
    // mapping of their own.
    if (mincore(buffer.data, pages * page, in.data()) != 0) return -1;
    int64_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}
} // namespace

TEST(FloatBuffer, LargeBufferTakesMemoryOnlyWhereWritten)
{
    // A ring reserved for the slowest tempo is mostly never reached: 64 MiB reserved,
    // 1 MiB written, and growth must not copy it into a second 64 MiB.
    const auto page = int64_t(sysconf(_SC_PAGESIZE));
    KvFloatBuffer ring;
    ASSERT_TRUE(ring.resize(int64_t(16) << 20));
    EXPECT_LE(residentPages(ring), 2);
    for (int64_t i = 0; i < (int64_t(1) << 18); ++i)
        ring[i] = 1.0f;
    // With 4096-byte pages this is 256. The bounds around it leave two pages of slack.
    const int64_t written = (int64_t(1) << 20) / page;
    EXPECT_GE(residentPages(ring), written);
    EXPECT_LE(residentPages(ring), written + 2);
    ASSERT_TRUE(ring.resize(int64_t(32) << 20));
    // Counted before the reads below, since reading an untouched page can bring it in.
    EXPECT_LE(residentPages(ring), written + 2);
    EXPECT_EQ(ring[(int64_t(1) << 18) - 1], 1.0f);
    EXPECT_EQ(ring[int64_t(1) << 18], 0.0f);
    EXPECT_EQ(ring[(int64_t(32) << 20) - 1], 0.0f);
}

TEST(FloatBuffer, PopulateGivesThePartInUseItsMemoryAndKeepsItsContents)
{
    // Off the audio thread the part the current tempo uses is brought in, so the audio
    // thread's first pass meets no fresh pages; the rest stays out.
    const auto page = int64_t(sysconf(_SC_PAGESIZE));
    KvFloatBuffer ring;
    ASSERT_TRUE(ring.resize(int64_t(16) << 20));
    // Written before populate, to show that bringing pages in does not clear them.
    ring[5] = 2.0f;
    const int64_t used = int64_t(1) << 20; // 4 MiB of 64
    // The argument counts floats, not bytes, hence the factor of 4 in the page counts below.
    ring.populate(used);
    EXPECT_GE(residentPages(ring), used * 4 / page);
    EXPECT_LE(residentPages(ring), used * 4 / page + 2);
    EXPECT_EQ(ring[5], 2.0f);
    EXPECT_EQ(ring[used - 1], 0.0f);
    ring.populate(int64_t(1) << 40); // clamped to the capacity
    EXPECT_EQ(residentPages(ring), (int64_t(64) << 20) / page);

    KvFloatBuffer small; // zeroed whole when made: nothing to do
    ASSERT_TRUE(small.resize(100));
    small.populate(100);
    EXPECT_EQ(small[99], 0.0f);
}

TEST(FloatBuffer, ResetClearsALargeRingWithoutBringingItIn)
{
    // Suspends and state loads clear every registered ring; the untouched part of a ring
    // must stay out of memory, or the first session load costs its whole reservation.
    const auto page = int64_t(sysconf(_SC_PAGESIZE));
    KvResetRegionList regions;
    KvFloatBuffer ring;
    ring.registered = true;
    ring.resetRegions = &regions;
    ASSERT_TRUE(ring.resize(int64_t(16) << 20));
    const int64_t used = int64_t(1) << 18;
    for (int64_t i = 0; i < used; ++i)
        ring[i] = 1.0f;
    const int64_t before = residentPages(ring);
    applyResetRegions(regions);
    // Clearing must not make more pages resident than before, which writing zeros across all 64
    // MiB would do.
    EXPECT_LE(residentPages(ring), before);
    // The pages that were in use stay resident, so the next pass over them does not have to fetch
    // them again.
    EXPECT_GE(residentPages(ring), used * 4 / page - 2);
    int64_t wrong = 0;
    // 997 floats are 3988 bytes, just under a 4096-byte page, so no page of that size is stepped
    // over. The reads touch the whole ring and so come after the page counts.
    for (int64_t i = 0; i < ring.capacity; i += 997)
        wrong += ring[i] != 0.0f;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ring[used - 1], 0.0f);
    EXPECT_EQ(ring[ring.capacity - 1], 0.0f);

    // A region that does not start on a page boundary is cleared to its edges and no further.
    std::vector<float> heap(300000, 3.0f);
    KvResetRegionList one;
    // Leaves out the first and last float, which must keep their 3 while the 299998 between them
    // become 0.
    addResetRegion(one, heap.data() + 1, (heap.size() - 2) * sizeof(float), 0.0f);
    applyResetRegions(one);
    EXPECT_EQ(heap.front(), 3.0f);
    EXPECT_EQ(heap.back(), 3.0f);
    EXPECT_EQ(std::count(heap.begin(), heap.end(), 0.0f), int64_t(heap.size()) - 2);
}

TEST(FloatBuffer, UnregisteredNeverEntersTheList)
{
    KvResetRegionList regions;
    KvFloatBuffer buffer;
    buffer.resetRegions = &regions;
    ASSERT_TRUE(buffer.resize(10));
    ASSERT_TRUE(buffer.resize(1000));
    ASSERT_TRUE(buffer.allocate(5));
    EXPECT_TRUE(regions.empty());

    // A buffer marked as registered but given no list must still grow normally.
    KvFloatBuffer noList;
    noList.registered = 1;
    ASSERT_TRUE(noList.resize(10));
    ASSERT_TRUE(noList.resize(20));
}

TEST(AlignedAlloc, SixteenByteBoundaries)
{
    // Sizes such as 1, 3 and 17 are not multiples of four floats, so the alignment cannot come
    // from the size.
    for (size_t n : {1u, 3u, 4u, 17u, 1000u})
    {
        float* p = alignedAllocFloats(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        p[n - 1] = 1.0f;
        alignedFree(p);
    }
    EXPECT_EQ(alignedAlloc(0), nullptr);
    // Times four bytes, this count no longer fits in size_t; the answer must be null and not a
    // block of the wrapped size.
    EXPECT_EQ(alignedAllocFloats(SIZE_MAX / 2), nullptr);
}

TEST(ResetRegions, WalkFillsAndRemovalKeepsOrder)
{
    float a[4] = {1, 2, 3, 4};
    float b[3] = {9, 9, 9};
    double c = 7.0;
    KvResetRegionList list;
    addResetRegion(list, a, sizeof a, 0.0f);
    // The fill is a float, yet it works for a double here because zero is all zero bits in both.
    addResetRegion(list, &c, sizeof c, 0.0f);
    addResetRegion(list, b, sizeof b, 0.5f);
    applyResetRegions(list);
    for (float v : a)
        EXPECT_EQ(v, 0.0f);
    for (float v : b)
        EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(c, 0.0);

    // Entries are found by their start address.
    removeResetRegion(list, &c);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].region, a);
    EXPECT_EQ(list[1].region, b);
    removeResetRegion(list, &c); // absent
    EXPECT_EQ(list.size(), 2u);
}

TEST(ResetRegions, RegisterResetValues)
{
    KvResetRegionList list;
    KvEffectList effects;
    KvSystemInfo context(&list, &effects);
    {
        KvResetValues rec;
        registerResetValues(rec, 1, 0.3f, context);
        // The coefficient is one minus the argument: 1 - 0.3 = 0.7. The number before it picks
        // which state the output points at.
        EXPECT_FLOAT_EQ(rec.coefficient, 0.7f);
        EXPECT_EQ(rec.output, &rec.states[1]);
        ASSERT_EQ(list.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(list[i].region, &rec.states[i]);
            EXPECT_EQ(list[i].bytes, 8u);
        }
        rec.states[2] = 4.0;
        applyResetRegions(list);
        EXPECT_EQ(rec.states[2], 0.0);
        // The second call moves the output to state 0 but finds the three addresses already
        // listed.
        registerResetValues(rec, 0, 0.5f, context); // again: no duplicates
        EXPECT_EQ(list.size(), 3u);
        EXPECT_EQ(rec.output, &rec.states[0]);
    }
    EXPECT_TRUE(list.empty());

    KvSystemInfo noList(nullptr, &effects);
    KvResetValues rec;
    registerResetValues(rec, 0, 0.1f, noList);
    EXPECT_EQ(rec.resetRegions, nullptr);
}

TEST(EffectList, RemoveKeepsOrder)
{
    KvEffectList list;
    // Made-up addresses are enough, as the list functions compare the pointers without following
    // them.
    auto* a = reinterpret_cast<KvEffect*>(uintptr_t(16));
    auto* b = reinterpret_cast<KvEffect*>(uintptr_t(32));
    auto* c = reinterpret_cast<KvEffect*>(uintptr_t(48));
    auto* absent = reinterpret_cast<KvEffect*>(uintptr_t(64));
    addEffectListener(list, a);
    addEffectListener(list, b);
    addEffectListener(list, c);
    removeEffectListener(list, absent);
    EXPECT_EQ(list, (KvEffectList{a, b, c}));
    removeEffectListener(list, b);
    EXPECT_EQ(list, (KvEffectList{a, c}));
}

namespace
{
struct SpyEffect : KvEffect
{
    // Shared by all the units of a test, so it also records the order between units.
    std::vector<std::string>* log;
    std::string tag;
    SpyEffect(KvSystemInfo* ctx, std::vector<std::string>* l, std::string t)
        : KvEffect(0, 0, ctx), log(l), tag(std::move(t))
    {
    }
    void tempoChanged() override { log->push_back(tag + "t"); }
    void sampleRateChanged() override { log->push_back(tag + "r"); }
    void blockSizeChanged() override { log->push_back(tag + "b"); }
};
} // namespace

TEST(EffectList, BroadcastsReachEffectsInListOrder)
{
    KvResetRegionList regions;
    KvEffectList list;
    KvSystemInfo context(&regions, &list);
    std::vector<std::string> log;
    SpyEffect a(&context, &log, "a"), b(&context, &log, "b"), c(&context, &log, "c");
    // Filled by hand, because these units do not enter the list when built.
    list = {&a, &b, &c};
    removeEffectListener(list, &b);
    notifyTempoChanged(list);
    notifySampleRateChanged(list);
    notifyBlockSizeChanged(list);
    // Each broadcast finishes its walk before the next starts, and b, removed above, hears none of
    // them.
    EXPECT_EQ(log, (std::vector<std::string>{"at", "ct", "ar", "cr", "ab", "cb"}));
}
