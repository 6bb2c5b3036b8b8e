#pragma once
// The control that holds other controls: every panel and popup. It owns its
// children and their offsets, moves them with itself, draws them first to last,
// routes input from the topmost down, polls which child the pointer hovers on the
// idle tick and can open as a popup with a close mode.

#include "gui/KvControl.h"
#include "gui/KvDrawing.h"

#include <cstdint>
#include <vector>

class COffscreenContext;

struct KvChildSlot
{
    KvControl* child = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    bool owned = true;
};

class KvViewContainer : public KvControl, public KvChildMover
{
public:
    using Callback = void (*)(KvViewContainer* container, void* userData);

    KvViewContainer(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);
    ~KvViewContainer() override;

    /// @name CView, CControl and KvControl
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    bool isDirty() const override;
    void invalid() override;
    void setVisible(bool state) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    bool allowsSecondPress() const override { return true; }
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    bool hitTest(const CPoint& where, int32_t buttons = -1) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    int32_t onKeyDown(VstKeyCode& key) override;
    int32_t onKeyUp(VstKeyCode& key) override;
    void looseFocus() override;
    bool isTypeOf(const char* type) const override;
    void bringToFront(int32_t mode) override;
    bool isContainer() const override { return true; }
    void onIdle(int32_t arg) override;
    void setViewSizeWithMargins(const CRect& rect) override;
    void setContextTag(int32_t t) override { contextTag = t; }
    int32_t getContextTag() override { return contextTag; }
    void forgetHover() override;
    void forgetControl(KvControl* control) override;

    /// @name The container's own operations
    virtual void addChild(KvControl* child, int32_t x, int32_t y);
    virtual void addChildCentered(KvControl* child, int32_t y);
    virtual void setChildrenVisible(bool state);
    virtual void setChildrenDirty(bool state);
    virtual void moveTaggedChild(const CPoint& where, int32_t tag);
    /// A negative width or height keeps the child's present one.
    virtual void placeChild(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void moveTaggedChildBounds(const CPoint& where, int32_t tag);
    /// A negative height keeps the present bottom.
    virtual void resizeChild(int32_t tag, int32_t width, int32_t height);
    /// Ends the popup; a subclass may answer false to keep a release.
    virtual bool close();
    virtual bool hasPressedChild() const { return pressedChild[0] || pressedChild[1]; }
    /// Drops both presses without telling the children.
    virtual void forgetPressedChildren() { pressedChild[0] = pressedChild[1] = nullptr; }
    /// What counts as the popup for the frame's close modes 0 and 6.
    virtual void getPopupArea(CRect& out) const { out = size; }
    /// Opens as a popup; a given position is clamped into the frame and written back.
    void bringToFront(int32_t mode, CPoint* position, int32_t tag);

    void moveChildTo(KvControl* child, int32_t x, int32_t y) override;
    void childGone(KvControl* child) override;
    KvControl* findChildByTag(int32_t tag) const;
    /// The container takes the union of its visible children; they stay put on screen.
    void fitToChildren();
    void shiftChildren(int32_t dx, int32_t dy);
    KvControl* topmostHitChild(const CPoint& where);
    const std::vector<KvChildSlot*>& getChildren() const { return children; }
    KvControl* getPressedChild(int32_t index) const;
    KvControl* getHoveredChild() const { return hoveredChild; }

    /// @name Fields the panels set directly
    Callback openCallback = nullptr;
    void* openUserData = nullptr;
    Callback idleCallback = nullptr;
    void* idleUserData = nullptr;
    COffscreenContext* offscreen = nullptr;
    KvFrameStyle frameStyle;
    int32_t defaultCloseMode = 10;
    int32_t closeMode = 10;
    int32_t contextTag = -1;
    bool hitChildrenOnly = true;

protected:
    KvChildSlot* slotOf(const KvControl* child) const;
    KvChildSlot* slotByTag(int32_t tag) const;
    /// Puts child at (left + x, top + y) keeping its size; the mouse area follows.
    void placeAt(KvControl* child, int32_t x, int32_t y);
    void drawBackground(CDrawContext* context, const CRect& area);
    CDrawContext* drawTarget(CDrawContext* context, const CRect& area);
    KvControl* topmostDragChild(const CPoint& where);

    std::vector<KvChildSlot*> children;
    KvControl* pressedChild[2] = {nullptr, nullptr};
    KvControl* hoveredChild = nullptr;
    KvControl* dragTarget = nullptr;
    bool addedAsPopup = false;
};
