#pragma once
// Image surfaces whose large pixel buffers live on huge pages.
//
// The editor's big images are read and written a narrow column at a time (the play
// marker moving over the background, a knob over its panel), and in a 2048-pixel-wide
// image every row of such a column lies on a page of its own: a 988-row marker touches
// ~1000 pages per step. With 2 MB pages the same walk needs a handful of TLB entries.

#include "gui/base/KvCairoTypes.h"

#include <cstddef>
#include <cstdint>

/// Buffers from this size up are mapped on their own and advised to use huge pages.
inline constexpr size_t kvHugePixelBytes = size_t(2) << 20;

/// A cleared ARGB32 image surface of w x h (at least 1 x 1); large ones own a huge-page
/// mapping that is released with the surface. Never null; check cairo's status for failure.
cairo_surface_t* kvCreateImageSurface(int32_t w, int32_t h);

/// Gives the heap's free memory back to the system. Decoding copies each large image out
/// of the decoder's own buffer; after a batch of decodes those freed buffers would
/// otherwise stay resident for as long as the process runs.
void kvReturnFreedMemory();

/// Whether the surface's pixels come from a huge-page mapping (for tests).
bool kvUsesHugePixelMemory(cairo_surface_t* surface);
