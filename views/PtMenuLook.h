#pragma once
// The product's look for the toolkit's option menus and list views, applied by every
// view to each menu and list it makes.

#include "gui/KvOptionMenu.h"
#include "gui/base/CColor.h"

#include <cstdint>

class KvListView;
class PtLooks;
struct PtColour;

/// The edit context's colours as the kit's (opaque).
CColor ptColour(const PtColour* colour);

/// Rows 52 high in "KorvaneFont DemiBold", dark list, green scrollbar thumb, the
/// looks' menu frame (null looks: the shared images, the kit's font and frame); extraColours also
/// sets the caption colours, plainRows draws rows without the current-row bar. A menu wider than 2
/// px also takes clicks 16 px left of it and 8 px around the other sides. Answers the menu.
KvOptionMenu* styleOptionMenu(KvOptionMenu* menu, PtLooks* looks, bool extraColours,
                              bool plainRows);

/// Row drawing of styled menus: the current row on a dark bar, bright text; others
/// bright while hovered, else dim.
void drawMenuItem(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                  KvOptionMenuEntryInfo* entry, bool hovered, int32_t index);
/// The same without the current-row bar.
void drawMenuItemPlain(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                       KvOptionMenuEntryInfo* entry, bool hovered, int32_t index);

/// The browser's list: slim sliced thumb and track, the grab area kListGrabMargin wider
/// each side.
void styleListView(KvListView* list, PtLooks* looks);

/// @name Values the look fixes
inline constexpr uint64_t kMenuProductLook = 0x1000000;
inline constexpr CColor kMenuListColor{29, 29, 27, 255};
inline constexpr CColor kMenuCurrentRowColor{43, 40, 47, 255};
/// The current row's bar, from the row's top; every row's text is centred in it.
inline constexpr int32_t kMenuBarHeight = 44;
/// The bar reaches this far left of the row's text area.
inline constexpr int32_t kMenuBarLeftOverhang = 14;
/// The browser list's scrollbar grab area, wider than the thumb each side.
inline constexpr int32_t kListGrabMargin = 14;
inline constexpr CColor kMenuTrackColor{46, 47, 50, 255};
inline constexpr CColor kMenuThumbColor{111, 219, 162, 255};
