// Text conversions of AudioEffect: fixed eight-character decimals for parameter displays.
#include "core/plugin/AudioEffect.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr int fieldWidth = 8;

/// Writes the eight-character decimal of value into out (room for 9 bytes) or a
/// replacement text when it does not fit: integer parts of more than 7 digits (6 for a
/// negative value) would lose their leading digits, so they read "Huge!" instead.
void formatFixed(float value, char (&out)[fieldWidth + 1])
{
    if (std::isnan(value))
    {
        kvCopyString(out, "NaN", sizeof out);
        return;
    }
    const bool negative = value < 0.0f;
    const double magnitude = std::fabs(static_cast<double>(value));
    const double integerPart = std::trunc(magnitude);
    const double limit = negative ? 1e6 : 1e7;
    if (!(integerPart < limit))
    {
        kvCopyString(out, "Huge!", sizeof out);
        return;
    }

    char digits[8];
    int count = 0;
    auto whole = static_cast<int64_t>(integerPart);
    do
    {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);

    int pos = 0;
    if (negative) out[pos++] = '-';
    while (count > 0)
        out[pos++] = digits[--count];
    out[pos++] = '.';

    const int fractionDigits = fieldWidth - pos;
    if (fractionDigits > 0)
    {
        const double scale = std::pow(10.0, fractionDigits);
        auto fraction = static_cast<int64_t>((magnitude - integerPart) * scale);
        if (fraction >= static_cast<int64_t>(scale)) fraction = static_cast<int64_t>(scale) - 1;
        for (int i = fieldWidth - 1; i >= pos; --i)
        {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        pos = fieldWidth;
    }
    out[pos] = '\0';
}
} // namespace

void AudioEffect::float2string(float value, char* text, int32_t maxLen)
{
    char field[fieldWidth + 1];
    formatFixed(value, field);
    kvCopyString(text, field, maxLen);
}

void AudioEffect::dB2string(float value, char* text, int32_t maxLen)
{
    if (value <= 0.0f)
        kvCopyString(text, "-oo", maxLen);
    else
        float2string(20.0f * std::log10(value), text, maxLen);
}

void AudioEffect::Hz2string(float samples, char* text, int32_t maxLen)
{
    float2string(samples == 0.0f ? 0.0f : sampleRate / samples, text, maxLen);
}

void AudioEffect::ms2string(float samples, char* text, int32_t maxLen)
{
    float2string(samples * 1000.0f / sampleRate, text, maxLen);
}

void AudioEffect::int2string(int32_t value, char* text, int32_t maxLen)
{
    if (value >= 100000000)
    {
        kvCopyString(text, "Huge!", maxLen);
        return;
    }
    // Unsigned magnitude: negating the most negative value would overflow.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[12];
    int count = 0;
    while (magnitude > 0)
    {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    char out[13];
    int pos = 0;
    if (value < 0) out[pos++] = '-';
    while (count > 0)
        out[pos++] = digits[--count];
    out[pos] = '\0';
    kvCopyString(text, out, maxLen);
}
