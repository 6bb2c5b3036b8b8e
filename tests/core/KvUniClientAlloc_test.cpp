// processReplacing must not allocate: malloc and friends are counted while a flag is
// set on the calling thread. Sanitizer builds replace the allocator themselves, so the
// count is only taken in plain builds.
#include "KvUniClientTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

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
    KvUniClient client(KvFakeHost::callback);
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
