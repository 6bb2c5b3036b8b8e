/*
 * Drives a plug-in effect from both sides of its host boundary. Calls from the host go through the
 * C record's dispatcher pointer by opcode number, and calls to the host go to a recording fake or,
 * with a null callback, to nowhere. Two spies, an effect and an editor, note what reaches them;
 * they can share one event list, which makes the order of closing and deletion visible. The
 * remaining tests cover the text conversions and their buffer limits, and the allocation and
 * copying of speaker arrangements.
 */
#include "core/plugin/KvPluginBase.h"
#include "support/KvFakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Editor that records what the dispatcher handed it.
class SpyEditor : public AEffEditor
{
public:
    // The list is optional and borrowed. It must outlive the editor, whose destructor still writes
    // to it.
    explicit SpyEditor(std::vector<std::string>* events = nullptr) : events(events) {}
    ~SpyEditor() override
    {
        if (events) events->push_back("editor deleted");
    }
    AudioEffect* getEffect() override { return nullptr; }
    // Hands out the address of the editor's own rectangle, so the pointer is good only while the
    // editor lives.
    bool getRect(ERect** out) override
    {
        *out = &rect;
        return true;
    }
    bool open(void*) override
    {
        opened = true;
        return true;
    }
    void close() override
    {
        opened = false;
        if (events) events->push_back("editor closed");
    }
    bool isOpen() override { return opened; }
    void idle() override { ++idles; }
    // Keeps the key for inspection and reports it as used. onKeyUp is left to the base class,
    // which lets a test tell the two paths apart.
    bool onKeyDown(VstKeyCode& key) override
    {
        lastKey = key;
        return true;
    }

    ERect rect{1, 2, 300, 400};
    bool opened = false;
    int idles = 0;
    VstKeyCode lastKey{};
    std::vector<std::string>* events;
};

// Has 4 programs and 6 parameters, which the range and record tests rely on. Its resume, suspend
// and close only log and do not call the base versions, so a test of the base behaviour needs
// another class.
class SpyEffect : public KvPluginBase
{
public:
    explicit SpyEffect(audioMasterCallback cb, std::vector<std::string>* events = nullptr)
        : KvPluginBase(cb, 4, 6), events(events)
    {
    }
    // Runs before the base class destructor, so this entry comes ahead of those from the editor,
    // which the base deletes.
    ~SpyEffect() override
    {
        if (events) events->push_back("destructor");
    }
    void processReplacing(float**, float**, int32_t) override {}
    void resume() override { log("resume"); }
    void suspend() override { log("suspend"); }
    void close() override { log("close"); }
    int32_t setChunk(void*, int32_t byteSize, bool isPreset) override
    {
        // The sign carries the preset flag: 8 bytes as a preset are noted as -8. The data itself
        // is not read.
        chunkSizes.push_back(isPreset ? -byteSize : byteSize);
        return 1;
    }
    std::vector<int32_t> chunkSizes;
    void log(const char* what)
    {
        if (events) events->push_back(what);
    }
    using AudioEffect::callHost;

    std::vector<std::string>* events;
};

// Goes through the function pointer in the record, as a host does, so the path from the C record
// back to the C++ object is tested too.
VstIntPtr dispatch(AudioEffect& effect, int32_t opcode, int32_t index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f)
{
    return effect.getAeffect()->dispatcher(effect.getAeffect(), opcode, index, value, ptr, opt);
}
} // namespace

TEST(AudioEffectRecord, BareEffectHasBaseDefaults)
{
    SpyEffect effect(nullptr);
    AEffect* record = effect.getAeffect();
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->numPrograms, 4);
    EXPECT_EQ(record->numParams, 6);
    EXPECT_EQ(record->numInputs, 1);
    EXPECT_EQ(record->numOutputs, 2);
    // The one flag set from the start is 1 << 4, the bit that canProcessReplacing controls in the
    // next test.
    EXPECT_EQ(record->flags, 0x10);
    EXPECT_EQ(record->uniqueID, 0x4E6F4566);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->ioRatio, 1.0f);
    // The record's way back to its C++ object; the dispatcher receives just the record and needs
    // this link to find the effect.
    EXPECT_EQ(record->object, &effect);
    EXPECT_EQ(record->resvd1, 0);
    EXPECT_EQ(record->user, nullptr);
    for (char c : record->future)
        EXPECT_EQ(c, 0);
}

TEST(AudioEffectRecord, FlagSettersSetAndClearTheirBits)
{
    SpyEffect effect(nullptr);
    struct Case
    {
        // A pointer to the setter, so that each one can be paired with its bit and run through the
        // same set and clear check.
        void (AudioEffectX::*setter)(bool);
        int32_t bit;
    };
    const Case cases[] = {
        {&AudioEffectX::hasClip, 1 << 1},
        {&AudioEffectX::hasVu, 1 << 2},
        {&AudioEffectX::canMono, 1 << 3},
        {&AudioEffectX::canProcessReplacing, 1 << 4},
        {&AudioEffectX::programsAreChunks, 1 << 5},
        {&AudioEffectX::isSynth, 1 << 8},
        {&AudioEffectX::noTail, 1 << 9},
        {&AudioEffectX::wantAsyncOperation, 1 << 10},
        {&AudioEffectX::hasExternalBuffer, 1 << 11},
        {&AudioEffectX::canDoubleReplacing, 1 << 12},
    };
    for (const Case& c : cases)
    {
        (effect.*c.setter)(true);
        EXPECT_NE(effect.getAeffect()->flags & c.bit, 0) << c.bit;
        (effect.*c.setter)(false);
        EXPECT_EQ(effect.getAeffect()->flags & c.bit, 0) << c.bit;
    }
    auto* editor = new SpyEditor;
    effect.setEditor(editor);
    EXPECT_EQ(effect.getAeffect()->flags & 1, 1);
    // Detaching clears the flag but does not delete the editor, so ownership returns to the
    // caller, who deletes it below. An editor still attached is deleted by the effect's
    // destructor.
    effect.setEditor(nullptr);
    EXPECT_EQ(effect.getAeffect()->flags & 1, 0);
    delete editor;
}

TEST(AudioEffectDispatcher, FixedAnswers)
{
    SpyEffect effect(nullptr);
    struct Case
    {
        int32_t opcode;
        VstIntPtr expected;
    };
    const Case cases[] = {
        {22, 0x4E764566}, {58, 2400}, {49, 0}, {35, 0}, {9, 0},  {20, 0},  {21, 0}, {28, 0},
        {30, 0},          {31, 0},    {32, 0}, {36, 0}, {37, 0}, {43, 0},  {46, 0}, {53, 0},
        {54, 0},          {55, 0},    {57, 0}, {26, 1}, {52, 0}, {63, -1}, {80, 0}, {-3, 0},
    };
    // The same arbitrary arguments go to all these opcodes, whose answers must not depend on them.
    // Numbers outside the known range, such as 80 and -3, give 0.
    for (const Case& c : cases)
        EXPECT_EQ(dispatch(effect, c.opcode, 7, 9, nullptr, 0.5f), c.expected) << c.opcode;
    EXPECT_EQ(dispatch(effect, 22, -1, 12345, &effect, 3.0f), 0x4E764566);
}

TEST(AudioEffectDispatcher, ProgramsAndMains)
{
    std::vector<std::string> events;
    SpyEffect effect(nullptr, &events);
    // Opcode 2 takes the program in value and 3 reads it back. With 4 programs the valid range is
    // 0 to 3, and a number outside it keeps the current program.
    dispatch(effect, 2, 0, 3);
    EXPECT_EQ(dispatch(effect, 3), 3);
    dispatch(effect, 2, 0, 4); // not below numPrograms: ignored
    EXPECT_EQ(effect.getProgram(), 3);
    dispatch(effect, 2, 0, -1);
    EXPECT_EQ(effect.getProgram(), 3);
    // Opcode 12 means resume for a value of 1 and suspend for 0.
    dispatch(effect, 12, 0, 1);
    dispatch(effect, 12, 0, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"resume", "suspend"}));
    // The sample rate travels in the float argument and the block size in the integer value, so
    // mixing up the two would leave one of them unset.
    dispatch(effect, 10, 0, 0, nullptr, 48000.0f);
    dispatch(effect, 11, 0, 256);
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(effect.getBlockSize(), 256);
}

TEST(AudioEffectDispatcher, ChunkSizesThatDoNotFitAreRefused)
{
    SpyEffect effect(nullptr);
    char data[8] = {};
    EXPECT_EQ(dispatch(effect, 24, 0, 8, data), 1);
    EXPECT_EQ(dispatch(effect, 24, 1, 8, data), 1);
    EXPECT_EQ(dispatch(effect, 24, 0, -1, data), 0);
    // 2^33 would become 0 if cut to 32 bits and pass for an empty chunk, so the size has to be
    // checked before it is narrowed. The list below shows that refused sizes do not reach
    // setChunk.
    EXPECT_EQ(dispatch(effect, 24, 0, VstIntPtr(1) << 33, data), 0);
    EXPECT_EQ(effect.chunkSizes, (std::vector<int32_t>{8, -8}));
}

TEST(AudioEffectDispatcher, EditorOpcodesWithoutEditorAnswerZero)
{
    SpyEffect effect(nullptr);
    ERect* rect = nullptr;
    for (int32_t opcode : {13, 14, 15, 16, 17, 18, 19, 59, 60, 61})
        EXPECT_EQ(dispatch(effect, opcode, 1, 1, &rect), 0) << opcode;
    // With no editor the rectangle pointer is not written, so a host sees its own null rather than
    // a stale address.
    EXPECT_EQ(rect, nullptr);
}

TEST(AudioEffectDispatcher, EditorOpcodesReachTheEditor)
{
    SpyEffect effect(nullptr);
    auto* editor = new SpyEditor;
    // The effect takes ownership here and deletes the editor at the end of the test, so there is
    // no delete below.
    effect.setEditor(editor);
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effect, 13, 0, 0, &rect), 1);
    ASSERT_EQ(rect, &editor->rect);
    EXPECT_EQ(dispatch(effect, 14, 0, 0, nullptr), 1);
    EXPECT_TRUE(editor->isOpen());
    dispatch(effect, 19);
    EXPECT_EQ(editor->idles, 1);
    // The index becomes the character, the value the virtual key, and the float the modifier, cut
    // towards zero: 2.9 gives 2.
    EXPECT_EQ(dispatch(effect, 59, 'a', 7, nullptr, 2.9f), 1);
    EXPECT_EQ(editor->lastKey.character, 'a');
    EXPECT_EQ(editor->lastKey.virt, 7);
    EXPECT_EQ(editor->lastKey.modifier, 2);
    EXPECT_EQ(dispatch(effect, 60, 'a', 7, nullptr, 2.0f), 0); // onKeyUp not used
    EXPECT_EQ(dispatch(effect, 61, 0, 2), 1);
    dispatch(effect, 15);
    EXPECT_FALSE(editor->isOpen());
}

TEST(AudioEffectDispatcher, CloseThroughRecordClosesThenDeletes)
{
    std::vector<std::string> events;
    // Has to be on the heap, because opcode 1 deletes the effect. Neither the effect nor its
    // record may be touched after that call.
    auto* effect = new SpyEffect(nullptr, &events);
    effect->setEditor(new SpyEditor(&events));
    dispatch(*effect, 14); // open the editor so the destructor must close it
    events.clear();
    EXPECT_EQ(dispatch(*effect, 1), 1);
    // close comes first, while the object is still whole; from the base destructor the call would
    // no longer reach the override. The open editor is closed before it is deleted.
    EXPECT_EQ(events,
              (std::vector<std::string>{"close", "destructor", "editor closed", "editor deleted"}));
}

TEST(AudioEffectHost, WrappersWithoutCallback)
{
    SpyEffect effect(nullptr);
    char text[] = "x";
    // With no host to ask, the version reads 1 and pins count as connected, while requests that
    // need an answer fail with false or null.
    EXPECT_EQ(effect.getMasterVersion(), 1);
    EXPECT_TRUE(effect.isInputConnected(0));
    EXPECT_TRUE(effect.isOutputConnected(0));
    EXPECT_FALSE(effect.canHostDo(text));
    EXPECT_EQ(effect.getTimeInfo(0xFFFF), nullptr);
    EXPECT_FALSE(effect.beginEdit(3));
    EXPECT_FALSE(effect.endEdit(3));
    EXPECT_FALSE(effect.updateDisplay());
    EXPECT_FALSE(effect.getHostVendorString(text));
}

TEST(AudioEffectHost, WrappersCallTheirOpcodes)
{
    KvFakeHost host;
    SpyEffect effect(KvFakeHost::callback);
    // A host that answers 0 counts as version 1, the same as having no callback.
    host.answers[hostOpVersion] = 0;
    EXPECT_EQ(effect.getMasterVersion(), 1);
    host.answers[hostOpVersion] = 2300;
    EXPECT_EQ(effect.getMasterVersion(), 2300);

    // The host's answer is inverted: a non-zero reply means the pin is not connected, so a host
    // that answers 0 by default reports all pins as connected. The value 1 checked below marks the
    // output side.
    host.answers[hostOpPinConnected] = 1;
    EXPECT_FALSE(effect.isOutputConnected(1));
    const auto pins = host.callsOf(hostOpPinConnected);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].index, 1);
    EXPECT_EQ(pins[0].value, 1);

    EXPECT_EQ(effect.getTimeInfo(0x1E02), &host.timeInfo);
    EXPECT_EQ(host.callsOf(hostOpGetTime).at(0).value, 0x1E02);

    effect.setParameterAutomated(5, 0.25f);
    const auto automate = host.callsOf(hostOpAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 5);
    EXPECT_EQ(automate[0].opt, 0.25f);

    EXPECT_TRUE(effect.beginEdit(4));
    EXPECT_TRUE(effect.endEdit(4));
    char midi[] = "receiveVstMidiEvent";
    char other[] = "offline";
    EXPECT_TRUE(effect.canHostDo(midi));
    EXPECT_FALSE(effect.canHostDo(other));

    host.answers[hostOpGetSampleRate] = 96000;
    EXPECT_EQ(effect.updateSampleRate(), 96000.0f);
    // A block size that is not usable is not taken over, so the initial 1024 stays.
    host.answers[hostOpGetBlockSize] = -5;
    EXPECT_EQ(effect.updateBlockSize(), 1024);
}

TEST(AudioEffectHost, ResumeWantsEventsOnlyForSynths)
{
    KvFakeHost host;
    // Derives from AudioEffectX directly and keeps its resume; SpyEffect would replace that with a
    // log entry and the request for events would not be seen.
    class Plain : public AudioEffectX
    {
    public:
        Plain() : AudioEffectX(KvFakeHost::callback, 1, 1) {}
        void processReplacing(float**, float**, int32_t) override {}
    } plain;
    plain.resume();
    EXPECT_EQ(host.count(hostOpWantMidi), 0);
    plain.isSynth(true);
    plain.resume();
    EXPECT_EQ(host.count(hostOpWantMidi), 1);
    EXPECT_EQ(plain.getPlugCategory(), 2);
}

TEST(KvPluginBaseTest, UpdateDisplayIsFlaggedAndNotReentered)
{
    KvFakeHost host;
    SpyEffect effect(KvFakeHost::callback);
    std::vector<bool> activeDuringCall;
    bool nestedAnswer = true;
    // Installed after construction, so calls made by the constructor do not reach it. It runs
    // inside the outer updateDisplay, where the flag must already be set; the nested call then
    // returns false without asking the host again, which keeps the count at 1 and avoids endless
    // recursion.
    host.onCall = [&](int32_t opcode, int32_t, VstIntPtr, void*, float)
    {
        if (opcode != hostOpUpdateDisplay) return;
        activeDuringCall.push_back(effect.isUpdateDisplayActive());
        nestedAnswer = effect.updateDisplay(); // a host that calls straight back
    };
    EXPECT_TRUE(effect.updateDisplay());
    EXPECT_EQ(host.count(hostOpUpdateDisplay), 1);
    EXPECT_EQ(activeDuringCall, std::vector<bool>{true});
    EXPECT_FALSE(nestedAnswer);
    EXPECT_FALSE(effect.isUpdateDisplayActive());
}

TEST(KvPluginBaseTest, CustomOpcodeOnlyWhenEnabled)
{
    KvFakeHost host;
    class Custom : public KvPluginBase
    {
    public:
        explicit Custom(bool on) : KvPluginBase(KvFakeHost::callback, 1, 1, on) {}
        void processReplacing(float**, float**, int32_t) override {}
    };
    // Without the constructor's last argument the call is dropped silently and the host sees
    // nothing.
    Custom off(false);
    off.sendCustomOpcode();
    EXPECT_TRUE(host.callsOf(kCustomHostOpcode).empty());
    Custom on(true);
    on.sendCustomOpcode();
    EXPECT_EQ(host.callsOf(kCustomHostOpcode).size(), 1u);
}

TEST(KvPluginBaseTest, BypassThroughDispatcher)
{
    SpyEffect effect(nullptr);
    // The answer mirrors the new state, 1 when bypassed and 0 when not, so the 0 here is not a
    // refusal.
    EXPECT_EQ(dispatch(effect, 44, 0, 1), 1);
    EXPECT_TRUE(effect.isBypassed());
    EXPECT_EQ(dispatch(effect, 44, 0, 0), 0);
    EXPECT_FALSE(effect.isBypassed());
}

TEST(KvPluginBaseTest, DetectHostKindReadsAFullSixtyFourByteVendor)
{
    KvFakeHost host;
    // The searched name sits at the very end, so a buffer even one byte short would lose it.
    host.vendor = std::string(59, 'x') + "avid"; // 63 characters and the terminator
    SpyEffect effect(KvFakeHost::callback);
    effect.detectHostKind();
    EXPECT_EQ(effect.getHostKind(), 9);
    // The name starts at character 70, beyond the 64-byte cut. The kind must go back to 0, so each
    // detection starts afresh and does not keep the earlier 9.
    host.vendor = std::string(70, 'y') + "avid"; // cut at 64 bytes by the host
    effect.detectHostKind();
    EXPECT_EQ(effect.getHostKind(), 0);
}

TEST(AudioEffectText, Conversions)
{
    SpyEffect effect(nullptr);
    struct Case
    {
        std::function<void(char*, int32_t)> convert;
        const char* expected;
    };
    // Floats are limited to eight characters, whatever the buffer holds. The part before and
    // including the point must fit: "1234567." just does, while -1234567 has no room left for the
    // point and reads "Huge!". Hz and ms convert a length in samples at 44100 Hz: 44100 / 441 =
    // 100 Hz, and 44100 samples are 1000 ms.
    const Case cases[] = {
        {[&](char* t, int32_t n) { effect.float2string(1.5f, t, n); }, "1.500000"},
        {[&](char* t, int32_t n) { effect.float2string(-12.25f, t, n); }, "-12.2500"},
        {[&](char* t, int32_t n) { effect.float2string(0.0f, t, n); }, "0.000000"},
        {[&](char* t, int32_t n) { effect.float2string(1234567.0f, t, n); }, "1234567."},
        {[&](char* t, int32_t n) { effect.float2string(12345678.0f, t, n); }, "Huge!"},
        {[&](char* t, int32_t n) { effect.float2string(-1234567.0f, t, n); }, "Huge!"},
        {[&](char* t, int32_t n) { effect.float2string(std::nanf(""), t, n); }, "NaN"},
        {[&](char* t, int32_t n)
         { effect.float2string(std::numeric_limits<float>::infinity(), t, n); },
         "Huge!"},
        {[&](char* t, int32_t n) { effect.int2string(0, t, n); }, ""},
        {[&](char* t, int32_t n) { effect.int2string(-5, t, n); }, "-5"},
        {[&](char* t, int32_t n) { effect.int2string(99999999, t, n); }, "99999999"},
        {[&](char* t, int32_t n) { effect.int2string(100000000, t, n); }, "Huge!"},
        {[&](char* t, int32_t n) { effect.int2string(std::numeric_limits<int32_t>::min(), t, n); },
         "-2147483648"},
        {[&](char* t, int32_t n) { effect.dB2string(0.0f, t, n); }, "-oo"},
        {[&](char* t, int32_t n) { effect.dB2string(1.0f, t, n); }, "0.000000"},
        {[&](char* t, int32_t n) { effect.Hz2string(0.0f, t, n); }, "0.000000"},
        {[&](char* t, int32_t n) { effect.Hz2string(441.0f, t, n); }, "100.0000"},
        {[&](char* t, int32_t n) { effect.ms2string(44100.0f, t, n); }, "1000.000"},
    };
    for (const Case& c : cases)
    {
        char text[32];
        // Filling the buffer first makes a missing terminator visible, which matters most for
        // integer 0, whose text is empty.
        std::memset(text, '#', sizeof text);
        c.convert(text, sizeof text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(AudioEffectText, NeverWritesPastTheBuffer)
{
    SpyEffect effect(nullptr);
    // Size 0 must write nothing at all, not even a terminator, and size 1 has room for the
    // terminator alone. Eight characters need nine bytes, so 8 and 9 lie on both sides of the full
    // length.
    for (int32_t size : {0, 1, 3, 8, 9})
    {
        char text[16];
        std::memset(text, '#', sizeof text);
        effect.float2string(-12.25f, text, size);
        effect.int2string(-2147483647, text, size);
        effect.dB2string(0.0f, text, size);
        for (int32_t i = size; i < 16; ++i)
        {
            EXPECT_EQ(text[i], '#') << "size " << size << " index " << i;
        }
        if (size > 0)
        {
            EXPECT_LT(std::strlen(text), static_cast<std::size_t>(size));
        }
    }
    char text[9];
    effect.float2string(1.5f, text, sizeof text);
    EXPECT_STREQ(text, "1.500000");
    effect.float2string(1.5f, text, 4);
    EXPECT_STREQ(text, "1.5");
}

TEST(AudioEffectXSpeakers, ArrangementBoundsAndCopies)
{
    SpyEffect effect(nullptr);
    VstSpeakerArrangement* arrangement = nullptr;
    EXPECT_FALSE(effect.allocateArrangement(&arrangement, -1));
    // 2^28 entries, each with a name of at least 64 bytes, need 2^34 bytes or more, which would
    // overflow a 32-bit size. Refusals leave the caller's pointer null.
    EXPECT_FALSE(effect.allocateArrangement(&arrangement, 1 << 28));
    EXPECT_EQ(arrangement, nullptr);
    ASSERT_TRUE(effect.allocateArrangement(&arrangement, 3));
    EXPECT_EQ(arrangement->numChannels, 3);
    arrangement->type = 7;
    // The speaker entries start 8 bytes in, after the two 32-bit fields type and numChannels.
    // Stepping from there reaches entries beyond those the struct declares.
    auto* speakers =
        reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<unsigned char*>(arrangement) + 8);
    std::memset(speakers[2].name, 'n', sizeof speakers[2].name); // unterminated name
    speakers[2].azimuth = 0.5f;

    VstSpeakerArrangement* copy = nullptr;
    // Allocates a separate arrangement for the caller, who must free both. The unterminated source
    // name is cut to 63 characters plus a terminator in the copy, so reading it as a string stays
    // within the field.
    ASSERT_TRUE(effect.matchArrangement(&copy, arrangement));
    auto* copied =
        reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<unsigned char*>(copy) + 8);
    EXPECT_EQ(copy->type, 7);
    EXPECT_EQ(copy->numChannels, 3);
    EXPECT_EQ(copied[2].azimuth, 0.5f);
    EXPECT_EQ(std::strlen(copied[2].name), 63u);

    EXPECT_TRUE(effect.deallocateArrangement(&copy));
    EXPECT_EQ(copy, nullptr);
    effect.deallocateArrangement(&arrangement);

    VstSpeakerArrangement dummy{};
    // Both pointers start out non-null, so the checks show that the call clears them even though
    // it returns false.
    VstSpeakerArrangement* in = &dummy;
    VstSpeakerArrangement* out = &dummy;
    EXPECT_FALSE(effect.getSpeakerArrangement(&in, &out));
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}
