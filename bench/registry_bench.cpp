// Settings reads at editor construction (14 lane colours) must not re-read and
// re-parse the file each time; a write is a locked read-modify-replace.

#include "platform/KvRegistry.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// A private config folder holding a settings file of typical size.
class BenchStore
{
public:
    BenchStore()
    {
        std::string pattern = "/tmp/pt-bench-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) root = buf.data();
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        for (int i = 0; i < 14; ++i)
            writeRegistryInt("col" + std::to_string(i), i);
        for (int i = 0; i < 100; ++i)
            writeRegistryString("recent" + std::to_string(i), "/home/user/Documents/preset.kvpt");
    }
    ~BenchStore()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

void BM_ReadFourteenColours(benchmark::State& state)
{
    BenchStore store;
    for (auto _ : state)
    {
        int sum = 0;
        for (int i = 0; i < 14; ++i)
            sum += getRegistryInt("col" + std::to_string(i));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadFourteenColours)->Unit(benchmark::kMicrosecond);

void BM_WriteOneValue(benchmark::State& state)
{
    BenchStore store;
    int i = 0;
    for (auto _ : state)
        writeRegistryInt("col3", i++);
}
BENCHMARK(BM_WriteOneValue)->Unit(benchmark::kMicrosecond);
} // namespace
