#pragma once
// How the effect panel lays out each lane kind's knobs, one row per kind in the order of
// the lane-kind table (core/model/PtLaneKinds.h). A lane without a lane mixer shows its
// eighth parameter where the mix knob stands.

#include "core/model/PtLaneKinds.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

struct PtEffectPanelLayout
{
    /// The lane kind's name, as the lane-kind table gives it.
    const char* kind;
    /// Knobs a divider follows (-1: none).
    int8_t dividerAfter[2];
    /// Knobs whose option menu stands further right (bit per knob).
    uint8_t shiftedOptions;
    /// Knobs that snap to their middle (bit per knob).
    uint8_t magnetKnobs;
};

constexpr uint8_t ptKnobBits(std::initializer_list<int> knobs)
{
    uint8_t bits = 0;
    for (int k : knobs)
        bits = uint8_t(bits | (1u << k));
    return bits;
}

inline constexpr PtEffectPanelLayout ptEffectPanelLayouts[] = {
    {"Looper A", {0, -1}, 0, 0},
    {"Looper B", {0, 2}, 0, ptKnobBits({1, 2})},
    {"Grain", {0, -1}, 0, 0},
    {"Ring", {0, 2}, 0, 0},
    {"Vinyl", {1, -1}, 0, 0},
    {"Spectrum", {1, -1}, 0, 0},
    {"Tonalizer", {4, -1}, 0, 0},
    {"Crush", {0, 3}, 0, 0},
    {"Filter", {1, 2}, ptKnobBits({0, 3}), 0},
    {"Phaser", {2, -1}, 0, 0},
    {"Modulation", {4, -1}, 0, 0},
    {"Delay", {4, -1}, 0, 0},
    {"Reverb", {4, -1}, 0, 0},
    {"Level", {1, 3}, 0, 0},
};

constexpr bool ptPanelLayoutsFollowTheKinds()
{
    if (std::size(ptEffectPanelLayouts) != std::size_t(ptLaneKindCount)) return false;
    for (int32_t k = 0; k < ptLaneKindCount; ++k)
        if (std::string_view(ptEffectPanelLayouts[k].kind) != ptLaneKinds[k].name) return false;
    return true;
}
static_assert(ptPanelLayoutsFollowTheKinds(), "one panel layout per lane kind, in its order");

/// The layout of a lane, or nullptr outside the kinds.
constexpr const PtEffectPanelLayout* ptEffectPanelLayout(int32_t lane)
{
    return ptValidLaneKind(lane) ? &ptEffectPanelLayouts[lane] : nullptr;
}
