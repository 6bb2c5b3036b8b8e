#pragma once
// Position-to-weight lookup over a shared window table: the cross-fade window
// of the delay's two read heads. Window 0 is a triangle of 256 entries,
// entry k = min(k, 255 - k) / 128, plus a guard entry 256 = entry 255 so that
// interpolation at the end needs no test.

#include <cstdint>

class KvRamp
{
public:
    static constexpr int kWindowSize = 257;

    /// The shared window of shape s; only shape 0 exists, other shapes answer null.
    static const float* windowTable(int shape);

    /// Selects window 0 and sets the range as setRange(n).
    void init(int n);
    /// n >= 0: range [0, n); n < 0: range [n, 0). An empty range maps every position to 0.
    void setRange(int n);
    /// Selects a shared window that exists; any other shape leaves the selection.
    void setShape(int s);

    /// Window weight at position x in [rangeFrom, rangeTo), interpolated linearly
    /// between neighbouring entries; positions outside the range are clamped.
    float weight(double x) const;

    const float* table = windowTable(0);
    int32_t rangeFrom = 0;
    int32_t rangeTo = 0;
    double inverse = 0.0;
};
