/*
 * Turns parameter values into display text. kvFormatParameter picks the formatter from the row's
 * display kind, and the integer displays go through kvTruncate, so no float reaches an int
 * conversion out of range. Each write is bounded by size.
 */
#include "core/effect/KvParameterTable.h"

#include <cmath>
#include <cstdio>
#include <limits>

int32_t kvTruncate(double value)
{
    // Only NaN differs from itself; it must leave here, since it would fail both range tests and
    // reach the undefined cast.
    if (!(value == value)) return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

void kvCopyText(const char* text, char* out, std::size_t size)
{
    if (out != nullptr && size > 0) std::snprintf(out, size, "%s", text);
}

void kvFormatCentred(float v, char* out, std::size_t size)
{
    if (v < 0.0001f)
        kvCopyText("-100 %", out, size);
    else if (v > 0.99999f)
        kvCopyText("100 %", out, size);
    else
        std::snprintf(out, size, "%2.1f %%", double(v * 200.0f - 100.0f));
}

void kvFormatBalance(float v, char* out, std::size_t size)
{
    // 0.25 gives L50 and 0.75 gives R50; 0.49 to 0.51 reads Center, as does NaN, which fails both
    // tests.
    if (v < 0.49f)
        std::snprintf(out, size, "L%d", int(kvTruncate(100.0f - 200.0f * v)));
    else if (v > 0.51f)
        std::snprintf(out, size, "R%d", int(kvTruncate(200.0f * v - 100.0f)));
    else
        kvCopyText("Center", out, size);
}

void kvFormatMilliseconds(double ms, char* out, std::size_t size)
{
    // The switch to whole milliseconds lies just above 99, so 99.4 prints as 99 ms, while 1500
    // prints as 1.50 s.
    if (ms >= 1000.0)
        std::snprintf(out, size, "%2.2f s", ms * 0.001);
    else if (ms > 99.0)
        std::snprintf(out, size, "%2.0f ms", ms);
    else
        std::snprintf(out, size, "%2.2f ms", ms);
}

void kvFormatParameter(const KvParameterSpec& param, float v, char* out, std::size_t size)
{
    // Past this guard, None and Custom still leave out untouched, without even a terminator.
    if (out == nullptr || size == 0) return;
        // The format strings come from our own constant tables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (param.display)
    {
    case KvDisplay::Scaled:
        std::snprintf(out, size, param.format, double(v * param.scale + param.offset));
        break;
    case KvDisplay::ScaledInt:
        std::snprintf(out, size, param.format, int(kvTruncate(v * param.scale + param.offset)));
        break;
    case KvDisplay::Centred:
        kvFormatCentred(v, out, size);
        break;
    case KvDisplay::Balance:
        kvFormatBalance(v, out, size);
        break;
    case KvDisplay::None:
    case KvDisplay::Custom:
        break;
    }
#pragma GCC diagnostic pop
}
