#pragma once
// Runs a piece of a test on one vector path and restores the path the process had.

#include "core/effect/KvVectorPath.h"

class KvVectorPathScope
{
public:
    explicit KvVectorPathScope(KvVectorPath path) : saved(kvForceVectorPath(path)) {}
    ~KvVectorPathScope() { kvForceVectorPath(saved); }
    KvVectorPathScope(const KvVectorPathScope&) = delete;
    KvVectorPathScope& operator=(const KvVectorPathScope&) = delete;

private:
    KvVectorPath saved;
};

/// Runs f on the SSE2 path, then on the AVX2 path where the processor has it.
template <class F> void kvOnEachVectorPath(F&& f)
{
    for (KvVectorPath path : {KvVectorPath::sse2, KvVectorPath::avx2})
    {
        if (path == KvVectorPath::avx2 && !kvHasAvx2()) return;
        KvVectorPathScope scope(path);
        f(path);
    }
}
