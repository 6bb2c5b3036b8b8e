#pragma once
// Measurements on rendered audio: the level of one frequency (a single DFT bin at any
// frequency, by correlation), a system's gain measured on noise, a strongest-line search,
// zero-crossing frequency and block-edge steps.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ptmeasure
{
constexpr double pi = 3.141592653589793;

/// Amplitude of the sine component at hz (exact for whole cycles, close for long spans).
inline double amplitude(const float* x, std::size_t n, double hz, double rate)
{
    double s = 0.0, c = 0.0;
    const double w = 2.0 * pi * hz / rate;
    for (std::size_t i = 0; i < n; ++i)
    {
        s += double(x[i]) * std::sin(w * double(i));
        c += double(x[i]) * std::cos(w * double(i));
    }
    return 2.0 * std::sqrt(s * s + c * c) / double(n);
}
inline double amplitude(const std::vector<float>& x, double hz, double rate)
{
    return amplitude(x.data(), x.size(), hz, rate);
}
/// Phase (radians) of the component at hz, relative to a sine starting at sample 0.
inline double phase(const float* x, std::size_t n, double hz, double rate)
{
    double s = 0.0, c = 0.0;
    const double w = 2.0 * pi * hz / rate;
    for (std::size_t i = 0; i < n; ++i)
    {
        s += double(x[i]) * std::sin(w * double(i));
        c += double(x[i]) * std::cos(w * double(i));
    }
    return std::atan2(c, s);
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

/// Gain at hz of the system that made y from x (noise, say) over [from, to): Hann-windowed
/// segments of 4096 samples, half overlapping, |sum Y X*| / sum |X|^2 at that frequency.
inline double transferGain(const std::vector<float>& x, const std::vector<float>& y,
                           std::size_t from, std::size_t to, double hz, double rate)
{
    constexpr std::size_t n = 4096;
    const double w = 2.0 * pi * hz / rate;
    double crossRe = 0.0, crossIm = 0.0, input = 0.0;
    for (std::size_t at = from; at + n <= to && at + n <= x.size() && at + n <= y.size();
         at += n / 2)
    {
        double xr = 0.0, xi = 0.0, yr = 0.0, yi = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n));
            const double c = hann * std::cos(w * double(i)), s = hann * std::sin(w * double(i));
            xr += double(x[at + i]) * c;
            xi -= double(x[at + i]) * s;
            yr += double(y[at + i]) * c;
            yi -= double(y[at + i]) * s;
        }
        crossRe += yr * xr + yi * xi;
        crossIm += yi * xr - yr * xi;
        input += xr * xr + xi * xi;
    }
    return input > 0.0 ? std::hypot(crossRe, crossIm) / input : 0.0;
}

/// The frequency of the strongest line between from and to Hz, in steps of step Hz.
inline double strongest(const std::vector<float>& x, double from, double to, double step,
                        double rate)
{
    double best = from, level = -1.0;
    for (double f = from; f <= to; f += step)
        if (const double a = amplitude(x, f, rate); a > level)
        {
            level = a;
            best = f;
        }
    return best;
}

/// Level of the component at hz over [from, end), Hann-windowed: a sharper look at one of
/// several close lines than amplitude() gives.
inline double hannLevel(const std::vector<float>& x, std::size_t from, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    const std::size_t n = x.size() - from;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n));
        const double phase = 2.0 * pi * hz * double(i) / rate;
        re += w * x[from + i] * std::cos(phase);
        im += w * x[from + i] * std::sin(phase);
    }
    return std::sqrt(re * re + im * im);
}
/// The strongest Hann-windowed line over [from, end) between lo and hi Hz, in steps of 0.1 %.
inline double strongestHann(const std::vector<float>& x, std::size_t from, double lo, double hi,
                            double rate)
{
    double best = lo, level = 0.0;
    for (double hz = lo; hz <= hi; hz *= 1.001)
        if (const double l = hannLevel(x, from, hz, rate); l > level) level = l, best = hz;
    return best;
}

/// Frequency from upward zero crossings (for a signal with one dominant period).
inline double crossingFrequency(const float* x, std::size_t n, double rate)
{
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    return count < 2 ? 0.0 : double(count - 1) * rate / double(last - first);
}

/// Largest sample-to-sample step over [from, to).
inline float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

/// Root mean square of x.
inline double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * double(v);
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}
/// Sum of squares of x over [from, to), cut at its end (its energy).
inline double energy(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * double(x[i]);
    return sum;
}
/// Mean square of x over [from, to) (its power there).
inline double power(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return to > from ? energy(x, from, to) / double(to - from) : 0.0;
}
/// Root mean square of x over [from, from + n).
inline double rms(const std::vector<float>& x, std::size_t from, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + n; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(n));
}
/// Largest magnitude in x over [from, to), cut at its end.
inline float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}
/// Root mean square of x - y over their common length.
inline double rmsDifference(const std::vector<float>& x, const std::vector<float>& y)
{
    const std::size_t n = std::min(x.size(), y.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += (double(x[i]) - double(y[i])) * (double(x[i]) - double(y[i]));
    return n == 0 ? 0.0 : std::sqrt(sum / double(n));
}
} // namespace ptmeasure
