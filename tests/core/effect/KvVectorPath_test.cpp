// The vector path: AVX2 where the processor has it, and tests can force either path.
// The units' own tests run both paths on the same input and compare them to the bit.

#include "core/effect/KvVectorPath.h"

#include "support/KvVectorPathScope.h"

#include <gtest/gtest.h>

TEST(VectorPath, WidestPathTheProcessorRunsAndForcedPathsComeBack)
{
    if (!kvHasAvx2())
        GTEST_SKIP() << "this processor lacks AVX2: only the SSE2 path can run here, so the "
                        "SSE2-against-AVX2 comparisons are skipped";
    EXPECT_EQ(kvVectorPath(), KvVectorPath::avx2);
    {
        KvVectorPathScope sse2(KvVectorPath::sse2);
        EXPECT_EQ(kvVectorPath(), KvVectorPath::sse2);
    }
    EXPECT_EQ(kvVectorPath(), KvVectorPath::avx2);
}
