#pragma once
// The base of everything on screen: a rectangle in frame coordinates that draws
// through a CDrawContext and takes mouse, wheel and key input. Mouse handlers carry
// a pointer index (0 or 1) and answer 1 handled, 2 not handled, 3 handled with no
// further moves or release wanted.

#include "core/plugin/KvVst2.h"
#include "gui/base/CBaseObject.h"
#include "gui/base/CGeometry.h"
#include "gui/base/KvMouse.h"

#include <cstdint>

class CBitmap;
class CDrawContext;
class CFrame;

/// Drag payloads only travel between our own views (no drops from other windows).
class CDragContainer;

class CView : public CBaseObject
{
public:
    explicit CView(const CRect& size);
    ~CView() override;

    /// @name Drawing
    virtual void draw(CDrawContext* context) { (void)context; }
    /// Draws the part inside update; by default the whole view.
    virtual void drawRect(CDrawContext* context, const CRect& update);
    /// True when drawRect paints every pixel of r opaquely, whatever lies below, so
    /// the container can leave its background out there.
    virtual bool coversRect(const CRect& r) const
    {
        (void)r;
        return false;
    }
    virtual bool isDirty() const { return dirty; }
    virtual void setDirty(bool state = true) { dirty = state; }
    /// The frame's pass: a dirty view asks for its repaint (containers ask per child).
    virtual void invalidDirtyViews()
    {
        if (isDirty()) invalid();
    }
    /// Asks the frame to repaint the view's rectangle and clears the dirty flag.
    virtual void invalid();
    /// The frame's idle pass; views that follow values override it.
    virtual void onIdle(int32_t arg) { (void)arg; }
    void invalidRect(const CRect& rect);
    virtual void setVisible(bool state);
    virtual bool isVisible() const { return visible; }

    /// @name Mouse
    virtual int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index);
    virtual int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index);
    virtual int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index);
    /// The press of index ends without a release (the view is hidden or removed).
    virtual void onMouseCancel(int32_t index) { (void)index; }
    /// May the view take a press while it holds one of the other pointer?
    virtual bool allowsSecondPress() const { return false; }
    virtual int32_t onMouseEntered(CPoint& where, int32_t buttons);
    virtual int32_t onMouseExited(CPoint& where, int32_t buttons);
    /// Inside the mouse area (edges included), visible and mouse-enabled.
    virtual bool hitTest(const CPoint& where, int32_t buttons = -1);
    virtual bool onWheel(const CPoint& where, float distance, int32_t buttons);
    /// axis 0 vertical, 1 horizontal; the vertical axis goes to the plain variant.
    virtual bool onWheel(const CPoint& where, int32_t axis, float distance, int32_t buttons);

    /// @name Drag and drop between views
    virtual bool onDrop(CDragContainer* drag, const CPoint& where);
    virtual void onDragEnter(CDragContainer* drag, const CPoint& where);
    virtual void onDragLeave(CDragContainer* drag, const CPoint& where);
    virtual void onDragMove(CDragContainer* drag, const CPoint& where);

    /// @name Keys: the answer -1 means not used
    virtual int32_t onKeyDown(VstKeyCode& key);
    virtual int32_t onKeyUp(VstKeyCode& key);
    virtual void looseFocus() {}

    /// @name Identity
    virtual bool isTypeOf(const char* type) const;
    virtual CView* newCopy() const { return nullptr; }

    /// @name Place in the tree
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    bool isAttached() const { return parentView != nullptr; }
    CView* getParentView() const { return parentView; }
    CFrame* getFrame() const { return frame; }

    /// @name Geometry
    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    const CRect& getViewSize() const { return size; }
    virtual void setMouseableArea(const CRect& rect) { mouseArea = rect; }
    const CRect& getMouseableArea() const { return mouseArea; }
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }

    /// @name Look
    void setTransparency(bool state) { transparent = state; }
    bool getTransparency() const { return transparent; }
    /// Keeps a reference to the bitmap.
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

protected:
    /// Views made for a frame know it before they are attached.
    void setFrame(CFrame* f) { frame = f; }

    CRect size;
    CRect mouseArea;
    CView* parentView = nullptr;
    CFrame* frame = nullptr;
    CBitmap* background = nullptr;
    bool dirty = false;
    bool visible = true;
    bool mouseEnabled = true;
    bool transparent = false;
};
