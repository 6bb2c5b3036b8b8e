#pragma once
// The Tonalizer's eight comb voices for a run of samples. Per sample and voice k:
//
//   position = writeIndex - glide_k (wrapped into [0, length)), y = line_k at position
//   out += g_k y, g_k = 1 below m, the fraction at m, 0 above (1 for every voice when all sound)
//   classic:    a = fb y + e,  lineL = q aL + p aR,  lineR = q aR + p aL
//   chord pan:  lineL = fb yL + cL_k eL,  lineR = fb yR + cR_k eR
//
// A voice's line holds its two channels side by side (cell i at 2i, 2i + 1). Per sample the
// eight voices' glides and positions are one vector each and their stereo cells two, each lane
// exactly the scalar arithmetic (KvGlide::moveTo, the reads and writes); an SSE2 and an AVX2 copy,
// chosen once by the processor (KvVectorPath).
//
// Positions count in a line of length cells, but no voice reads further back than one
// period of its lowest note: each line keeps only its newest cells (a power of two), the
// write index's own at the cursor, and position x's at the cursor less x's distance
// behind the write index.

#include "core/effect/KvSmoother.h"

#include <cstdint>

/// One sample's controls, from the unit's smoothers.
struct PtTonalizerControls
{
    float fb = 0.0f;
    float eL = 0.0f, eR = 0.0f;
    /// Stereo: p = 0.5 - 0.5 h, q = 0.5 + 0.5 h.
    float h = 0.0f, p = 0.0f, q = 0.0f;
    /// Voices below m sound fully, voice m by fraction.
    int32_t m = 0;
    float fraction = 0.0f;
};

struct PtTonalizerVoices
{
    static constexpr int kVoices = 8;
    /// At most this many samples per call.
    static constexpr int kMaxFrames = 64;

    /// Interleaved stereo lines of cells cells each.
    float* lines[kVoices] = {};
    KvGlide* glides = nullptr;
    const float* delayTargets = nullptr;
    int32_t glideSteps = 1;
    uint32_t length = 0;
    uint32_t* writeIndex = nullptr;
    /// Cells each line keeps, a power of two beyond the furthest read; the write index's
    /// cell.
    uint32_t cells = 0;
    uint32_t* cursor = nullptr;
    bool allVoices = false;
    bool chordPan = false;

    /// frames <= kMaxFrames; writes the voices' sum over left and right.
    void run(const PtTonalizerControls* controls, float* left, float* right, int32_t frames) const;
};
