/*
 * Feeds host MIDI lists into the client and follows them from raw status and data bytes to a
 * queued KvMidiEvent, then to a cut in the audio block or a change of trigger note, pattern, clock
 * or controller table. The first tests call processEvents and read midiQueue directly; the later
 * ones go through runMidiBlock. A spy engine records how a block is divided, and the pattern
 * engine shows which pattern a note selected.
 */
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class MidiInputTest : public ::testing::Test
{
protected:
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client =
        std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    MidiList midi;

    // The cast gives null for any other engine type and the dereference would then be undefined,
    // so the tests that install the spy engine do not call this.
    PtPatternEngine& sequencer() { return *dynamic_cast<PtPatternEngine*>(client->engine.get()); }

    /// The record one host event turns into, or None when it was dropped.
    KvMidiEvent convert(int status, int d1, int d2)
    {
        // Emptied first so that the record at the read position can only come from this event; a
        // leftover from an earlier call would be returned in its place.
        client->midiQueue.clear();
        midi.add(3, status, d1, d2);
        client->processEvents(midi.events());
        midi.clear();
        if (client->midiQueue.empty()) return {};
        return client->midiQueue.at(client->midiQueue.readPosition());
    }
};

struct Conversion
{
    int status, d1, d2;
    int32_t type, data1, data2;
};
} // namespace

TEST_F(MidiInputTest, ConversionTable)
{
    using E = KvMidiEvent;
    // The low four status bits are the channel. Notes ignore it (0x9F is a note on), but
    // controller 123 does not: 0xB0 makes it AllNotesOff and 0xB1 leaves it a Controller. Data
    // bytes lose their top bit before the type is settled, so 0x90 with velocity 0x80 becomes
    // velocity 0 and therefore a NoteOff.
    const Conversion cases[] = {
        {0x80, 60, 64, E::NoteOff, 60, 64},
        {0x90, 60, 0, E::NoteOff, 60, 0},
        {0x90, 60, 1, E::NoteOn, 60, 1},
        {0x9F, 12, 127, E::NoteOn, 12, 127},
        {0xB0, 123, 0, E::AllNotesOff, 123, 0},
        {0xB1, 123, 0, E::Controller, 123, 0},
        {0xB0, 7, 99, E::Controller, 7, 99},
        {0xC0, 5, 0, E::ProgramChange, 5, 0},
        {0xD0, 40, 0, E::ChannelPressure, 40, 0},
        {0xE0, 5, 96, E::PitchBend, 5, 96},
        {0xA0, 60, 10, E::None, 0, 0},
        {0xF8, 0, 0, E::None, 0, 0},
        {0xF0, 1, 2, E::None, 0, 0},
        // Garbage: data bytes as status, data bytes with the top bit set.
        {0x7F, 0x90, 0x40, E::None, 0, 0},
        {0x00, 0, 0, E::None, 0, 0},
        {0x90, 0xFF, 0x80, E::NoteOff, 0x7F, 0}, // velocity masks to 0
        {0x90, 0x8E, 0xC1, E::NoteOn, 14, 0x41},
        {0xB0, 0x94, 0xFF, E::Controller, 20, 127},
        {0xB0, 0xFB, 0, E::AllNotesOff, 123, 0},
        {0xC0, 0x84, 0xFF, E::ProgramChange, 4, 127},
    };
    for (const Conversion& c : cases)
    {
        const KvMidiEvent e = convert(c.status, c.d1, c.d2);
        SCOPED_TRACE(::testing::Message() << std::hex << c.status << " " << c.d1 << " " << c.d2);
        EXPECT_EQ(e.type, c.type);
        if (c.type == E::None) continue;
        EXPECT_EQ(e.data1, c.data1);
        EXPECT_EQ(e.data2, c.data2);
        EXPECT_EQ(e.deltaFrames, 3);
        EXPECT_EQ(e.source, 100);
        EXPECT_EQ(e.count, 1);
    }
}

TEST_F(MidiInputTest, GatesDropWhatTheyCover)
{
    client->ignorePrgChange = 1;
    EXPECT_EQ(convert(0xC0, 5, 0).type, KvMidiEvent::None);
    client->ignorePrgChange = 0;

    // While this flag is raised, controllers, program changes and pressure are dropped, but notes
    // and pitch bend still get through.
    KvHandOver::raise(client->handOver.midiTableSwapping);
    EXPECT_EQ(convert(0xB0, 7, 1).type, KvMidiEvent::None);
    EXPECT_EQ(convert(0xC0, 5, 0).type, KvMidiEvent::None);
    EXPECT_EQ(convert(0xD0, 5, 0).type, KvMidiEvent::None);
    EXPECT_EQ(convert(0x90, 60, 1).type, KvMidiEvent::NoteOn);
    EXPECT_EQ(convert(0xE0, 0, 1).type, KvMidiEvent::PitchBend);
    KvHandOver::clear(client->handOver.midiTableSwapping);
}

TEST_F(MidiInputTest, DamagedListsAreSkipped)
{
    EXPECT_EQ(client->processEvents(nullptr), 1);
    midi.add(0, 0x90, 60, 1).addOther(0).addHole();
    VstEvents* list = midi.events();
    EXPECT_EQ(client->processEvents(list), 1);
    EXPECT_EQ(client->midiQueue.pending(), 1); // the sysex and the hole are skipped
    // A negative count must be read as an empty list. The queue was not cleared in between, so one
    // pending record means that nothing was added to the first note.
    list->numEvents = -5;
    EXPECT_EQ(client->processEvents(list), 1);
    EXPECT_EQ(client->midiQueue.pending(), 1);
}

TEST_F(MidiInputTest, NotesActAtTheirSample)
{
    SpyEngine* spy = installSpyEngine(*client);
    std::vector<int32_t> noteAtCall;
    spy->render = [&](float*, float*, int32_t) { noteAtCall.push_back(client->triggerNote); };
    client->PatternTrig = 1;

    // The events are added out of time order. With cuts at 100 and 150 the 512 frames divide into
    // 100, 50 and 362, and the spy sees the note that holds at the start of each piece. Frame 600
    // lies past the block, so that release has to wait: 600 - 512 = 88.
    midi.add(150, 0x90, 62, 90).add(100, 0x90, 61, 90).add(600, 0x80, 62, 0);
    runMidiBlock(*client, midi, 512);
    ASSERT_EQ(spy->calls.size(), 3u);
    EXPECT_EQ(spy->calls[0].frames, 100);
    EXPECT_EQ(spy->calls[1].frames, 50);
    EXPECT_EQ(spy->calls[2].frames, 362);
    EXPECT_EQ(noteAtCall, (std::vector<int32_t>{-1, 61, 62}));

    // The release at 600 carries into the next block, at its frame 88.
    spy->calls.clear();
    noteAtCall.clear();
    runMidiBlock(*client, midi, 512);
    ASSERT_EQ(spy->calls.size(), 2u);
    EXPECT_EQ(spy->calls[0].frames, 88);
    EXPECT_EQ(noteAtCall, (std::vector<int32_t>{62, -1}));
}

TEST_F(MidiInputTest, OnlyEventsThatChangeSomethingCutTheBlock)
{
    // Notes outside the window, releases of other notes, pressure and an all-notes-off
    // with no trigger note held change nothing: the engine runs through them. The
    // release of the note taken at 100 only became effective with that note.
    SpyEngine* spy = installSpyEngine(*client);
    std::vector<int32_t> noteAtCall;
    spy->render = [&](float*, float*, int32_t) { noteAtCall.push_back(client->triggerNote); };
    client->PatternTrig = 3;

    // Only two events take effect, note 14 at 100 and its release at 200, so the pieces are 100,
    // 100 and 312 frames. All notes off at 400 finds no trigger note, since the release has
    // already cleared it.
    midi.add(50, 0x90, 30, 90).add(60, 0x80, 40, 0).add(100, 0x90, 14, 90);
    midi.add(150, 0x80, 15, 0).add(200, 0x80, 14, 0).add(250, 0xD0, 20, 0);
    midi.add(400, 0xB0, 123, 0);
    for (int i = 0; i < 40; ++i)
        midi.add(300 + i, 0x90, 60 + i % 12, 90);
    runMidiBlock(*client, midi, 512);
    ASSERT_EQ(spy->calls.size(), 3u);
    EXPECT_EQ(spy->calls[0].frames, 100);
    EXPECT_EQ(spy->calls[1].frames, 100);
    EXPECT_EQ(spy->calls[2].frames, 312);
    EXPECT_EQ(noteAtCall, (std::vector<int32_t>{-1, 14, -1}));
    // Events that cut nothing must still be consumed, or they would pile up in the queue.
    EXPECT_TRUE(client->midiQueue.empty());
}

TEST_F(MidiInputTest, NoteSelectsPatternAndRunsTheInternalClock)
{
    client->hostSync = 0.0f;
    client->PatternTrig = 3;
    client->internalPpq = 5.0;

    midi.add(0, 0x90, 14, 100);
    runMidiBlock(*client, midi);
    EXPECT_EQ(sequencer().currentPattern, 2);
    EXPECT_EQ(client->internalClockRunning, 1);
    EXPECT_EQ(client->triggerNote, 14);
    EXPECT_EQ(client->internalPpq, 0.0);

    midi.add(0, 0x90, 26, 100); // outside the octave of PatternTrig 3
    runMidiBlock(*client, midi);
    EXPECT_EQ(sequencer().currentPattern, 2);
    EXPECT_EQ(client->triggerNote, 14);

    midi.add(0, 0x80, 15, 0); // not the trigger note
    runMidiBlock(*client, midi);
    EXPECT_EQ(client->internalClockRunning, 1);

    midi.add(0, 0x80, 14, 0);
    runMidiBlock(*client, midi);
    EXPECT_EQ(client->internalClockRunning, 0);
    EXPECT_EQ(client->triggerNote, -1);
}

TEST_F(MidiInputTest, FollowingTheHostANoteOnlySelects)
{
    // With no flags set the host reports no running transport. The note may then choose the
    // pattern and become the trigger note, but must not start the internal clock.
    host.timeInfo.flags = 0;
    client->hostSync = 1.0f;
    client->PatternTrig = 1;
    midi.add(0, 0x90, 61, 100);
    runMidiBlock(*client, midi);
    EXPECT_EQ(sequencer().currentPattern, 1);
    EXPECT_EQ(client->triggerNote, 61);
    EXPECT_EQ(client->internalClockRunning, 0);

    client->PatternTrig = 0;
    midi.add(0, 0x90, 64, 100);
    runMidiBlock(*client, midi);
    EXPECT_EQ(sequencer().currentPattern, 1);
    EXPECT_EQ(client->triggerNote, 61);
}

TEST_F(MidiInputTest, AllNotesOffOnlyOnChannelOne)
{
    client->hostSync = 0.0f;
    client->PatternTrig = 1;
    midi.add(0, 0x90, 40, 100);
    runMidiBlock(*client, midi);
    ASSERT_EQ(client->internalClockRunning, 1);

    midi.add(0, 0xB1, 123, 64); // channel 2: an ordinary controller
    runMidiBlock(*client, midi);
    EXPECT_EQ(client->internalClockRunning, 1);
    EXPECT_FLOAT_EQ(client->systemInfo.controllerValues[123], 64.0f / 127.0f);

    midi.add(0, 0xB0, 123, 0);
    runMidiBlock(*client, midi);
    EXPECT_EQ(client->internalClockRunning, 0);
    EXPECT_EQ(client->triggerNote, 40); // all notes off keeps the trigger note
}

TEST_F(MidiInputTest, PitchBendFromTheSecondByteOnly)
{
    // The centre is 64 and the two halves scale differently: above it (96 - 64) / 63 = 0.5079365,
    // below it (32 - 64) / 64 = -0.5, so the ends reach exactly -1 and 1. The first bytes 127 and
    // 99 are there to show that they add nothing.
    const struct
    {
        int first, second;
        float bend;
    } cases[] = {
        {0, 0, -1.0f}, {127, 64, 0.0f}, {0, 127, 1.0f}, {5, 96, 0.5079365f}, {99, 32, -0.5f}};
    for (const auto& c : cases)
    {
        midi.add(0, 0xE3, c.first, c.second);
        runMidiBlock(*client, midi);
        EXPECT_FLOAT_EQ(client->systemInfo.pitchBend, c.bend) << c.first << " " << c.second;
    }
}

TEST_F(MidiInputTest, ControllersFillTheControllerTable)
{
    // 0x81 and 0xC0 lose their top bit and become controller 1 with value 64. That event comes one
    // frame later and on another channel, and overwrites the 127 in the same table slot.
    midi.add(0, 0xB5, 1, 127).add(1, 0xB0, 0x81, 0xC0).add(2, 0xD0, 99, 0);
    runMidiBlock(*client, midi);
    EXPECT_FLOAT_EQ(client->systemInfo.controllerValues[1], 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(client->systemInfo.pitchBend, 0.0f); // pressure is ignored
}
