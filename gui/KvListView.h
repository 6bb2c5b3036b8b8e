#pragma once
// A scrolling list of text rows: KvListViewDetail holds the rows (drawing,
// selection, hover, drag and kinetic scrolling, drag-out notifications) and
// KvListView holds the detail and an optional scrollbar, caching the whole list in
// an offscreen image that is rendered again only when something changed.

#include "gui/KvScrollbar.h"
#include "gui/KvViewContainer.h"

#include <cstdint>
#include <string>
#include <vector>

class CDrawContext;
class KvListView;

/// listFlags bits.
enum KvListFlags : uint32_t
{
    kListDragScroll = 0x1,        ///< vertical drags scroll by whole rows
    kListScrolled = 0x2,          ///< state: this press has scrolled (no selection on release)
    kListSelectOnPress = 0x4,     ///< select at the press instead of the release
    kListPressed = 0x8,           ///< state: a press is in progress
    kListLocalCoordinates = 0x10, ///< rows drawn from the view's own top-left (offscreen)
    kListFixedRows = 0x20,        ///< always visibleRows rows, filled up with "empty" ones
    kListAlwaysScrollbar = 0x40,  ///< the scrollbar shows even when every row fits
    kListHover = 0x80,            ///< the hovered row is tracked on idle
    kListFling = 0x100,           ///< kinetic scrolling after a drag
    kListDragOut = 0x200,         ///< a press moving sideways or to another row drags out
    kListDraggingOut = 0x400,     ///< state: drag-out in progress
    kListExtraRow = 0x800,        ///< one more, partly visible row at the bottom
};

/// State bits handed to the row drawing callback.
enum KvListRowState : uint32_t
{
    kRowFirst = 0x1,
    kRowLast = 0x2,
    kRowEmpty = 0x4,
    kRowHovered = 0x8,
};

class KvListViewDetail : public KvControl
{
public:
    /// Draws one row; state may be changed by the callback.
    using DrawRow = void (*)(CDrawContext* context, const CRect& row, const char* text,
                             int32_t index, uint32_t* state, void* data);

    KvListViewDetail(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    /// @name CView, CControl and KvControl
    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    int32_t getContentHeight() override;
    void forgetControl(KvControl* control) override;

    /// A height below 1 counts as 1.
    void setRowHeight(int32_t height);

    /// @name Derived quantities
    int32_t count() const;
    /// The first row shown.
    int32_t first() const;
    /// Rows the scroll position spans; 0 or less when nothing scrolls.
    int32_t range() const { return count() - visibleRows; }
    bool fitsAll() const;
    /// Visible-row index at frame y; negative above the view.
    int32_t rowAt(int32_t y) const;

    /// @name Fields the list and its users set directly
    int32_t rowHeight = 16;
    int32_t visibleRows = 0;
    int32_t pressRow = -1;
    int32_t dragRow = -1;
    CBaseObject* notifyTarget = nullptr;
    DrawRow drawRow = nullptr;
    CPoint notifyPoint;
    void* drawRowData = nullptr;
    std::vector<std::string> rows;
    float scrollPosition = 0.0f;
    KvListView* owner = nullptr;
    int32_t hoverRow = -1;
    uint32_t listFlags = kListDragScroll;
    int64_t lastMoveTime = 0;
    int64_t pressTime = 0;
    int32_t lastY = 0;
    int32_t pressX = 0;
    float velocity = 0.0f;
    float flingFactor = 1.0f;
    bool rightPress = false;

private:
    void notifyOwner(const char* message);
    /// newFirst clamped to the rows that can lead; the scroll position follows.
    void scrollToFirst(int32_t newFirst);
    void contentMoved();
    void measureSpeed(int32_t y, int64_t now);
    void startFling(int64_t now);
    void idleHover();
    void idleFling();
};

class KvListView : public KvViewContainer, public CControlListener
{
public:
    KvListView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
               bool noScrollbar, int32_t scrollbarWidth);
    ~KvListView() override;

    /// @name Drawing through the cached image
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    /// Any change inside repaints the whole list from a fresh image.
    void invalid() override;
    void onIdle(int32_t arg) override;
    void setBounds(const CRect& rect) override;
    void forgetControl(KvControl* control) override;

    /// The detail (tag 0) selected a row, or the scrollbar (tag 1) moved.
    void valueChanged(CControl* control) override;

    /// Shows or hides the scrollbar after the rows changed.
    void updateScrollbar();
    /// Scrolls so that the selection is shown.
    void scrollToSelection();
    /// The product's thumb slices (top, middle, bottom) and bar width.
    void setScrollbarLook(int32_t width, CBitmap* top, CBitmap* middle, CBitmap* bottom);
    /// The track behind the scrollbar: one image, or three slices (null for none).
    void setTrackBitmap(CBitmap* bitmap);
    void setTrackBitmaps(CBitmap* top, CBitmap* middle, CBitmap* bottom);
    /// The cached image must be rendered again; the list is marked dirty.
    void contentDidChange();

    KvListViewDetail* getDetail() const { return detail; }
    KvScrollbarX* getScrollbar() const { return scrollbar; }

    /// @name Fields the users read and set directly
    int32_t selection = -1;
    int32_t previousSelection = -1;
    int32_t trackOffset = 0;
    int32_t scrollbarMarginLeft = 0;
    int32_t scrollbarMarginRight = 0; ///< -1000 takes the left margin
    bool contentChanged = true;
    bool offscreenDrawing = true;

private:
    bool needsRender() const;
    void render();
    void shown();
    void drawTrack(CDrawContext* context);
    void placeDetail(bool withScrollbar);

    KvListViewDetail* detail = nullptr;
    KvScrollbarX* scrollbar = nullptr;
    CBitmap* trackBitmap = nullptr;
    CBitmap* trackTopBitmap = nullptr;
    CBitmap* trackMiddleBitmap = nullptr;
    CBitmap* trackBottomBitmap = nullptr;
};
