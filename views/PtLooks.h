#pragma once
// The looks a panel draws with, handed to it when it is made: the editor's images by
// their names (views/PtArt.h), its fonts, the frames of its popups, the shared learn menu
// and the value popup. The editor is the one full implementation; controls made on their
// own (tests, benches) take ptSharedArt(), which has the shared images and nothing else.
// UI thread only.

#include "views/PtArt.h"

#include <cstdint>
#include <string>

class CBitmap;
class CDrawContext;
class CFontDesc;
class KvLabel;
class KvOptionMenu;
class KvViewContainer;
struct CRect;
struct KvFrameStyle;

enum class PtFont
{
    Regular,
    Medium,
    DemiBold,
    Bold,
};

class PtLooks
{
public:
    /// The shared image while an editor of the module is open, else null.
    virtual CBitmap* image(PtArt art) = 0;
    /// Null until the editor has opened (and without an editor).
    virtual CFontDesc* font(PtFont weight) = 0;
    /// Frames of the option menus' popups and of the message and chooser panels; null
    /// without an editor.
    virtual const KvFrameStyle* menuFrame() = 0;
    virtual const KvFrameStyle* panelFrame() = 0;

    /// @name Shared popups (null without an editor)
    virtual KvOptionMenu* learnPopup() = 0;
    /// Draws a row of a learn menu as the shared learn menu draws its own.
    virtual void drawLearnMenuRow(CDrawContext* context, const CRect& row, const std::string& text,
                                  bool hovered, int32_t index) = 0;
    /// The small popup showing a value being dragged, and its label.
    virtual KvViewContainer* valuePopupBox() = 0;
    virtual KvLabel* valuePopupText() = 0;

    virtual ~PtLooks() = default;
};

/// The shared images and nothing else: for controls made outside an editor.
PtLooks& ptSharedArt();
