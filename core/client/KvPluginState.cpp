// Writing and loading the whole plug-in state.
#include "core/client/KvPluginState.h"

#include "core/base/KvBaseLibrary.h"
#include "core/chunk/KvChunk.h"
#include "core/effect/KvResetRegion.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "platform/KvMessages.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// Stored automation value i belongs to host parameter 4 + i, so the 119 values of a current stream
// reach parameters 4 to 122. Parameters 1 to 3 (mix, swing, pattern) are taken from other sections
// of the stream.
constexpr int kFirstLaneParameter = 4;
// Upper bound on the one-millisecond waits in fadeToDry: after 30 of them the load goes on even if
// the ramp has not finished.
constexpr int kFadeWaits = 30;
constexpr int kWriteAttempts = 3;

// Number of automation words stored by each payload version: 0 up to version 21, then 103, 117 and
// finally 119. parse has already refused versions above 24, so the count cannot exceed the
// automation array it is used to fill.
int32_t automationValuesOf(int32_t version)
{
    if (version < KvPluginState::kAutomationVersion) return 0;
    if (version == 22) return 103;
    if (version == 23) return 117;
    return KvStateSettings::kAutomationValues;
}

/// -1 stands for "no automation seen"; anything else stored is a value 0..1.
float checkedAutomation(float v)
{
    // The finite test is needed besides the range test: a NaN compares false with everything and
    // would come out of std::min unchanged. So -0.3 and NaN both give -1, while 1.7 gives 1.
    if (!std::isfinite(v) || v < 0.0f) return -1.0f;
    return std::min(v, 1.0f);
}
} // namespace

// --- Writing --------------------------------------------------------------------------

void KvPluginState::writeState(KvChunk& chunk, bool withSettings, bool compressed)
{
    // Both passes must see the same data: writers of the state hold this mutex.
    std::lock_guard<std::recursive_mutex> lock(client.handOver.stateWriterMutex);
    chunk.tempo = float(client.systemInfo.tempo);
    chunk.sampleRate = float(client.systemInfo.sampleRate);
    // Each attempt counts again instead of reusing the earlier size, because a storing pass that
    // failed shows that the amount of data has moved since it was counted.
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt)
    {
        // The counting pass runs the same body code as the storing pass and leaves in the cursor
        // the number of words to allocate. A section must therefore advance the cursor equally in
        // both modes.
        chunk.cursor = 0;
        chunk.countOnly = true;
        writeStateBody(chunk, withSettings, compressed);
        const uint32_t counted = chunk.cursor;
        chunk.allocateWords(counted);
        chunk.countOnly = false;
        chunk.cursor = counted; // the header writer stores it as the total
        writeStateBody(chunk, withSettings, compressed);
        if (!chunk.hasError()) return;
    }
    // Something kept changing under us (the audio thread learning a controller): hand
    // out no state rather than a torn one.
    chunk.allocateWords(0);
    // With the cursor at 0, getChunk reports a length of 0 bytes to the host.
    chunk.cursor = 0;
}

// Runs once per pass, and the order of the writes is the format: parse reads the sections back in
// the same order without any tags between them. A new or moved word needs a new payload version
// and a matching branch in parse.
void KvPluginState::writeStateBody(KvChunk& chunk, bool withSettings, bool compressed)
{
    chunk.writeHeader(0, compressed);
    // Compression starts from here, behind the chunk header, which parse has to read before it can
    // tell whether to inflate.
    const uint32_t bodyStart = chunk.cursor;
    chunk.writeInt(kHeaderLength);
    chunk.writeInt(uint32_t(kPayloadVersion));
    chunk.writeInt(0);
    chunk.writeInt(kPayloadMagic);
    if (PtPatternEngine* engine = client.patternEngine) engine->writeEngineState(chunk);
    client.editContext->writeSelection(chunk);
    chunk.writeInt(uint32_t(client.mixer.law.load()));
    chunk.writeFloat(client.mixer.mix);
    const PtPatternEngine* engine = client.patternEngine;
    chunk.writeFloat(engine ? engine->swing.load() : 0.0f);
    chunk.writeFloat(client.hostSync);
    chunk.writeFloat(client.reservedValue);
    chunk.writeString(client.programName);
    if (withSettings)
        writeSettings(chunk);
    else
        chunk.writeInt(0);
    writeMidiTable(chunk);

    // A counting pass has stored no words that could be compressed. The size of the last
    // successful compression is kept on the client and passed to the next call; a failed one
    // leaves it as it was.
    if (compressed && !chunk.countOnly)
    {
        std::size_t z = 0;
        if (chunk.compressBody(bodyStart, client.lastCompressedSize.load(), &z))
            client.lastCompressedSize = uint32_t(z + 4);
    }
}

// The block is 143 words: the flag, 8 integers, the zone value, 14 lane colours and 119 automation
// values. parseSettings reads the same order, but the flag itself is consumed by parse.
void KvPluginState::writeSettings(KvChunk& chunk) const
{
    chunk.writeInt(1);
    for (int32_t v : {int32_t(client.getProgram()), int32_t(client.reservedSetting),
                      int32_t(client.LinkLoopbar), int32_t(client.Midiperzone),
                      int32_t(client.CCRecallLock), int32_t(client.PatternTrig),
                      int32_t(client.Random), int32_t(client.prioritizeAutomation)})
        chunk.write(v);
    chunk.writeFloat(client.applyToAllZones);
    for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
    {
        // A negative index is stored as 0, the first palette entry, instead of wrapping to a huge
        // unsigned word.
        const int index = PtGuiHelper::paletteIndexOf(client.editContext->laneColour(lane));
        chunk.writeInt(uint32_t(std::max(index, 0)));
    }
    // Parameters without automation go out as -1, which checkedAutomation preserves on the way
    // back.
    for (int i = 0; i < KvStateSettings::kAutomationValues; ++i)
        chunk.writeFloat(client.lastAutomationValues[kFirstLaneParameter + i]);
}

// --- Parsing --------------------------------------------------------------------------

bool KvPluginState::parse(KvChunk& chunk, bool applySettings, bool quiet, KvStateImage& image)
{
    if (chunk.sourceKind != kKvSourceMemory) return false;
    if (!chunk.readHeader(quiet)) return false;
    // A stream that claims more words than it holds is cut short.
    if (chunk.totalWords > chunk.dataWords() || chunk.totalWords < kKvChunkHeaderWords + 4)
        return false;
    // Inflation comes after the length check, so it is tried only when the words the header claims
    // are present. A plain stream goes straight on.
    if (chunk.magic == kKvMagicCompressed && !chunk.inflateBody()) return false;
    // Two versions are checked: this one belongs to the chunk format, the one further down to the
    // payload. Either can be too new on its own.
    if (chunk.version > uint32_t(formatVersion()))
    {
        if (!quiet)
            showMessageFormatted("preset was written with a newer version of %s", productName());
        return false;
    }
    chunk.readInt(); // header length
    const int32_t version = chunk.readInt();
    chunk.readInt(); // reserved
    const uint32_t magic = chunk.readUInt();
    // Read errors are tested before the version or magic is relied on. Payloads older than 17 are
    // refused without a message, even when quiet is false.
    if (chunk.hasError() || version < kOldestVersion) return false;
    if (version > kPayloadVersion)
    {
        if (!quiet)
            showMessageFormatted("preset was written with a newer version of %s", productName());
        return false;
    }
    if (magic != kPayloadMagic)
    {
        if (!quiet) showMessage("Wrong Preset Format!");
        return false;
    }

    PtPatternEngine* engine = client.patternEngine;
    // Checking the engine section moves the cursor past it. The start is kept so that apply and
    // readHostValues can go back and read the section a second time.
    image.engineStart = chunk.cursor;
    if (engine == nullptr || !engine->checkEngineState(chunk)) return false;
    if (!PtGuiHelper::parseSelection(chunk, image.selection)) return false;
    // These values are taken as stored. An odd law, mix or swing does not refuse the stream; apply
    // decides whether to skip or limit it.
    image.law = chunk.readInt();
    image.dryWet = chunk.readFloat();
    image.swing = chunk.readFloat();
    image.sync = chunk.readFloat();
    image.reserved = chunk.readFloat();
    chunk.readString(image.programName);
    // One test covers the six reads above, so none of them needs a check of its own.
    if (chunk.hasError()) return false;
    // Versions 17 and 18 end here. The image then has neither settings nor a MIDI table, and apply
    // leaves the client's own in place.
    if (version < kSettingsVersion) return true;

    const int32_t flag = chunk.readInt();
    if (flag != 0)
    {
        image.hasSettings = true;
        if (!parseSettings(chunk, version, image.settings)) return false;
    }
    // Version 21 has 115 more words at this point, whether or not the settings block is present.
    // They are read and dropped so that the MIDI table starts at the right word.
    if (version == kSkipVersion)
        for (int i = 0; i < kSkippedWords; ++i)
            chunk.readInt();
    // The stream's own lock counts when it brings settings, otherwise the client's current one. A
    // lock of 1 with applySettings false skips the table, so hasMidiTable stays false and the
    // present assignments survive. With applySettings true the lock has no effect.
    const int32_t lock =
        image.hasSettings ? image.settings.CCRecallLock : client.CCRecallLock.load();
    if (lock == 0 || applySettings)
        if (!parseMidiTable(chunk, image)) return false;
    return !chunk.hasError();
}

// Fills the struct without touching the client. Fields a version lacks keep their defaults, and
// the has flags tell applySettings to leave the client's values alone: colours begin with version
// 20, prioritizeAutomation and the automation values with 22.
bool KvPluginState::parseSettings(KvChunk& chunk, int32_t version, KvStateSettings& out)
{
    out.curProgram = chunk.readInt();
    out.reservedSetting = chunk.readInt();
    out.LinkLoopbar = chunk.readInt();
    out.Midiperzone = chunk.readInt();
    out.CCRecallLock = chunk.readInt();
    // Out-of-range choices are pulled to the nearest limit instead of refusing the stream: a
    // stored 9 becomes 6, a stored -2 becomes 0.
    out.PatternTrig = std::clamp(chunk.readInt(), 0, 6);
    out.Random = std::clamp(chunk.readInt(), 0, 2);
    out.hasPrioritize = version >= kAutomationVersion;
    if (out.hasPrioritize) out.prioritizeAutomation = chunk.readInt();
    out.applyToAllZones = chunk.readFloat();
    if (!std::isfinite(out.applyToAllZones)) out.applyToAllZones = 1.0f;
    out.hasColours = version >= kColoursVersion;
    if (out.hasColours)
        for (int32_t& index : out.colourIndex)
        {
            // Reading the word as unsigned lets one comparison catch both ends: a stored -1
            // becomes 4294967295, lies beyond the palette and turns into 0. applySettings relies
            // on this range when it looks up the colour.
            const uint32_t stored = chunk.readUInt();
            index = stored < uint32_t(kPaletteSize) ? int32_t(stored) : 0;
        }
    out.automationCount = automationValuesOf(version);
    for (int i = 0; i < out.automationCount; ++i)
        out.automation[i] = checkedAutomation(chunk.readFloat());
    // -1 is accepted as a program number; anything else outside the program range falls back to 0.
    if (out.curProgram < -1 || out.curProgram >= KvUniClient::kNumPrograms) out.curProgram = 0;
    return !chunk.hasError();
}

// --- Applying -------------------------------------------------------------------------

bool KvPluginState::applyPresetChunk(KvChunk& chunk, bool applySettings, bool quiet,
                                     bool notifyHost)
{
    {
        // The mutex keeps other writers from changing the engine between the checks
        // and the apply; the audio thread is held out only for the apply itself.
        std::lock_guard<std::recursive_mutex> lock(client.handOver.stateWriterMutex);
        KvStateImage image;
        image.applySettings = applySettings;
        // A refused stream leaves before the fade, so a bad preset causes no gap in the sound.
        if (!parse(chunk, applySettings, quiet, image)) return false;
        // The fade has to come before the write guard: blocks must still run to count the ramp
        // down, and the guard holds the audio thread out.
        fadeToDry();
        KvStateWriteGuard guard(client.handOver);
        apply(chunk, image);
    }
    // Runs after the inner block has released the guard and the mutex taken here, so the host is
    // notified without this call holding up audio or other writers.
    if (notifyHost) client.updateDisplay();
    return true;
}

// Starts the ramp to the dry signal and polls until it has run out. The wait is bounded, so a host
// that has stopped calling for blocks cannot hang a load.
void KvPluginState::fadeToDry()
{
    KvDryWetMixer& mixer = client.mixer;
    if (mixer.holdDry != 1.0f) mixer.setHoldDry(true);
    // While suspended or not processing no block runs the ramp, and none is heard.
    if (client.audioActive == 0 || client.processingRunning == 0) return;
    for (int i = 0; i < kFadeWaits && mixer.rampRemaining != 0; ++i)
        waitMilliseconds(1.0);
}

// Needs an image from a successful parse, which also proves that patternEngine is not null, and a
// caller that holds both the writer mutex and the write guard.
void KvPluginState::apply(KvChunk& chunk, const KvStateImage& image)
{
    PtPatternEngine& engine = *client.patternEngine;
    client.engine->stopAllLanes();
    if (client.mixer.holdDry != 0.0f) client.mixer.setHoldDry(false);

    // parse left the cursor behind the last section it read; the engine section is read again from
    // its start.
    chunk.cursor = image.engineStart;
    // Words in memory were checked by parse and cannot have changed since; a file is
    // read again through scratch, as it may have.
    if (chunk.sourceKind == kKvSourceFile)
        engine.readEngineState(chunk);
    else
        engine.applyCheckedEngineState(chunk);
    client.presetPath = chunk.path;
    client.editContext->applySelectionSection(image.selection);

    if (image.applySettings)
    {
        // Any positive value switches host sync on, so 0.5 becomes 1. NaN fails the comparison and
        // gives 0.
        client.hostSync = image.sync > 0.0f ? 1.0f : 0.0f;
        client.reservedValue = image.reserved;
    }
    // A mix outside 0..1, or NaN, is skipped and the current mix stays. Swing below is treated
    // differently: it is limited to 0..1, and a non-finite one becomes 0.
    if (image.dryWet >= 0.0f && image.dryWet <= 1.0f) client.setParameter(1, image.dryWet);
    if (image.law >= 0 && image.law < KvDryWetMixer::kLawCount) client.mixer.setMode(image.law);
    const float swing = std::isfinite(image.swing) ? std::clamp(image.swing, 0.0f, 1.0f) : 0.0f;
    engine.swing = swing;
    // Swing is held twice, in the engine and in the parameter table, and both must be set
    // together. Parameter 2 is its host index.
    client.parameterValues[2] = swing;
    client.programName = image.programName;
    if (image.hasSettings) applySettings(image.settings);
    if (image.hasMidiTable) applyMidiTable(image);

    applyResetRegions(client.resetRegionList);
    client.requestEditorRedraw();
    // A host state carries what the host set last: the lanes play it and the host reads
    // it back. A preset carries none and shows its own default sets.
    const bool recorded = image.hasSettings && image.settings.automationCount > 0;
    if (recorded) client.playRecordedAutomation();
    // Comes after the engine, settings and automation are in place, because it mirrors the result
    // into the parameter values.
    client.mirrorParameterValues(recorded);
    client.loadedByProgramChange = 0;
    client.stateLoadCounter += 1;
}

void KvPluginState::applySettings(const KvStateSettings& s)
{
    client.storeProgram(s.curProgram);
    client.reservedSetting = s.reservedSetting;
    client.LinkLoopbar = s.LinkLoopbar;
    client.Midiperzone = s.Midiperzone;
    client.CCRecallLock = s.CCRecallLock;
    client.PatternTrig = s.PatternTrig;
    client.Random = s.Random;
    // Streams before version 22 do not carry this word. Without the test the struct's default 0
    // would overwrite the client's choice.
    if (s.hasPrioritize) client.prioritizeAutomation = s.prioritizeAutomation;
    client.applyToAllZones = s.applyToAllZones;
    if (s.hasColours)
        for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
            client.editContext->setLaneColour(lane,
                                              *PtGuiHelper::paletteColour(s.colourIndex[lane]));
    // A shorter block replaces only what it holds: the 103 values of version 22 set parameters 4
    // to 106 and leave 107 to 122 as they were.
    for (int i = 0; i < s.automationCount; ++i)
        client.lastAutomationValues[kFirstLaneParameter + i] = s.automation[i];
}

// Works out what a load would show the host, using the same checks and limits as apply, so a
// changed rule there has to change here too. The values are written only after every check has
// passed; on false the caller's array is untouched.
bool KvPluginState::readHostValues(KvChunk& chunk, float (&values)[KvUniClient::kNumParams])
{
    std::lock_guard<std::recursive_mutex> lock(client.handOver.stateWriterMutex);
    PtPatternEngine* engine = client.patternEngine;
    KvStateImage image;
    // Parsed with applySettings true, as setChunk does, but quietly, so a refused stream shows no
    // message.
    if (engine == nullptr || !parse(chunk, true, true, image)) return false;
    chunk.cursor = image.engineStart;
    PtEngineOverview lanes;
    if (!engine->readOverview(chunk, lanes)) return false;
    if (image.dryWet >= 0.0f && image.dryWet <= 1.0f) values[1] = image.dryWet;
    values[2] = std::isfinite(image.swing) ? std::clamp(image.swing, 0.0f, 1.0f) : 0.0f;
    values[3] = PtPatternEngine::patternHostValue(lanes.currentPattern);
    const bool recorded = image.hasSettings && image.settings.automationCount > 0;
    for (int32_t index = kFirstLaneParameter; index < KvUniClient::kNumParams; ++index)
    {
        // Values the state does not reach keep the ones the load would leave.
        const int32_t i = index - kFirstLaneParameter;
        // -1 means no automation. Example: version 22 holds 103 values, so parameter 110 has i =
        // 106 and takes the client's last value, which such a load would not overwrite.
        float automation = -1.0f;
        if (recorded)
            automation = i < image.settings.automationCount
                             ? image.settings.automation[i]
                             : client.lastAutomationValues[index].load();
        values[index] = client.laneHostValue(index, lanes, automation, values[index]);
    }
    return true;
}

// --- The core's entry points ------------------------------------------------------------

void KvUniClient::writeState(KvChunk& chunk, bool withSettings, bool compressed)
{
    KvPluginState(*this).writeState(chunk, withSettings, compressed);
}

bool KvUniClient::applyPresetChunk(KvChunk& chunk, bool applySettings, bool quiet, bool notifyHost)
{
    return KvPluginState(*this).applyPresetChunk(chunk, applySettings, quiet, notifyHost);
}

bool KvUniClient::hostValuesOfState(const void* data, int32_t byteSize, float (&values)[kNumParams])
{
    if (data == nullptr || byteSize <= 0) return false;
    // Read only: inflating works on a buffer of the chunk's own.
    KvChunk chunk;
    chunk.attachForeign(const_cast<void*>(data), std::size_t(byteSize));
    try
    {
        return KvPluginState(*this).readHostValues(chunk, values);
    }
    catch (...)
    {
        // An exception, for instance from a failed allocation, is reported like a refused stream.
        return false;
    }
}

// Hands the host a pointer into stateChunk, which stays the client's property. The next call
// rewrites that chunk, so the pointer is good only until then.
int32_t KvUniClient::getChunk(void** data, bool isPreset)
{
    (void)isPreset;
    if (data == nullptr) return 0;
    // writeState locks the same mutex again, which works because it is recursive. The outer lock
    // also covers reading the pointer and the length after the write.
    std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
    writeState(stateChunk, true, true);
    *data = const_cast<uint8_t*>(stateChunk.bytes());
    if (*data == nullptr) return 0;
    // The cursor counts 4-byte words: 300 words are 1200 bytes. The product is taken in 64 bits,
    // since 2^30 words would wrap to 0 in 32, and is then capped to fit the return type.
    return int32_t(std::min<uint64_t>(uint64_t(stateChunk.cursor) * 4, INT32_MAX));
}

int32_t KvUniClient::setChunk(void* data, int32_t byteSize, bool isPreset)
{
    (void)isPreset;
    if (data == nullptr || byteSize <= 0) return 0;
    KvChunk chunk;
    chunk.attachForeign(data, std::size_t(byteSize));
    try
    {
        // Settings are applied and messages are allowed here, unlike in hostValuesOfState.
        // Exceptions end in the handler below and do not reach the host.
        return applyPresetChunk(chunk, true, false) ? 1 : 0;
    }
    catch (...)
    {
        return 0;
    }
}
