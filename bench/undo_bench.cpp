// The undo history's costs: a whole-state command made and pushed (it writes and
// compresses the state, as a preset step does) for the default and a full state (12
// patterns x 14 lanes x 32 zones; goals as for the state: 5 ms and 200 ms), the
// history's resident memory after 10,000 such pushes of a full state (it must stay
// near its memory limit), and one undo of a whole-row backup.

#include "core/edit/KvUndoStep.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/KvZoneCommands.h"
#include "effects/PtEffectFactory.h"
#include "support/KvPluginStateTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
VstIntPtr silentHost(AEffect*, int32_t, int32_t, VstIntPtr, void*, float)
{
    return 0;
}

std::unique_ptr<KvUniClient> makeCore(bool full)
{
    static const bool isolated = []
    {
        char folder[] = "/tmp/pt-undo-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return false;
        ::setenv("HOME", folder, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/.config").c_str(), 1);
        return true;
    }();
    (void)isolated;
    auto core = std::make_unique<KvUniClient>(silentHost, ptMakeLaneUnit);
    if (full)
    {
        kvstate::fillPatterns(*core->patternEngine, 32);
        kvstate::fillSettings(*core);
    }
    return core;
}

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Argument: full state.
void wholeStatePush(benchmark::State& state)
{
    auto core = makeCore(state.range(0) != 0);
    for (auto _ : state)
        core->undoStack.push(new KvCommandRememberChunk(*core));
    state.counters["bytes/command"] = double(core->undoStack.top()->memorySize());
}

// 10,000 whole-state pushes of a full state; the commands hold the words the first
// capture wrote (a capture takes tens of ms), so only the history's keeping is measured.
void wholeStateHistoryMemory(benchmark::State& state)
{
    auto core = makeCore(true);
    std::vector<uint32_t> words = kvstate::writeWords(*core, false, true);
    for (auto _ : state)
    {
        const double before = residentMiB();
        for (int i = 0; i < 10000; ++i)
            core->undoStack.push(new KvCommandRememberChunk(*core, words, i % 128));
        state.counters["resident MiB growth"] = residentMiB() - before;
        state.counters["history MiB"] = double(core->undoStack.memoryInUse()) / (1024.0 * 1024.0);
        state.counters["limit MiB"] = double(core->undoStack.memoryLimit()) / (1024.0 * 1024.0);
        state.counters["commands kept"] = double(core->undoStack.count());
        state.counters["state KiB"] = double(words.size() * 4) / 1024.0;
    }
}

// One undo (and its redo) of a backup of a row with 32 zones.
void rowBackupUndo(benchmark::State& state)
{
    auto core = makeCore(true);
    PtEffectRow& row = core->patternEngine->rows[0][3];
    core->undoStack.push(new KvCommandZoneContainerBackup(*core->editContext, row));
    row.clearRowZones(true);
    for (auto _ : state)
    {
        core->undoStack.undo(core.get());
        core->undoStack.redo(core.get());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
} // namespace

BENCHMARK(wholeStatePush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeStateHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(rowBackupUndo)->Unit(benchmark::kMicrosecond);
