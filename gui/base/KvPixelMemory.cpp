#include "gui/base/KvPixelMemory.h"

#include <cairo.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
const cairo_user_data_key_t mappingKey{};

struct Mapping
{
    void* start;
    size_t length;
};

void releaseMapping(void* data)
{
    auto* m = static_cast<Mapping*>(data);
    ::munmap(m->start, m->length);
    std::free(m);
}

size_t roundUp(size_t value, size_t step)
{
    return (value + step - 1) / step * step;
}

// An anonymous mapping that starts on a huge-page boundary, zero-filled by the kernel.
// Only its whole 2 MB blocks are advised: the rest stays on small pages, so no image
// grows by a partly used huge page.
Mapping* mapAligned(size_t bytes)
{
    const size_t length = roundUp(bytes, size_t(::sysconf(_SC_PAGESIZE)));
    const size_t span = length + kvHugePixelBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = roundUp(base, kvHugePixelBytes);
    if (start > base) ::munmap(raw, start - base);
    if (const size_t tail = base + span - (start + length); tail > 0)
        ::munmap(reinterpret_cast<void*>(start + length), tail);
    // Advice only: without huge pages the buffer still works on small ones.
    ::madvise(reinterpret_cast<void*>(start), length / kvHugePixelBytes * kvHugePixelBytes,
              MADV_HUGEPAGE);
    // malloc, not new: the record is freed from cairo's callback, and a host may have
    // replaced the global operator new and delete in part.
    auto* m = static_cast<Mapping*>(std::malloc(sizeof(Mapping)));
    if (!m)
    {
        ::munmap(reinterpret_cast<void*>(start), length);
        return nullptr;
    }
    *m = {reinterpret_cast<void*>(start), length};
    return m;
}
} // namespace

cairo_surface_t* kvCreateImageSurface(int32_t w, int32_t h)
{
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const size_t bytes = stride > 0 ? size_t(stride) * size_t(h) : 0;
    if (bytes < kvHugePixelBytes) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    Mapping* m = mapAligned(bytes);
    // No mapping: cairo's own allocation, or its error surface, decides.
    if (!m) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m->start),
                                                             CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &mappingKey, m, releaseMapping) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        releaseMapping(m);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    return s;
}

void kvReturnFreedMemory()
{
    ::malloc_trim(0);
}

bool kvUsesHugePixelMemory(cairo_surface_t* surface)
{
    return surface && cairo_surface_get_user_data(surface, &mappingKey) != nullptr;
}
