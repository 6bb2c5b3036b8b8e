// What the editor offers its panels: their looks (images by name, fonts, popup frames,
// the shared popups) and the few requests that reach another panel.

#include "gui/KvImage.h"
#include "views/KvUniClientEditor.h"
#include "views/PtAboutView.h"
#include "views/PtBrowserView.h"
#include "views/PtGenericFXView.h"
#include "views/PtHead.h"
#include "views/PtMain.h"
#include "views/PtSettingsView.h"

namespace
{
/// The shared images alone, for controls made outside an editor.
class PtSharedArt final : public PtLooks
{
public:
    CBitmap* image(PtArt art) override { return KvUniClientEditor::getBitmap(ptArtId(art)); }
    CFontDesc* font(PtFont) override { return nullptr; }
    const KvFrameStyle* menuFrame() override { return nullptr; }
    const KvFrameStyle* panelFrame() override { return nullptr; }
    KvOptionMenu* learnPopup() override { return nullptr; }
    void drawLearnMenuRow(CDrawContext*, const CRect&, const std::string&, bool, int32_t) override
    {
    }
    KvViewContainer* valuePopupBox() override { return nullptr; }
    KvLabel* valuePopupText() override { return nullptr; }
};
} // namespace

PtLooks& ptSharedArt()
{
    static PtSharedArt shared;
    return shared;
}

// ---- looks ----------------------------------------------------------------------

CBitmap* KvUniClientEditor::image(PtArt art)
{
    return getBitmap(ptArtId(art));
}

CFontDesc* KvUniClientEditor::font(PtFont weight)
{
    switch (weight)
    {
    case PtFont::Regular:
        return fontRegular;
    case PtFont::Medium:
        return fontMedium;
    case PtFont::DemiBold:
        return fontDemiBold;
    case PtFont::Bold:
        return fontBold;
    }
    return nullptr;
}

const KvFrameStyle* KvUniClientEditor::menuFrame()
{
    return &popupStyle;
}

const KvFrameStyle* KvUniClientEditor::panelFrame()
{
    return &panelStyle;
}

// ---- requests that reach another panel --------------------------------------------

void KvUniClientEditor::openPanel(PtFloatingPanel panel)
{
    KvViewContainer* shown = nullptr;
    int32_t closeMode = 2;
    switch (panel)
    {
    case PtFloatingPanel::About:
        shown = aboutView;
        closeMode = 10;
        break;
    case PtFloatingPanel::Settings:
        shown = settingsView;
        break;
    case PtFloatingPanel::Browser:
        if (browserView && browserView->isVisible())
        {
            browserView->looseFocus();
            return;
        }
        shown = browserView;
        break;
    }
    if (!shown) return;
    shown->bringToFront(closeMode);
    showShade(true);
    if (panel == PtFloatingPanel::Browser) browserView->refresh();
}

bool KvUniClientEditor::closePanelsUnderShade()
{
    // The settings panel closes itself; the browser and the about panel close here.
    bool closed = false;
    for (KvViewContainer* panel :
         {static_cast<KvViewContainer*>(browserView), static_cast<KvViewContainer*>(aboutView)})
        if (panel && panel->isVisible())
        {
            panel->looseFocus();
            panel->setVisible(false);
            closed = true;
        }
    return closed;
}

bool KvUniClientEditor::isShade(const void* sender) const
{
    // Senders come as the object that notified: compare at that base, not at the image's.
    return sender && shadeOverlay &&
           sender == static_cast<const void*>(static_cast<const CBaseObject*>(shadeOverlay));
}

void KvUniClientEditor::laneColoursChanged()
{
    if (head) head->updateColours();
}

void KvUniClientEditor::gridChanged()
{
    if (mainView) mainView->setDirty(true);
}

void KvUniClientEditor::undoStepApplied()
{
    if (effectView) effectView->takeLiveValuesAfterUndo();
}
