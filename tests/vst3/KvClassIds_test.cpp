/*
 * Checks the fixed texts and ids the adapter shows to hosts, calling the helper functions directly
 * without loading a bundle. The class ids and controller titles are compared with literal values,
 * because saved host projects find a plug-in by its class id. The UTF-16 conversion is tried at
 * its limits: a full buffer, characters of each UTF-8 length and a broken surrogate.
 */
#include "vst3/KvClassIds.h"
#include "vst3/KvText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
std::string text(const Steinberg::FUID& id)
{
    char s[40] = {};
    id.toString(s);
    return s;
}
} // namespace

TEST(KvClassIds, ComputedFromPrefixUniqueIdAndName)
{
    EXPECT_EQ(text(componentClassId()), "5653546B7670747061727661746F6E65");
    EXPECT_EQ(text(controllerClassId()), "5653456B7670747061727661746F6E65");
    // The byte layout hosts see is the platform's own: the four words in order.
    Steinberg::TUID tuid;
    componentClassId().toTUID(tuid);
    // The first word, 0x5653546B, gives the bytes 56 53 54 6B, with none swapped.
    const unsigned char expected[16] = {0x56, 0x53, 0x54, 0x6B, 0x76, 0x70, 0x74, 0x70,
                                        0x61, 0x72, 0x76, 0x61, 0x74, 0x6F, 0x6E, 0x65};
    EXPECT_EQ(std::memcmp(tuid, expected, 16), 0);
}

TEST(KvClassIds, MidiControllerTitles)
{
    const std::pair<int, const char*> cases[] = {
        {0, "Midi CC 0 (Bank Select)"},
        {3, "Midi CC 3"},
        {74, "Midi CC 74 (SC 5)"},
        {79, "Midi CC 79 (SC 10)"},
        {119, "Midi CC 119"},
        {120, "Midi CC 120 (All Sounds Off)"},
        {127, "Midi CC 127 (Poly Mode On)"},
        {64, "Midi CC 64 (Sustain Pedal)"},
    };
    for (const auto& [n, title] : cases)
        EXPECT_EQ(midiControllerTitle(n), title) << n;
    int unnamed = 0;
    // Adds 1 for each empty name; such a controller gets its number alone as title, like "Midi CC
    // 3".
    for (const char* name : midiControllerNames)
        unnamed += name[0] == 0;
    // 3, 9, 14-15, 20-31, 35, 41, 44-47, 52-63, 85-90, 102-119
    EXPECT_EQ(unnamed, 1 + 1 + 2 + 12 + 1 + 1 + 4 + 12 + 6 + 18);
}

TEST(KvText, Utf16ToUtf8CutsAtCharacterBoundaries)
{
    // 62 ASCII bytes then a two-byte character: it does not fit into 63 bytes.
    std::u16string name(62, u'a');
    name += u'\u00e9';
    char out[64];
    // The size counts the terminator, the returned length does not.
    EXPECT_EQ(utf16ToUtf8(reinterpret_cast<const Steinberg::char16*>(name.c_str()), out, 64), 62u);
    EXPECT_EQ(std::strlen(out), 62u);

    // One character of each UTF-8 length, 1 + 2 + 3 + 4 = 10 bytes; the last is a surrogate pair
    // in UTF-16.
    std::u16string mixed = u"a\u00e9\u20ac\U0001F600";
    char big[32];
    utf16ToUtf8(reinterpret_cast<const Steinberg::char16*>(mixed.c_str()), big, sizeof(big));
    EXPECT_STREQ(big, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    // A high surrogate without its partner becomes U+FFFD, and the x after it must survive.
    const char16_t lone[] = {0xD800, u'x', 0};
    utf16ToUtf8(reinterpret_cast<const Steinberg::char16*>(lone), big, sizeof(big));
    EXPECT_STREQ(big, "\xEF\xBF\xBDx");

    // A 70-character name: 63 bytes and the terminator.
    std::u16string longName(70, u'n');
    char host[64];
    // Filled first, so the zero at index 63 can only come from the conversion.
    memset(host, 'X', sizeof(host));
    EXPECT_EQ(utf16ToUtf8(reinterpret_cast<const Steinberg::char16*>(longName.c_str()), host, 64),
              63u);
    EXPECT_EQ(host[63], 0);
}
