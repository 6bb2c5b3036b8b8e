/*
 * Colours here are plain bytes that compare equal only when all four match, alpha included; a
 * default one is opaque black.
 */
#pragma once
#include <cstdint>

/// A colour as four bytes; alpha 255 is opaque.
struct CColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    bool operator==(const CColor&) const = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kTransparentCColor{0, 0, 0, 0};
