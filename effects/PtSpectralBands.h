#pragma once
// The Spectrum's band loop: per sample, 32 gated taps of the input lines feed 32
// state-variable band-passes whose outputs are weighted, panned and summed.
//
//   tap     u = write - t (plus L while negative), x = line[u] interpolated x gate
//           (the line holds each slot's left and right side by side: one read serves both)
//   filter  hp = x - q bp - lp,  bp += f hp,  lp += f bp
//   output  out = sum over j in band order of (gain_j x level_j) x bp_j
//
// The bands run eight at a time (two SSE2 or one AVX register); the sums keep their
// band order, so the result is the scalar loop's to the bit
// (tests/support/PtSpectralBandsScalar.h).

#include "core/effect/KvSmoother.h"

#include <cstdint>

/// The one-pole smoothers of the unit (200 Hz at its rate).
using PtSpectralSmoother = KvOnePole;

/// Everything one call of the band loop reads and advances. Arrays hold 32 bands; on
/// 32-byte boundaries no wide read of them straddles two cache lines.
struct PtSpectralBands
{
    static constexpr int kBands = 32;

    const float* line = nullptr; ///< slot i: left at 2 i, right at 2 i + 1
    float length = 0.0f;         ///< line length L in samples (at least 2)
    uint32_t write = 0;          ///< line index of the block's first sample; advanced
    int32_t* gateCounter = nullptr;
    int32_t counterCap = 0; ///< the gate counter stops here
    float fadeLength = 32.0f;

    double* delay = nullptr; ///< band delay times in samples (ramps' current values)
    const double* delayStep = nullptr;
    float* tuning = nullptr; ///< tuning ramp, copied into f every sample
    const float* tuningStep = nullptr;
    float* enable = nullptr;
    const float* enableStep = nullptr;
    float* f = nullptr;
    float* low[2] = {};
    float* band[2] = {};
    float* q = nullptr;

    PtSpectralSmoother* resonance = nullptr;
    PtSpectralSmoother* bands = nullptr;
    PtSpectralSmoother* input = nullptr;
    PtSpectralSmoother* pan = nullptr;
    float resonanceTarget = 0.0f, bandsTarget = 0.0f, inputTarget = 0.0f, panTarget = 0.0f;
    int32_t pattern = 0; ///< pan pattern: 0 "Pan", 1 "Pan 2", 2 "Pan 3"

    /// Replaces frames samples of left and right with the bands' sum.
    void run(float* left, float* right, int32_t frames);
};
