#pragma once
// The fourteen lane kinds, listed once. A lane's index is its kind. The sequencer reads
// which lanes ring on and which it mixes, the processing object lays out the host
// parameters from the counts, the editor takes its default colours and the effect panel's
// knob layout from here. The units
// themselves are made above the core (effects/PtEffectFactory), in this order.

#include <cstdint>
#include <initializer_list>

class KvEffect;
class PtSystemInfo;

/// Makes the unit of a lane kind; the caller owns what it returns (null: no unit).
using PtUnitMaker = KvEffect* (*)(int32_t kind, PtSystemInfo* context);

struct PtLaneKind
{
    /// What a musician calls the lane (the unit classes are named differently).
    const char* name;
    /// Keeps being processed after its zones so its echoes and loops ring out.
    bool tail;
    /// The lane slot mixes dry and wet; false: the unit mixes inside itself.
    bool laneMixer;
    /// The unit's own level comes from its parameters: its mix starts fully wet.
    bool startsFullyWet;
    /// Parameters the unit exports to the host.
    int32_t hostParameters;
    /// Default lane colour, an index into the editor's palette.
    int32_t paletteIndex;
    /// The effect panel: knobs a divider follows (-1: none), knobs whose option menu
    /// stands further right and knobs that snap to their middle (a bit per knob).
    int8_t dividerAfter[2];
    uint8_t shiftedOptions;
    uint8_t magnetKnobs;
};

/// A set of knobs as bits, knob k at bit k.
constexpr uint8_t ptKnobBits(std::initializer_list<int> knobs)
{
    uint8_t bits = 0;
    for (int k : knobs)
        bits = uint8_t(bits | (1u << k));
    return bits;
}

inline constexpr int32_t ptLaneKindCount = 14;

inline constexpr PtLaneKind ptLaneKinds[ptLaneKindCount] = {
    // name, tail, mixer, fully wet, host parameters, colour, dividers, shifted options, magnets
    {"Looper A", false, true, false, 7, 32, {0, -1}, 0, 0},
    {"Looper B", true, true, false, 7, 35, {0, 2}, 0, ptKnobBits({1, 2})},
    {"Grain", true, true, false, 6, 3, {0, -1}, 0, 0},
    {"Ring", false, true, false, 6, 4, {0, 2}, 0, 0},
    {"Vinyl", false, true, false, 6, 6, {1, -1}, 0, 0},
    {"Spectrum", true, true, false, 7, 7, {1, -1}, 0, 0},
    {"Tonalizer", false, true, false, 7, 8, {4, -1}, 0, 0},
    {"Crush", false, true, false, 6, 15, {0, 3}, 0, 0},
    {"Filter", false, true, false, 7, 17, {1, 2}, ptKnobBits({0, 3}), 0},
    {"Phaser", false, true, false, 6, 18, {2, -1}, 0, 0},
    {"Modulation", true, true, false, 7, 24, {4, -1}, 0, 0},
    {"Delay", true, false, false, 8, 25, {4, -1}, 0, 0},
    {"Reverb", true, false, true, 8, 26, {4, -1}, 0, 0},
    {"Level", false, true, false, 5, 27, {1, 3}, 0, 0},
};

constexpr bool ptValidLaneKind(int32_t kind)
{
    return kind >= 0 && kind < ptLaneKindCount;
}

/// Host parameters a lane takes: its on/off switch, the unit's parameters, and the lane
/// mixer's knob unless the unit already exports eight.
constexpr int32_t ptLaneHostParameters(int32_t kind)
{
    const int32_t count = ptLaneKinds[kind].hostParameters;
    return 1 + count + (count < 8 ? 1 : 0);
}

/// StartStop, DryWet, Swing and Pattern come before the lanes.
inline constexpr int32_t ptFixedHostParameters = 4;

/// Host index of a lane's on/off switch; its parameters follow it.
constexpr int32_t ptLaneHostBase(int32_t kind)
{
    int32_t base = ptFixedHostParameters;
    for (int32_t k = 0; k < kind; ++k)
        base += ptLaneHostParameters(k);
    return base;
}

inline constexpr int32_t ptLaneHostParameterCount = ptLaneHostBase(ptLaneKindCount);
