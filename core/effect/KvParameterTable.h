#pragma once
// One row per parameter of a unit: everything the effect panels, the pattern
// model and the randomizer ask about it. A unit lists its rows once, as a
// constexpr table, and every query reads that table.

#include <cstddef>
#include <cstdint>
#include <span>

enum class KvDisplay : uint8_t
{
    Scaled,    ///< format of value x scale + offset
    ScaledInt, ///< format of trunc(value x scale + offset), an integer
    Centred,   ///< "-100 %", "100 %" at the ends, else "%2.1f %%" of 200 v - 100
    Balance,   ///< "L50", "Center", "R50"
    None,      ///< no text is written
    Custom,    ///< the unit writes the text itself
};

struct KvParameterSpec
{
    const char* name;
    float defaultValue;
    bool bipolar = false;
    /// Menu entries; empty when the parameter has no menu.
    std::span<const char* const> menu = {};
    /// Knob positions of a stepped parameter: one entry for every option, or one
    /// entry per menu option. Empty: continuous.
    std::span<const float> steps = {};
    KvDisplay display = KvDisplay::Scaled;
    const char* format = "%3.2f";
    float scale = 100.0f;
    float offset = 0.0f;
    /// The value the lane randomizer keeps this parameter away from; -1 for none.
    float avoid = -1.0f;
    /// False for the few parameters whose value the constructor leaves at 0 until
    /// the lane sends one (their default still answers getDefault).
    bool initial = true;
    /// A parameter without a menu that still keeps a choice sent to it, as given,
    /// for getOption (nothing else reads it).
    bool keepsChoice = false;
};

/// Truncates towards zero; NaN gives 0 and values beyond the int range are clamped,
/// so stored values of any size can reach the display safely.
int32_t kvTruncate(double value);

/// Writes the text of a table-described parameter (every kind but Custom).
void kvFormatParameter(const KvParameterSpec& param, float value, char* out, std::size_t size);
/// "-100 %" below 0.0001, "100 %" above 0.99999, else "%2.1f %%" of 200 v - 100.
void kvFormatCentred(float value, char* out, std::size_t size);
/// "L%d" of int(100 - 200 v) below 0.49, "R%d" of int(200 v - 100) above 0.51, else "Center".
void kvFormatBalance(float value, char* out, std::size_t size);
/// Whole milliseconds: "%2.2f ms" below 100, "%2.0f ms" below 1000, else "%2.2f s".
void kvFormatMilliseconds(double ms, char* out, std::size_t size);
/// Bounded copy of a fixed text.
void kvCopyText(const char* text, char* out, std::size_t size);
