#include "platform/KvCodeResidency.h"

#include <cstdint>
#include <link.h>
#include <unistd.h>

namespace
{
struct Search
{
    uintptr_t inside = 0; ///< an address of this module's code
    std::size_t pages = 0;
    bool found = false;
};

bool holds(const dl_phdr_info* info, uintptr_t address)
{
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + h.p_vaddr;
        if (h.p_type == PT_LOAD && address >= start && address - start < h.p_memsz) return true;
    }
    return false;
}

// The reads cross whole pages, between a module's globals too: not the kind of access
// an address checker should vet.
__attribute__((no_sanitize_address)) int touchModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    if (!holds(info, search.inside)) return 0;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        // Writable segments are left alone: a read would map only the zero page.
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0 || h.p_memsz == 0) continue;
        const uintptr_t start = (info->dlpi_addr + h.p_vaddr) & ~(page - 1);
        const uintptr_t end = info->dlpi_addr + h.p_vaddr + h.p_memsz;
        for (uintptr_t at = start; at < end; at += page)
        {
            (void)*reinterpret_cast<const volatile unsigned char*>(at);
            ++search.pages;
        }
    }
    search.found = true;
    return 1;
}
} // namespace

std::size_t kvMakeOwnCodeResident()
{
    Search search;
    search.inside = reinterpret_cast<uintptr_t>(&kvMakeOwnCodeResident);
    dl_iterate_phdr(touchModule, &search);
    return search.found ? search.pages : 0;
}
