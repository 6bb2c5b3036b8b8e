/*
 * Builds the two class IDs from readable hex text and makes titles for MIDI controllers. Both IDs
 * go through the same conversion with the same unique ID and name, so they differ in the prefix
 * alone. Hosts store class IDs in their sessions, so a change to the digits would make saved
 * sessions lose the plug-in.
 */
#include "vst3/KvClassIds.h"

#include <cstdio>
#include <cstring>

// The prefix gives 6 digits, the unique ID 8 and nine letters 18, together the 32 that the four
// words need, so name9 has to supply all nine. With prefix 565354, ID 6B767074 and "parvatone" the
// words are 5653546B, 76707470, 61727661 and 746F6E65.
Steinberg::FUID classIdFromVst2Id(uint32_t prefix, uint32_t uniqueId, const char* name9)
{
    char hex[40];
    int n = std::snprintf(hex, sizeof(hex), "%06X%08X", prefix & 0xFFFFFFu, uniqueId);
    // The cast to uint8_t keeps a letter above 0x7F at two digits; a negative char would print as
    // eight.
    for (int i = 0; i < 9 && name9[i] != 0 && n < 32; ++i)
        n += std::snprintf(hex + n, sizeof(hex) - size_t(n), "%02X", unsigned(uint8_t(name9[i])));
    uint32_t words[4] = {0, 0, 0, 0};
    for (int w = 0; w < 4; ++w)
    {
        char part[9];
        std::memcpy(part, hex + w * 8, 8);
        // strtoul stops at a terminator, so each group of eight digits is copied out and closed on
        // its own.
        part[8] = 0;
        words[w] = uint32_t(std::strtoul(part, nullptr, 16));
    }
    return Steinberg::FUID(words[0], words[1], words[2], words[3]);
}

const Steinberg::FUID& componentClassId()
{
    // Built on the first call and kept, so callers may hold the reference for as long as the
    // module is loaded.
    static const Steinberg::FUID id =
        classIdFromVst2Id(kComponentIdPrefix, kKvUniqueId, "parvatone");
    return id;
}

const Steinberg::FUID& controllerClassId()
{
    static const Steinberg::FUID id =
        classIdFromVst2Id(kControllerIdPrefix, kKvUniqueId, "parvatone");
    return id;
}

// The position is the controller number, so unnamed controllers keep an empty string as a
// placeholder; dropping one would shift all later names.
const char* const midiControllerNames[128] = {
    "Bank Select", "Modulation", "Breath Control", "", "Foot Pedal", "Portamento Time",
    "Data Entry", "Main Volume", "Balance", "", "Pan", "Expression", "Effect Selector 1",
    "Effect Selector 2", "", "", "General Purpose 1", "General Purpose 2", "General Purpose 3",
    "General Purpose 4",
    // 20-31
    "", "", "", "", "", "", "", "", "", "", "", "",
    // 32-51
    "Bank Select LSB", "Modulation LSB", "Breath Control LSB", "", "Foot Control LSB",
    "Portamento Time LSB", "Data Entry LSB", "Main Volume LSB", "Balance LSB", "", "Pan LSB",
    "Expression LSB", "", "", "", "", "General Purpose 1 LSB", "General Purpose 2 LSB",
    "General Purpose 3 LSB", "General Purpose 4 LSB",
    // 52-63
    "", "", "", "", "", "", "", "", "", "", "", "",
    // 64-84
    "Sustain Pedal", "Portamento Pedal", "Sostenuto Pedal", "Soft Pedal", "Legato Pedal", "Hold 2",
    "SC 1", "SC 2", "SC 3", "SC 4", "SC 5", "SC 6", "SC 7", "SC 8", "SC 9", "SC 10",
    "General Purpose 5", "General Purpose 6", "General Purpose 7", "General Purpose 8",
    "Portamento Control",
    // 85-90
    "", "", "", "", "", "",
    // 91-101
    "Reverb Depth", "Tremolo Depth", "Chorus Depth", "Celeste Depth", "Phaser Depth",
    "Data Increment", "Data Decrement", "NRPN LSB", "NRPN", "RPN LSB", "RPN",
    // 102-119
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    // 120-127
    "All Sounds Off", "Reset Controllers", "Local Control", "All Notes Off", "Omni Mode Off",
    "Omni Mode On", "Mono Mode On", "Poly Mode On"};

std::string midiControllerTitle(int number)
{
    char text[96];
    // A number outside the table gives an empty title and is never used as an index. Number 64
    // gives "Midi CC 64 (Sustain Pedal)", number 3 just "Midi CC 3".
    if (number < 0 || number > 127) return {};
    if (midiControllerNames[number][0] != 0)
        std::snprintf(text, sizeof(text), "Midi CC %d (%s)", number, midiControllerNames[number]);
    else
        std::snprintf(text, sizeof(text), "Midi CC %d", number);
    return text;
}
