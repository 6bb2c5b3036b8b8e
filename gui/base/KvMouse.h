#pragma once
// Mouse conventions of the whole control set.

#include <cstdint>

enum KvButtons : int32_t
{
    kLButton = 0x2,
    kMButton = 0x4,
    kRButton = 0x8,
    kShift = 0x10,
    kControl = 0x20,
    kAlt = 0x40,
    kApple = 0x80,
    kButton4 = 0x100,
    kButton5 = 0x200,
    kDoubleClick = 0x400,
    kAnyButton = kLButton | kMButton | kRButton | kButton4 | kButton5,
    kModifierButtons = kShift | kControl | kAlt | kApple,
};

/// Mouse handlers carry a pointer index: two presses can be held at once.
inline constexpr int32_t kvPointerCount = 2;

constexpr bool kvValidPointerIndex(int32_t index)
{
    return index >= 0 && index < kvPointerCount;
}

/// Answers of press, release and move handlers.
enum KvMouseResult : int32_t
{
    kMouseHandled = 1,
    kMouseNotHandled = 2,
    kMouseHandledNoMore = 3,
};

/// Pointer shapes the frame can show.
enum class KvCursor
{
    Default,
    Wait,
    HSize,
    Hand,
};

/// Text alignment of drawString.
enum KvTextAlign : int32_t
{
    kLeftText = 0,
    kCenterText = 1,
    kRightText = 2,
};

/// drawRect styles.
enum class KvDrawStyle
{
    Filled,
    Stroked,
    FilledAndStroked,
};
