#pragma once
// Which vector width the hot unit loops use: SSE2 (the build's baseline) or AVX2 where
// the processor has it, chosen once. Both paths do the same IEEE operations in the same
// order on every lane (no fused multiply-add), so a bounce is the same bit for bit on any
// machine; tests force each path in turn to prove it.

#include <cstdint>

enum class KvVectorPath : int32_t
{
    sse2,
    avx2,
};

/// The path the loops take now.
KvVectorPath kvVectorPath();
/// Whether this processor runs AVX2.
bool kvHasAvx2();
/// Tests only: forces a path (AVX2 only where the processor has it); returns the old one.
KvVectorPath kvForceVectorPath(KvVectorPath path);

/// Marks the AVX2 copy of a loop; its body is the SSE2 copy's, compiled for wider vectors.
#define KV_TARGET_AVX2 __attribute__((target("avx2")))
