// Scanning a preset library: 50 banks of 100 presets (5,000 files), names-only
// as the plug-in runs it, plus the natural sort of one bank's names.

#include "core/presets/KvPresetLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Builds the preset files on disk in its constructor and deletes them in its destructor, so the
// folder lives exactly as long as the object.
struct LibraryTree
{
    LibraryTree()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pt_library_bench_XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern holds the real folder name only after
        // this call.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern + "/";
        const std::uint32_t header[5] = {12, 24, 0x42F00000, 0x472C4400, 26453980};
        for (int b = 0; b < 50; ++b)
        {
            std::string bank = root + "Bank " + std::to_string(b) + "/";
            std::filesystem::create_directories(bank);
            for (int p = 0; p < 100; ++p)
            {
                std::ofstream out(bank + "Preset " + std::to_string(p) + ".kvpt", std::ios::binary);
                out.write(reinterpret_cast<const char*>(header), sizeof header);
                // Each file is 48 bytes: 5 header words of 4 bytes, then 28 zero bytes.
                out.write(std::string(28, '\0').data(), 28);
            }
        }
    }
    ~LibraryTree()
    {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

const LibraryTree& tree()
{
    // Built on the first call and kept until exit, so repeated runs of the benchmark share one
    // tree.
    static LibraryTree t;
    return t;
}

void BM_ScanLibrary5000(benchmark::State& state)
{
    const auto& t = tree();
    KvPresetLibrary library("kvpt", 3, 554534);
    library.namesOnly = true;
    library.sortCallback = [](std::vector<KvDirHelper>& r)
    { std::sort(r.begin(), r.end(), specialLastRecordLess); };
    for (auto _ : state)
    {
        library.scanLibrary(t.root, true);
        benchmark::DoNotOptimize(library.bankCount());
    }
    // Indexes start at 0, so 49 is the last bank.
    if (library.bankCount() != 50 || library.entryCount(49) != 100) state.SkipWithError("scan");
}
BENCHMARK(BM_ScanLibrary5000)->Unit(benchmark::kMillisecond);

void BM_NaturalSort128(benchmark::State& state)
{
    std::vector<std::string> names;
    // Scatters the numbers without repeats: i = 1 gives "Kick 919 v1", i = 2 gives "kick_838 v2".
    for (int i = 0; i < 128; ++i)
        names.push_back((i % 2 ? "Kick " : "kick_") + std::to_string((i * 7919) % 1000) + " v" +
                        std::to_string(i % 13));
    for (auto _ : state)
    {
        // Sorting works in place, so each pass needs a fresh unsorted copy; the copying is timed
        // too.
        auto copy = names;
        std::sort(copy.begin(), copy.end(),
                  [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_NaturalSort128)->Unit(benchmark::kMicrosecond);
} // namespace
