// Arbitrary MIDI input and learn tables: the first bytes give table entries (as a state
// would), the rest host MIDI events fed over blocks of varying length, with learning
// armed from the data now and then. Nothing may index out of range, and the core's
// MIDI-driven values must stay in range.

#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
VstIntPtr silentHost(AEffect*, int32_t, int32_t, VstIntPtr, void*, float)
{
    return 0;
}

/// The longest input (-max_len in midi_fuzz.flags): a learn table and about a hundred
/// events over a dozen blocks, three times the seeds.
constexpr size_t kMaxInputBytes = 512;

void require(bool condition)
{
    if (!condition) std::abort();
}

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more(size_t n) const { return size - at >= n; }
    uint8_t byte() { return more(1) ? data[at++] : 0; }
    int32_t word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(byte()) << (8 * i);
        return static_cast<int32_t>(w);
    }
    /// Mostly small values, sometimes any word.
    int32_t field()
    {
        const uint8_t b = byte();
        return b == 0xFF ? word() : static_cast<int32_t>(b) - 2;
    }
};

KvUniClient& client()
{
    static std::unique_ptr<KvUniClient> c = []
    {
        auto made = std::make_unique<KvUniClient>(silentHost, ptMakeLaneUnit);
        PtPatternEngine* engine = made->getPatternEngine();
        for (int p = 0; p < PtPatternEngine::patternCount && engine != nullptr; ++p)
            for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
                engine->rows[p][lane].findOrCreateZone((p + lane) % 32);
        return made;
    }();
    return *c;
}

void checkRanges(KvUniClient& c)
{
    require(c.midiQueue.pending() >= 0 && c.midiQueue.pending() <= KvMidiEventQueue::kLastIndex);
    require(c.triggerNote >= -1 && c.triggerNote <= 127);
    const float bend = c.systemInfo.pitchBend;
    require(bend >= -1.0f && bend <= 1.0f);
    for (const auto& v : c.systemInfo.controllerValues)
        require(v >= 0.0f && v <= 1.0f);
    if (PtPatternEngine* engine = c.getPatternEngine())
        require(engine->currentPattern >= 0 &&
                engine->currentPattern < PtPatternEngine::patternCount);
    c.midiAssignments.forEach(
        [](int32_t controller, const KvMidiAssignment& r)
        { require(KvMidiAssignmentTable::validController(controller) && r.isValid()); });
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The core reads the user's settings store: keep it away from ours.
    char folder[] = "/tmp/pt-midi-fuzz-XXXXXX";
    if (::mkdtemp(folder) != nullptr)
    {
        ::setenv("HOME", folder, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/.config").c_str(), 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A longer input mostly plays more of the same blocks, yet each of its runs costs more:
    // a corpus grown long would slow the whole run down. -1 keeps it out of the corpus.
    if (size > kMaxInputBytes) return -1;
    KvUniClient& c = client();
    Reader in{data, size};
    c.hostSync = (in.byte() & 1) != 0 ? 1.0f : 0.0f;
    c.PatternTrig = static_cast<int32_t>(in.byte() % 12) - 1;

    std::vector<KvMidiAssignmentEntry> table(in.byte() % 24);
    for (auto& e : table)
        e = {in.field(), {in.field(), in.field(), in.field(), in.field(), in.field()}};
    c.replaceMidiAssignments(table);

    // Made once: the run's time goes to the core, not to the allocator.
    static std::vector<VstMidiEvent> records;
    static const auto list = std::make_unique<VstEventBlock>(); // as large as the adapter's
    static std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    while (in.more(2))
    {
        const uint8_t command = in.byte();
        if (command == 0xF5)
        {
            c.armMidiLearn({in.field(), in.field(), in.field(), in.field(), in.field()});
            continue;
        }
        records.assign(command % 40, VstMidiEvent{});
        for (auto& e : records)
        {
            e.type = (in.byte() & 7) == 7 ? 6 : kVstMidiType;
            e.deltaFrames =
                static_cast<int32_t>(static_cast<uint32_t>(in.field()) * 16u); // wraps, any value
            for (int k = 0; k < 3; ++k)
                e.midiData[k] = in.byte();
        }
        list->numEvents = static_cast<int32_t>(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent*>(&records[i]);
        c.processEvents(list->list());
        c.processReplacing(nullptr, outputs, 1 + in.byte() * 2);
        checkRanges(c);
    }
    c.cancelMidiLearn();
    c.clearMidiAssignments();
    c.midiQueue.clear();
    return 0;
}
