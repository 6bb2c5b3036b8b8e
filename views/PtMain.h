#pragma once
// The sequencer grid: the fourteen lanes of the current pattern in effect order, each
// with its label, zone row, on/off switch and row menu, under the transport, the step
// rate, the loop bar and the edit menu, with the effect-order column over the labels.
// It listens to all of its children and makes every edit they ask for (PtGridEdits
// holds the model side). UI thread only.

#include "core/edit/PtViewHooks.h"
#include "core/model/PtLaneKinds.h"
#include "gui/KvViewContainer.h"
#include "views/KvOrderControl.h"

#include <cstdint>
#include <memory>

class CBitmap;
class COffscreenContext;
class KvImage;
class KvOptionMenu;
class PtButton;
class PtGridEdits;
class PtGuiHelper;
class PtMenuOpener;
class PtNumSteps;
class PtZoneView;
class PtEditorServices;
class PtLooks;

class PtMain : public KvViewContainer,
               public CControlListener,
               public PtGridHook,
               public KvOrderHoverTarget
{
public:
    static constexpr int32_t kRows = ptLaneKindCount;
    static constexpr int32_t kRowHeight = 56;
    static constexpr int32_t kRowsTop = 95;

    /// @name Children by tag
    enum Tag : int32_t
    {
        kTagStartStop = 0,
        kTagEditButton = 124,
        kTagLoopBar = 1001,
        kTagHostSync = 1002,
        kTagRateMenu = 1003,
        kTagPlaying = 1005,
        kTagRateOpener = 1006,
        kTagZoneRow = 1009,
        kTagRowMenu = 1024,
        kTagEditMenu = 1039,
        kTagLaneSwitch = 1041,
        kTagRowButton = 1056,
        kTagOrderColumn = 1071,
        kTagLearnMenu = 1073,
    };

    /// Builds the children, makes the lanes' bitmap copies, lays the rows out and
    /// colours them. The grid registers itself in the edit context.
    PtMain(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
           PtGuiHelper* editContext, PtLooks& looks);
    ~PtMain() override;

    /// Rows in the engine's current effect order.
    void layoutRows();
    /// Recolours every lane's label, row background and zone row from the lane colours.
    void updateRowColors();
    /// Hover row of the order column for a pointer at where (frame coordinates).
    void setHoverRow(const CPoint& where) override;
    void clearHoverRow() override;
    /// The hover row a pointer at where gives: -1 outside the column or while it drags.
    int32_t hoverRowAt(const CPoint& where) const;

    /// @name The zone clipboard (shared by every grid of the module)
    void copyZones();
    void pasteZones();
    void selectFirstZone(int32_t lane);

    /// @name KvViewContainer
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    /// The grid's picture, background included, is copied over its whole area.
    bool coversRect(const CRect& r) const override { return visible && size.contains(r); }
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    /// The shade's "mousedown" closes the preset browser and the about panel.
    bool notify(CBaseObject* sender, const char* message) override;

    /// Every edit of the children arrives here.
    void valueChanged(CControl* control) override;
    using KvControl::valueChanged;

    /// The undo step restored rows wholesale: the zone rows drop what they held.
    void refreshRows() override;

    /// The on/off learn menu's rows for the lane in its context tag.
    void buildOnOffLearnMenuLabels(KvOptionMenu* menu);

    /// @name Read by tests and the editor
    int32_t getHoverRow() const { return hoverRow; }
    int32_t getDropTarget() const { return dropTarget; }
    bool isDragging() const { return dragging; }
    bool isGridDirty() const { return gridDirty; }
    int32_t rowOrderAt(int32_t row) const { return rowOrder[row]; }
    CBitmap* rowBackgroundOf(int32_t lane) const { return rowBackground[lane]; }
    CBitmap* rowLabelOf(int32_t lane) const { return rowLabel[lane]; }
    PtGridEdits& edits() { return *gridEdits; }
    PtZoneView* zoneRow(int32_t lane) const { return zoneRows[lane]; }
    PtNumSteps* getLoopBar() const { return loopBar; }
    KvOrderControl* getOrderColumn() const { return orderColumn; }
    KvOptionMenu* getRateMenu() const { return rateMenu; }
    KvOptionMenu* getEditMenu() const { return editMenu; }
    KvOptionMenu* getLearnMenu() const { return learnMenu; }
    KvOptionMenu* getRowMenu(int32_t row) const { return rowMenus[row]; }
    PtButton* getLaneSwitch(int32_t lane) const { return laneSwitches[lane]; }
    PtMenuOpener* getRateOpener() const { return rateOpener; }
    float playingFrameOffset = 0.0f;

private:
    void buildChildren();
    void buildMenus();
    void buildRows();
    void rebuildPicture();
    void drawLabels(CDrawContext* context);
    void drawEditMenuItem(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                          const char* text, bool hovered, int32_t index);
    void redrawLabels();
    void openPopup(KvOptionMenu* menu);
    void orderDrag(float phase);
    void showPattern(int32_t pattern);
    int32_t displayRowOf(int32_t lane) const;
    void repaintColourStripe();
    /// The open editor's services, null without one.
    PtEditorServices* services() const;

    PtLooks& looks;

    PtGuiHelper* editContext;
    std::unique_ptr<PtGridEdits> gridEdits;
    /// Background, labels and row backgrounds, rebuilt when gridDirty is set.
    std::unique_ptr<COffscreenContext> picture;
    PtMenuOpener* rateOpener = nullptr;
    KvOrderControl* orderColumn = nullptr;
    PtNumSteps* loopBar = nullptr;
    KvOptionMenu* rateMenu = nullptr;
    PtButton* editButton = nullptr;
    KvOptionMenu* editMenu = nullptr;
    KvOptionMenu* learnMenu = nullptr;
    PtButton* startStop = nullptr;
    KvImage* playingImage = nullptr;
    PtButton* hostSyncButton = nullptr;
    PtZoneView* zoneRows[kRows] = {};
    KvOptionMenu* rowMenus[kRows] = {};
    PtButton* rowButtons[kRows] = {};
    PtButton* laneSwitches[kRows] = {};
    float lastHostSync = -1.0f;
    int32_t rowOrder[kRows] = {};
    CBitmap* rowBackground[kRows] = {};
    CBitmap* rowLabel[kRows] = {};
    int32_t lastPatternChangeCounter = -1;
    int32_t hoverRow = -1;
    int32_t shownPattern = 0;
    int32_t dropTarget = 0;
    bool dragging = false;
    bool gridDirty = true;
};
