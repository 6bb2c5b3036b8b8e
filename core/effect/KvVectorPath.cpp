#include "core/effect/KvVectorPath.h"

#include <atomic>

namespace
{
bool detect()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Decided when the module loads, so the audio thread never meets a first-use guard.
const bool hasAvx2 = detect();
std::atomic<KvVectorPath> path{hasAvx2 ? KvVectorPath::avx2 : KvVectorPath::sse2};
} // namespace

bool kvHasAvx2()
{
    return hasAvx2;
}

KvVectorPath kvVectorPath()
{
    return path.load(std::memory_order_relaxed);
}

KvVectorPath kvForceVectorPath(KvVectorPath wanted)
{
    if (wanted == KvVectorPath::avx2 && !hasAvx2) wanted = KvVectorPath::sse2;
    return path.exchange(wanted, std::memory_order_relaxed);
}
