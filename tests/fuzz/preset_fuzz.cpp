// Arbitrary files to the preset and effect-preset loaders and to the preset
// library's probe (names-only and data mode). Whatever the bytes, a load either
// hands the state a stream no longer than the file, or refuses it.

#include "core/base/KvHandOver.h"
#include "core/presets/KvPresetLibrary.h"
#include "core/presets/KvPresets.h"
#include "platform/KvMessages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void check(bool ok)
{
    if (!ok) std::abort();
}

// Reads what a state or zone reader would: bounded by the chunk, never past it.
class ReadingHost : public KvPresetHost
{
public:
    std::size_t fileWords = 0;

    bool applyPresetChunk(KvChunk& chunk, bool) override
    {
        check(chunk.dataWords() <= fileWords);
        if (!chunk.readHeader(true)) return false;
        while (!chunk.hasError())
            chunk.readUInt();
        return true;
    }
    bool writePresetState(KvChunk&) override { return false; }
    bool writeEffectZone(int, KvChunk&) override { return false; }
    bool applyEffectZone(int, KvChunk& chunk) override
    {
        for (std::size_t i = 0; i < KvPresets::zoneRecordWords; ++i)
            chunk.readUInt();
        return !chunk.hasError();
    }
    std::string effectName(int) override { return "Delay"; }
    std::string loadedProgramName() const override { return name; }
    void setLoadedProgramName(const std::string& n) override { name = n; }
    int loadedBank() const override { return bank; }
    void setLoadedBank(int b) override { bank = b; }
    int loadedProgram() const override { return program; }
    void setLoadedProgram(int p) override { program = p; }

private:
    std::string name;
    int bank = -1;
    int program = 0;
};

struct Fixture
{
    Fixture()
    {
        setMessagesQuiet(true);
        // Every input is written to a file: in memory where the system allows, since
        // a disk flushes each rewritten file and that cost more than the load itself.
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/pt_preset_fuzz_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern + "/";
        bank = root + "Bank/";
        ::mkdir(bank.c_str(), 0755);
        file = bank + "input.kvpt";
    }
    std::string root, bank, file;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fx;
    static ReadingHost host;
    static KvHandOver handOver;
    static KvPresetLibrary library("kvpt", 3, 554534);
    static KvPresets presets(host, library, handOver);

    FILE* f = std::fopen(fx.file.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    host.fileWords = size / 4;

    presets.loadPresetFile(fx.file, true);
    presets.loadEffectPreset(0, fx.file);
    for (bool namesOnly : {true, false})
    {
        KvPresetBank bank;
        KvPresetLibrary::scanBank(bank, fx.bank, "kvpt", 3, 554534, namesOnly);
        check(bank.entries.size() <= 1);
        for (const auto& e : bank.entries)
            check(e->words.size() <= size / 4);
    }
    return 0;
}
