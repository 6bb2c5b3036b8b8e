/*
 * Builds one shared triangle window and reads it by position: setRange stores the scale from
 * position to table index, and weight applies it, clamps and interpolates. Until a range is set,
 * weight answers entry 0 for every position.
 */
#include "core/effect/KvRamp.h"

#include <array>
#include <cmath>

namespace
{
std::array<float, KvRamp::kWindowSize> buildTriangle()
{
    std::array<float, KvRamp::kWindowSize> t{};
    for (int k = 0; k < 128; ++k)
    {
        t[k] = float(k) / 128.0f;
        t[255 - k] = float(k) / 128.0f;
    }
    t[256] = t[255];
    return t;
}
} // namespace

const float* KvRamp::windowTable(int shape)
{
    // Built on first use; thread-safe static initialisation.
    static const std::array<float, kWindowSize> triangle = buildTriangle();
    return shape == 0 ? triangle.data() : nullptr;
}

void KvRamp::init(int n)
{
    table = windowTable(0);
    setRange(n);
}

void KvRamp::setRange(int n)
{
    rangeFrom = n < 0 ? n : 0;
    rangeTo = n < 0 ? 0 : n;
    const int32_t span = rangeTo - rangeFrom;
    // An empty range would divide by zero and turn every lookup into NaN.
    inverse = span != 0 ? double(1.0f / float(span)) : 0.0;
}

void KvRamp::setShape(int s)
{
    // weight reads table without a null test, so an unknown shape must not replace it.
    if (const float* t = windowTable(s)) table = t;
}

float KvRamp::weight(double x) const
{
    double index = (x - rangeFrom) * inverse * 255.0;
    // The negated test also catches NaN, which would make the int conversion undefined.
    if (!(index > 0.0)) index = 0.0;
    if (index > 255.0) index = 255.0;
    const int i = int(index);
    const float frac = float(index - i);
    return table[i] + (table[i + 1] - table[i]) * frac;
}
