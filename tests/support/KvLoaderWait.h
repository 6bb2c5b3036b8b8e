#pragma once
// Waits until the preset-loader worker has nothing left to do. The limit is there for
// liveness only: no result may depend on how long a load takes.

#include "core/base/KvHandOver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

inline ::testing::AssertionResult
kvLoaderIdle(const KvHandOver& handOver, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (handOver.programLoaderRunning.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (handOver.programLoaderRunning.load() == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the preset loader is still running after " << limit.count() << " s";
}
