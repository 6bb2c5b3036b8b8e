/*
 * Feeds the converter host parameter queues and note events and checks the three things it yields:
 * MIDI records, value changes for the core, and a bypass state. Each test fills the fixture's two
 * lists, calls run() and reads the result through the converter's accessors. Results describe the
 * latest conversion only, and a test that runs again with new input clears the old input first.
 */
#include "vst3/KvProcessConverter.h"

#include "tools/KvHostEventList.h"
#include "tools/KvHostParameterChanges.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// Flattens a record so that one comparison covers offset, status and both data bytes.
std::array<int, 4> recordOf(const KvProcessConverter& c, int i)
{
    const VstMidiEvent& e = c.record(i);
    return {e.deltaFrames, e.midiData[0], e.midiData[1], e.midiData[2]};
}

struct ConverterTest : ::testing::Test
{
    KvProcessConverter converter;
    KvHostParameterChanges changes;
    KvHostEventList events;
    // 123 is the exclusive bound of the core's ids: 122 becomes a core change, while 500 yields
    // nothing.
    void run(int32_t frames = 64) { converter.convert(&changes, &events, frames, 123); }
};
} // namespace

TEST_F(ConverterTest, ParameterIdsBecomeMidiRecordsOrCoreValues)
{
    struct Case
    {
        Steinberg::Vst::ParamID id;
        double value;
        std::array<int, 4> record; // {offset, status, data1, data2}
    };
    // Ids from 30000 to 30127 carry the controller number in data1. The value 0.5 gives 64, where
    // truncating 0.5 * 127 would give 63, and -3.0 is clamped to 0.
    const Case cases[] = {
        {20000, 0.5, {5, 0xC0, 64, 64}},   {20000, 1.0, {5, 0xC0, 127, 127}},
        {30007, 1.0, {5, 0xB0, 7, 127}},   {30000, 0.0, {5, 0xB0, 0, 0}},
        {30128, 0.25, {5, 0xD0, 32, 127}}, {30129, 1.0, {5, 0xE0, 0, 127}},
        {30127, -3.0, {5, 0xB0, 127, 0}},
    };
    for (const Case& c : cases)
    {
        changes.clear();
        changes.add(c.id, 5, c.value);
        run();
        ASSERT_EQ(converter.eventCount(), 1) << c.id;
        EXPECT_EQ(recordOf(converter, 0), c.record) << c.id << " " << c.value;
        EXPECT_EQ(converter.record(0).type, kVstMidiType);
        EXPECT_EQ(converter.record(0).byteSize, 32);
        EXPECT_EQ(converter.coreChangeCount(), 0);
        // -1 means the block held no bypass change, as distinct from 0 for off.
        EXPECT_EQ(converter.bypass(), -1);
    }
}

TEST_F(ConverterTest, OnlyTheLastPointOfAQueueCounts)
{
    changes.add(20000, 3, 0.2);
    changes.add(20000, 17, 1.0);
    run();
    ASSERT_EQ(converter.eventCount(), 1);
    // Offset and value both come from the last point; the 0.2 at offset 3 leaves no record.
    EXPECT_EQ(recordOf(converter, 0), (std::array<int, 4>{17, 0xC0, 127, 127}));
}

TEST_F(ConverterTest, BypassAndCoreParameters)
{
    // Exactly 0.5 still means off; the switch needs a value above it, as 0.51 shows.
    changes.add(10000, 0, 0.5);
    run();
    EXPECT_EQ(converter.bypass(), 0);
    changes.clear();
    changes.add(10000, 0, 0.51);
    changes.add(2, 9, 0.75);
    changes.add(500, 0, 1.0); // neither a core parameter nor a MIDI id
    changes.add(122, 0, 0.125);
    run();
    EXPECT_EQ(converter.bypass(), 1);
    EXPECT_EQ(converter.eventCount(), 0);
    ASSERT_EQ(converter.coreChangeCount(), 2);
    EXPECT_EQ(converter.coreChange(0).index, 2);
    EXPECT_FLOAT_EQ(converter.coreChange(0).value, 0.75f);
    EXPECT_EQ(converter.coreChange(1).index, 122);
}

TEST_F(ConverterTest, NotesAfterParameterRecords)
{
    changes.add(30001, 0, 1.0);
    events.addNoteOn(1, 60, 1.0f, 2);
    events.addNoteOn(2, 61, 0.0f, 0);
    events.addNoteOff(3, 62, 3);
    events.addNoteOn(4, 128, 1.0f); // no such pitch
    events.addNoteOn(5, -1, 1.0f);
    events.addNoteOn(6, 64, 0.5f, 17); // channel taken modulo 16
    run();
    // One parameter record plus four notes: the pitches 128 and -1 are dropped, not clamped.
    ASSERT_EQ(converter.eventCount(), 5);
    EXPECT_EQ(recordOf(converter, 0), (std::array<int, 4>{0, 0xB0, 1, 127}));
    EXPECT_EQ(recordOf(converter, 1), (std::array<int, 4>{1, 0x92, 60, 127}));
    EXPECT_EQ(recordOf(converter, 2), (std::array<int, 4>{2, 0x90, 61, 0}));
    EXPECT_EQ(recordOf(converter, 3), (std::array<int, 4>{3, 0x83, 62, 0}));
    // Channel 17 wraps to 1, giving status 0x91, and velocity 0.5 * 127 = 63.5 is truncated to 63.
    EXPECT_EQ(recordOf(converter, 4), (std::array<int, 4>{6, 0x91, 64, 63}));
}

TEST_F(ConverterTest, OffsetsClampedToTheBlock)
{
    events.addNoteOn(-5, 60, 1.0f);
    events.addNoteOn(1000, 61, 1.0f);
    changes.add(30002, 64, 1.0);
    run(64);
    ASSERT_EQ(converter.eventCount(), 3);
    // The last valid offset is frames - 1, so 64 in a block of 64 becomes 63.
    EXPECT_EQ(converter.record(0).deltaFrames, 63); // parameter record first
    EXPECT_EQ(converter.record(1).deltaFrames, 0);
    EXPECT_EQ(converter.record(2).deltaFrames, 63);
    // With no frames the upper limit would be -1; offsets must still come out as 0.
    run(0);
    for (int i = 0; i < converter.eventCount(); ++i)
        EXPECT_EQ(converter.record(i).deltaFrames, 0);
}

TEST_F(ConverterTest, AtMost256RecordsCountingParametersFirst)
{
    for (int n = 0; n < 10; ++n)
        changes.add(Steinberg::Vst::ParamID(30000 + n), 0, 1.0);
    for (int i = 0; i < 300; ++i)
        events.addNoteOn(i % 64, int16_t(i % 128), 1.0f);
    run();
    EXPECT_EQ(converter.eventCount(), 256);
    EXPECT_EQ(converter.record(9).midiData[0], 0xB0);
    EXPECT_EQ(converter.record(10).midiData[0], 0x90);
    // Ten parameter records leave room for 246 notes, so the last one kept is number 245, pitch
    // 117.
    EXPECT_EQ(converter.record(255).midiData[1], 245 % 128);
    // The block pointers stay on their records; the count is reset per call.
    VstEvents* block = converter.eventBlock();
    EXPECT_EQ(block->numEvents, 256);
    changes.clear();
    events.clear();
    run();
    EXPECT_EQ(block->numEvents, 0);
}

TEST_F(ConverterTest, SoftNotesStayNotes)
{
    // MIDI reads velocity 0 as a note-off: only a host's own 0 may give it.
    const std::pair<float, int> cases[] = {{0.0f, 0},          {1e-6f, 1},  {0.5f / 127.0f, 1},
                                           {1.0f / 127.0f, 1}, {0.02f, 2},  {0.5f, 63},
                                           {1.0f, 127},        {1.5f, 127}, {-0.2f, 0}};
    // Scaling truncates but never turns a positive velocity into 0: 1e-6 is raised to 1, while
    // 0.02 * 127 = 2.54 gives 2. Values outside 0 to 1 are clamped.
    for (const auto& [velocity, expected] : cases)
    {
        events.clear();
        events.addNoteOn(0, 60, velocity);
        run();
        ASSERT_EQ(converter.eventCount(), 1);
        EXPECT_EQ(converter.record(0).midiData[2], expected) << velocity;
    }
}
