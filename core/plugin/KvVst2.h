/*
 * Defines the plain records, opcode numbers and function pointer types through which host and
 * effect talk without sharing C++ classes. The host drives the effect through the pointers in
 * AEffect, and the effect answers back through an audioMasterCallback; in both directions the
 * opcode decides how index, value, ptr and opt are read. Larger data such as time, events, key
 * presses and pin descriptions travels as fixed-layout records behind ptr. Field order, field
 * width and opcode values are therefore a binary contract: changing one breaks the other side even
 * where both still compile.
 */
#pragma once
// Binary records and opcode numbers of the VST 2.4-style interface between the core and
// its adapter. Written from the record layouts we rely on; the static_asserts pin every
// offset a host-side reader depends on (x86-64, 8-byte pointers).

#include <algorithm>
#include <cstddef>
#include <cstdint>

using VstIntPtr = std::intptr_t;

// Declared ahead of its definition because the function pointer types below take an AEffect
// pointer and the record in turn stores such pointers.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index,
                                          VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index,
                                            VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    int32_t frames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t frames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);
using AEffectExtraProc = void (*)(AEffect* effect);

/// Four-character code, first character in the highest byte.
constexpr int32_t kvFourCC(char a, char b, char c, char d)
{
    // Each character passes through uint8_t first, so a negative char cannot spread sign bits over
    // the higher bytes. For 'V', 's', 't', 'P' the parts are 0x56000000, 0x730000, 0x7400 and
    // 0x50, which combine to 0x56737450.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = kvFourCC('V', 's', 't', 'P');     // 0x56737450
constexpr int32_t kDefaultUniqueId = kvFourCC('N', 'o', 'E', 'f'); // 0x4E6F4566
constexpr int32_t kIdentifyAnswer = kvFourCC('N', 'v', 'E', 'f');  // 0x4E764566
constexpr int32_t kCustomHostOpcode = 1234567;
constexpr int32_t kVstVersion = 2400;

/// Descriptor record handed to the host (192 bytes).
struct AEffect
{
    // Four padding bytes follow, because the dispatcher pointer has to start at a multiple of 8.
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // Ends at offset 60; the next field needs 8-byte alignment, so four more padding bytes bring
    // resvd1 to 64.
    int32_t flags;
    int64_t resvd1;
    int64_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record from offset 136 up to its fixed 192 bytes. A new field would have to take
    // its room from here, or the size assert fails.
    char future[56];
};

// A field that is moved, resized or inserted fails to compile here rather than making the host
// read the wrong bytes at run time.
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

/// Bits of AEffect::flags.
enum KvEffectFlag : int32_t
{
    effectFlagHasEditor = 1 << 0,
    effectFlagHasClip = 1 << 1,
    effectFlagHasVu = 1 << 2,
    effectFlagCanMono = 1 << 3,
    effectFlagCanReplace = 1 << 4,
    effectFlagProgramChunks = 1 << 5,
    // Bits 6 and 7 have no name here, so the values jump from 0x20 to 0x100.
    effectFlagIsSynth = 1 << 8,
    effectFlagNoTail = 1 << 9,
    effectFlagAsync = 1 << 10,
    effectFlagExternalBuffer = 1 << 11,
    effectFlagCanDoubleReplace = 1 << 12,
};

/// Opcodes the host sends to the effect's dispatcher.
enum KvEffectOpcode : int32_t
{
    // Every value is written out because the numbering has holes: 9, 20 and 21, for example, are
    // absent. Relying on automatic numbering would shift all later opcodes.
    effectOpOpen = 0,
    effectOpClose = 1,
    effectOpSetProgram = 2,
    effectOpGetProgram = 3,
    effectOpSetProgramName = 4,
    effectOpGetProgramName = 5,
    effectOpGetParamLabel = 6,
    effectOpGetParamDisplay = 7,
    effectOpGetParamName = 8,
    effectOpSetSampleRate = 10,
    effectOpSetBlockSize = 11,
    effectOpMainsChanged = 12,
    effectOpEditGetRect = 13,
    effectOpEditOpen = 14,
    effectOpEditClose = 15,
    effectOpEditDraw = 16,
    effectOpEditMouse = 17,
    effectOpEditKey = 18,
    effectOpEditIdle = 19,
    effectOpIdentify = 22,
    effectOpGetChunk = 23,
    effectOpSetChunk = 24,
    effectOpProcessEvents = 25,
    effectOpCanBeAutomated = 26,
    effectOpString2Parameter = 27,
    effectOpGetProgramNameIndexed = 29,
    effectOpGetInputProperties = 33,
    effectOpGetOutputProperties = 34,
    effectOpGetPlugCategory = 35,
    effectOpOfflineNotify = 38,
    effectOpOfflinePrepare = 39,
    effectOpOfflineRun = 40,
    effectOpProcessVariableIo = 41,
    effectOpSetSpeakerArrangement = 42,
    effectOpSetBypass = 44,
    effectOpGetEffectName = 45,
    effectOpGetVendorString = 47,
    effectOpGetProductString = 48,
    effectOpGetVendorVersion = 49,
    effectOpVendorSpecific = 50,
    effectOpCanDo = 51,
    effectOpGetTailSize = 52,
    effectOpGetParameterProperties = 56,
    effectOpGetVstVersion = 58,
    effectOpEditKeyDown = 59,
    effectOpEditKeyUp = 60,
    effectOpSetEditKnobMode = 61,
    effectOpGetMidiProgramName = 62,
    effectOpGetCurrentMidiProgram = 63,
    effectOpGetMidiProgramCategory = 64,
    effectOpHasMidiProgramsChanged = 65,
    effectOpGetMidiKeyName = 66,
    effectOpBeginSetProgram = 67,
    effectOpEndSetProgram = 68,
    effectOpGetSpeakerArrangement = 69,
    effectOpShellGetNextPlugin = 70,
    effectOpStartProcess = 71,
    effectOpStopProcess = 72,
    effectOpSetTotalSampleToProcess = 73,
    effectOpSetPanLaw = 74,
    effectOpBeginLoadBank = 75,
    effectOpBeginLoadProgram = 76,
    effectOpSetProcessPrecision = 77,
    effectOpGetNumMidiInputChannels = 78,
    effectOpGetNumMidiOutputChannels = 79,
};

/// Opcodes the effect sends to the host callback.
enum KvHostOpcode : int32_t
{
    // This number space is separate from KvEffectOpcode and overlaps it: 42 is hostOpUpdateDisplay
    // here but effectOpSetSpeakerArrangement there. Only the direction of the call tells them
    // apart, so a constant from one enum must not be used on the other path.
    hostOpAutomate = 0,
    hostOpVersion = 1,
    hostOpCurrentId = 2,
    hostOpIdle = 3,
    hostOpPinConnected = 4,
    hostOpWantMidi = 6,
    hostOpGetTime = 7,
    hostOpProcessEvents = 8,
    hostOpTempoAt = 10,
    hostOpGetNumAutomatableParameters = 11,
    hostOpGetParameterQuantization = 12,
    hostOpIoChanged = 13,
    hostOpNeedIdle = 14,
    hostOpSizeWindow = 15,
    hostOpGetSampleRate = 16,
    hostOpGetBlockSize = 17,
    hostOpGetInputLatency = 18,
    hostOpGetOutputLatency = 19,
    hostOpGetPreviousPlug = 20,
    hostOpGetNextPlug = 21,
    hostOpWillReplaceOrAccumulate = 22,
    hostOpGetCurrentProcessLevel = 23,
    hostOpGetAutomationState = 24,
    hostOpOfflineStart = 25,
    hostOpOfflineRead = 26,
    hostOpOfflineWrite = 27,
    hostOpOfflineGetCurrentPass = 28,
    hostOpOfflineGetCurrentMetaPass = 29,
    hostOpSetOutputSampleRate = 30,
    hostOpGetOutputSpeakerArrangement = 31,
    hostOpGetVendorString = 32,
    hostOpGetProductString = 33,
    hostOpGetVendorVersion = 34,
    hostOpVendorSpecific = 35,
    hostOpCanDo = 37,
    hostOpGetLanguage = 38,
    hostOpOpenWindow = 39,
    hostOpCloseWindow = 40,
    hostOpGetDirectory = 41,
    hostOpUpdateDisplay = 42,
    hostOpBeginEdit = 43,
    hostOpEndEdit = 44,
    hostOpOpenFileSelector = 45,
    hostOpCloseFileSelector = 46,
    hostOpGetChunkFile = 48,
    hostOpGetInputSpeakerArrangement = 49,
};

/// Host vendor and product strings are at most this long, terminator included.
constexpr int kHostStringBytes = 64;

/// Transport record the host answers to hostOpGetTime.
struct VstTimeInfo
{
    // Eight doubles fill offsets 0 to 63 and six 32-bit integers fill 64 to 87, so the record has
    // no padding and ends at exactly 88 bytes.
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Musical position in quarter notes. Like tempo, bar start and the cycle bounds, it means
    // something only when its valid bit is set in flags.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    // Must be tested before the optional fields above are used, since a host may leave out what it
    // cannot supply even when it was requested.
    int32_t flags;
};

static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

/// Bits of VstTimeInfo::flags, also used as the request mask of hostOpGetTime.
enum KvTimeInfoFlag : int32_t
{
    timeInfoChanged = 1 << 0,
    timeInfoPlaying = 1 << 1,
    timeInfoCycleActive = 1 << 2,
    timeInfoRecording = 1 << 3,
    timeInfoNanosValid = 1 << 8,
    timeInfoPpqPosValid = 1 << 9,
    timeInfoTempoValid = 1 << 10,
    timeInfoBarsValid = 1 << 11,
    timeInfoCyclePosValid = 1 << 12,
    timeInfoTimeSigValid = 1 << 13,
};

/// What the core asks for each block: position, tempo, bar start, cycle and transport.
constexpr int32_t kTimeInfoRequest = timeInfoPpqPosValid | timeInfoTempoValid | timeInfoBarsValid |
                                     timeInfoCyclePosValid | timeInfoPlaying;
// The terms are 0x200, 0x400, 0x800, 0x1000 and 0x2, which add up to 0x1E02. The time signature
// bit, 0x2000, is not part of the request.
static_assert(kTimeInfoRequest == 0x1E02);

/// Generic event header; MIDI events use VstMidiEvent.
struct VstEvent
{
    // Tells which record the pointer really refers to. It has to be checked before the event is
    // read as a VstMidiEvent, whose first four fields sit at the same offsets.
    int32_t type;
    int32_t byteSize;
    // Position of the event in sample frames, counted from the start of the current block.
    int32_t deltaFrames;
    int32_t flags;
    // Brings the generic record to 32 bytes, the same size as VstMidiEvent: 16 bytes of header
    // plus 16 of payload.
    char data[16];
};

// Value of the type field that marks an event as a VstMidiEvent.
constexpr int32_t kVstMidiType = 1;

struct VstMidiEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Raw MIDI message, status byte first. It starts at offset 24, after six 32-bit fields.
    uint8_t midiData[4];
    int8_t detune;
    int8_t noteOffVelocity;
    uint8_t reserved1;
    uint8_t reserved2;
};

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, type) == 0);
static_assert(offsetof(VstMidiEvent, byteSize) == 4);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);

/// Event list passed to processEvents. The adapter allocates room for more than the two
/// pointers declared here and sets numEvents; readers must never go past numEvents.
struct VstEvents
{
    // Four padding bytes follow before the pointer-sized reserved field, which places the first
    // event pointer at offset 16.
    int32_t numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

/// The event list as it is really allocated: the same header, room for 256 events and
/// a spare slot (the adapter's block). VstEvents declares two pointers only, so readers
/// index through this type and never past kVstEventBlockSlots, whatever numEvents says.
constexpr int32_t kVstEventBlockSlots = 257;

struct VstEventBlock
{
    int32_t numEvents;
    VstIntPtr reserved;
    // With its 16-byte header the whole block takes 16 + 257 * 8 = 2072 bytes.
    VstEvent* events[kVstEventBlockSlots];

    // Presents the block under the type that processEvents takes. This works only while header and
    // pointer array line up in both types, which the asserts below the struct enforce.
    VstEvents* list() { return reinterpret_cast<VstEvents*>(this); }
    static const VstEventBlock& of(const VstEvents& list)
    {
        // The inverse view of list(). No memory is copied or checked, so the list must be backed
        // by a full block; the count limit in count() assumes 257 slots are really there.
        return *reinterpret_cast<const VstEventBlock*>(&list);
    }
    // Bounds the stored number to the slots that exist, so it can serve directly as a loop limit:
    // -5 gives 0, 10 gives 10 and 300 gives 257.
    int32_t count() const { return numEvents < 0 ? 0 : std::min(numEvents, kVstEventBlockSlots); }
};

static_assert(offsetof(VstEventBlock, numEvents) == offsetof(VstEvents, numEvents));
static_assert(offsetof(VstEventBlock, reserved) == offsetof(VstEvents, reserved));
static_assert(offsetof(VstEventBlock, events) == offsetof(VstEvents, events));

/// Editor rectangle.
struct ERect
{
    // Edges in pixels, so the width is right minus left and the height is bottom minus top. The
    // 16-bit fields limit each edge to 32767.
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

static_assert(sizeof(ERect) == 8);

/// Key record of the editor's key handlers.
struct VstKeyCode
{
    int32_t character;
    // Takes the numbers of KvKeyCodes::VirtualKey, while the next byte takes a combination of the
    // KvKeyCodes::Modifier bits. Shift with control, for example, is 1 + 8 = 9.
    uint8_t virt;
    uint8_t modifier;
};

static_assert(offsetof(VstKeyCode, virt) == 4);
static_assert(offsetof(VstKeyCode, modifier) == 5);

/// One speaker of a speaker arrangement (112 bytes).
struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    // Four floats, the name and the type take 84 bytes; these 28 complete the 112 that make up the
    // stride between speakers in an arrangement.
    char future[28];
};

static_assert(sizeof(VstSpeakerProperties) == 112);

/// Speaker arrangement: an 8-byte header followed by numChannels speakers. Allocated by
/// AudioEffectX::allocateArrangement with exactly the room its channel count needs.
struct VstSpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    // First element of a tail that is longer in memory when there are more channels. An
    // arrangement of n speakers needs 8 + 112 * n bytes, so two need 232. Copying the struct by
    // value or using sizeof covers just one speaker.
    VstSpeakerProperties speakers[1];
};

static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);

constexpr int32_t kSpeakerArrangementEmpty = -1;

/// Parameter description answered to effectOpGetParameterProperties.
struct VstParameterProperties
{
    // Three floats end at offset 12 and the label at 76; five integers and the short label then
    // reach 104, where the 16-bit fields start. Every field falls on its natural alignment, so no
    // padding is involved.
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, reserved) == 110);
static_assert(sizeof(VstParameterProperties) == 152);

// Bit of VstParameterProperties::flags that marks an on/off parameter.
constexpr int32_t kParameterIsSwitch = 1 << 0;

/// Input or output pin description.
struct VstPinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    // Pads the 80 bytes of fields above to the fixed record size of 128.
    char future[48];
};

static_assert(sizeof(VstPinProperties) == 128);

/// Records the dispatcher passes through without reading (declared for the signatures).
struct VstVariableIo;
// These types stay incomplete, so code can pass pointers to them but cannot read a field, take
// sizeof or create one.
struct VstAudioFile;
struct VstOfflineTask;
struct VstFileSelect;
struct MidiProgramName;
struct MidiProgramCategory;
struct MidiKeyName;
struct VstPatchChunkInfo;
