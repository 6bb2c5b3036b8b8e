/*
 * Checks that reading the executable's read-only segments causes no minor page fault once
 * kvMakeOwnCodeResident has run. The fault counter is read on both sides of the walk, and the
 * pages walked must equal the count the pass returned.
 */
#include "platform/KvCodeResidency.h"

#include <gtest/gtest.h>

#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
long minorFaults()
{
    // Counted for this thread alone, so faults of other threads do not disturb the difference.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Reads every page of this executable's read-only segments once, as code running
// for the first time would, and counts the pages.
__attribute__((no_sanitize_address)) int readEveryPage(dl_phdr_info* info, std::size_t, void* data)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        return 0; // the executable comes first, unnamed
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto& pages = *static_cast<std::size_t*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0) continue;
        // Rounded down to a page start: with 4096-byte pages, 0x1234 becomes 0x1000.
        const uintptr_t start = (info->dlpi_addr + h.p_vaddr) & ~(page - 1);
        for (uintptr_t at = start; at < info->dlpi_addr + h.p_vaddr + h.p_memsz;
             at += page, ++pages)
            (void)*reinterpret_cast<const volatile unsigned char*>(at);
    }
    // A non-zero result ends dl_iterate_phdr, so the shared libraries are not walked.
    return 1;
}
} // namespace

TEST(KvCodeResidency, EveryCodePageIsMappedAfterwards)
{
    const std::size_t touched = kvMakeOwnCodeResident();
    const long before = minorFaults();
    std::size_t pages = 0;
    dl_iterate_phdr(readEveryPage, &pages);
    const long after = minorFaults();
    EXPECT_GT(touched, 16u);
    EXPECT_EQ(touched, pages);
    EXPECT_EQ(after - before, 0) << "pages still faulted in after the residency pass";
}
