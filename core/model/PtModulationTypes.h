#pragma once
// The modulation types, one row each: what the lanes, the randomizer, the step-curve editor
// and the modulation panel need to know of a type. A type's number is its row and is stored
// with every record, so rows are only ever appended. The places that treat types
// differently switch over a row's family, never over the type: a type of a known family is
// a row here plus its artwork (the chooser's and the type button's icons).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

enum class ModulationType : uint8_t
{
    RawValue = 0,
    FromTo = 1,
    Stepsequencer = 2,
    Steptrain = 3,
    EnvelopeFollower = 4,
    AttackAndRelease = 5,
    LfoSine = 6,
    LfoSquare = 7,
    LfoTriangular = 8,
    LfoSawtooth = 9,
    Random = 10,
};

/// How a type moves the value: the lanes feed it, the editor draws and edits it, the
/// randomizer fills it by its family.
enum class PtModulationFamily : uint8_t
{
    None,       ///< a damaged type byte: answers 0, nothing drawn or fed
    Raw,        ///< the value itself; host automation may stand in for it
    Ramp,       ///< a curved move from the value to a target over the zone, repeated
    Glide,      ///< one value per step, gliding from the one before
    Pulses,     ///< pulse trains per step with attack and decay shares
    Follower,   ///< the value plus the lane's input level
    Edges,      ///< a rise in the first step and a fall in the last
    Lfo,        ///< the value plus a periodic shape
    RandomWalk, ///< the value plus seeded random targets, one per period, with glide
};

/// One knob of the modulation panel: its caption and the record attribute it edits
/// (the numbers of PtParameterData::setAttribute; 0: no knob).
struct PtModulationKnob
{
    const char* caption = nullptr;
    int8_t attribute = 0;
};

struct PtModulationTypeRow
{
    /// As the chooser and the host show it.
    const char* name;
    /// The chooser's line under the name.
    const char* description;
    PtModulationFamily family;
    /// The Lfo family's shape at f, the fraction of its phase (0 <= f < 1).
    float (*shape)(float f);
    /// The modulation panel's knobs, left to right.
    PtModulationKnob knobs[3];
};

inline float ptLfoSine(float f)
{
    return std::sin(f * 6.2831855f - 1.5707964f) * 0.5f + 0.5f;
}
inline float ptLfoSquare(float f)
{
    return f < 0.5f ? 1.0f : 0.0f;
}
inline float ptLfoTriangle(float f)
{
    return f < 0.5f ? 2.0f * f : 2.0f - 2.0f * f;
}
inline float ptLfoSawtooth(float f)
{
    return 1.0f - f;
}

inline constexpr int modulationTypeCount = 11;

// clang-format off
inline constexpr PtModulationTypeRow ptModulationTypes[modulationTypeCount] = {
    {"Raw Value", "No modulation", PtModulationFamily::Raw, nullptr, {}},
    {"From To", "Simple value transition with slope", PtModulationFamily::Ramp, nullptr,
     {{"Target", 10}, {"Slope", 11}, {"Tempo", 5}}},
    {"Stepsequencer", "Stepsequencer with smoothness", PtModulationFamily::Glide, nullptr,
     {{"Smooth", 4}, {}, {}}},
    {"Steptrain", "Pulse sequence, shift + click to multiply", PtModulationFamily::Pulses, nullptr,
     {{"Attack", 4}, {"Decay", 6}, {}}},
    {"Envelope Follower", "Audio to envelope", PtModulationFamily::Follower, nullptr,
     {{"Attack", 1}, {"Release", 2}, {"Amt", 3}}},
    {"Attack and Release", "Attack, release and from value", PtModulationFamily::Edges, nullptr,
     {{"From", 7}, {"Attack", 8}, {"Release", 9}}},
    {"LFO Sine", "Generate sine signal", PtModulationFamily::Lfo, ptLfoSine,
     {{"Amt", 7}, {"Offset", 8}, {"Speed", 9}}},
    {"LFO Square", "Generate square signal", PtModulationFamily::Lfo, ptLfoSquare,
     {{"Amt", 7}, {"Offset", 8}, {"Speed", 9}}},
    {"LFO Triangular", "Generate triangular signal", PtModulationFamily::Lfo, ptLfoTriangle,
     {{"Amt", 7}, {"Offset", 8}, {"Speed", 9}}},
    {"LFO Sawtooth", "Generate sawtooth signal", PtModulationFamily::Lfo, ptLfoSawtooth,
     {{"Amt", 7}, {"Offset", 8}, {"Speed", 9}}},
    {"Random", "Generate random sequence", PtModulationFamily::RandomWalk, nullptr,
     {{"Amt", 7}, {"Smooth", 8}, {"Speed", 9}}},
};
// clang-format on

constexpr bool ptValidModulationType(int type)
{
    return type >= 0 && type < modulationTypeCount;
}

/// The row of a valid type.
constexpr const PtModulationTypeRow& ptModulationType(int type)
{
    return ptModulationTypes[type];
}

/// The family of every type byte (None outside the table): one load on the audio thread.
inline constexpr auto ptModulationFamilies = []
{
    std::array<PtModulationFamily, 256> families{};
    for (int type = 0; type < modulationTypeCount; ++type)
        families[size_t(type)] = ptModulationTypes[type].family;
    return families;
}();

constexpr PtModulationFamily ptModulationFamily(uint8_t type)
{
    return ptModulationFamilies[type];
}
