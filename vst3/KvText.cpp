/*
 * Converts text in both directions into buffers the caller owns. Null text gives an empty string,
 * and a null or zero-sized buffer is left alone.
 */
#include "vst3/KvText.h"

void bytesToUtf16(const char* text, Steinberg::char16* out, size_t capacity)
{
    if (!out || capacity == 0) return;
    size_t n = 0;
    // The unsigned cast turns byte E9 into U+00E9; a signed char would become FFE9.
    for (; text && text[n] != 0 && n + 1 < capacity; ++n)
        out[n] = Steinberg::char16(static_cast<unsigned char>(text[n]));
    out[n] = 0;
}

namespace
{
// Writes one to four bytes without a terminator; b needs room for four.
size_t encode(char32_t c, char* b)
{
    if (c < 0x80)
    {
        b[0] = char(c);
        return 1;
    }
    if (c < 0x800)
    {
        b[0] = char(0xC0 | (c >> 6));
        b[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        b[0] = char(0xE0 | (c >> 12));
        b[1] = char(0x80 | ((c >> 6) & 0x3F));
        b[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    b[0] = char(0xF0 | (c >> 18));
    b[1] = char(0x80 | ((c >> 12) & 0x3F));
    b[2] = char(0x80 | ((c >> 6) & 0x3F));
    b[3] = char(0x80 | (c & 0x3F));
    return 4;
}
} // namespace

size_t utf16ToUtf8(const Steinberg::char16* text, char* out, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    size_t used = 0;
    for (size_t i = 0; text && text[i] != 0;)
    {
        char32_t c = char16_t(text[i++]);
        // Peeking at text[i] stays in bounds, as it is at worst the terminator. The pair D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(text[i++]) - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        char bytes[4];
        size_t len = encode(c, bytes);
        // The extra one reserves the terminator's place.
        if (used + len + 1 > capacity) break;
        for (size_t k = 0; k < len; ++k)
            out[used++] = bytes[k];
    }
    out[used] = 0;
    return used;
}
