#pragma once
// The base of every control and panel: registration with the frame, a kind code
// for routing, mouse margins, style bits, text colour and font from the frame,
// hover companions and hints shown and hidden on the idle tick, and the front
// view chain of popups.

#include "gui/base/CColor.h"
#include "gui/base/CControl.h"

#include <cstdint>
#include <vector>

class CFontDesc;
class KvFrame;

/// Kind codes the frame and the containers route by.
enum KvKind : int32_t
{
    kKindPlain = 0,
    kKindKnob = 2,
    kKindOptionMenu = 3,
    kKindImage = 8,
    kKindContainer = 10,
    kKindMenuHelper = 11,
};

/// Style bits.
enum KvStyle : uint32_t
{
    kStyleNoBackground = 0x1,
    kStyleFill = 0x2,
    kStyleBitmap = 0x4,
    kStyleNineSlice = 0x10,
};

class KvControl;

/// A container that places its children by offset ("KVVC"); moveTo hands the move
/// to it.
class KvChildMover
{
public:
    virtual ~KvChildMover() = default;
    virtual void moveChildTo(KvControl* child, int32_t x, int32_t y) = 0;
    /// child is being destroyed: its slot goes.
    virtual void childGone(KvControl* child) = 0;
};

class KvControl : public CControl
{
public:
    KvControl(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
              CBitmap* background = nullptr);
    /// Leaves the frame's list; every pointer the frame and other controls hold to it
    /// is cleared.
    ~KvControl() override;

    /// @name CView and CControl
    void draw(CDrawContext* context) override { (void)context; }
    bool isDirty() const override;
    void setVisible(bool state) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    bool hitTest(const CPoint& where, int32_t buttons = -1) override;
    void looseFocus() override;
    CView* newCopy() const override { return nullptr; }

    /// @name The control set's own operations
    /// Comes to the front as a popup; modes 7 and 8 do not remember the previous front.
    virtual void bringToFront(int32_t mode);
    virtual void getBounds(CRect& out) const { out = size; }
    /// Places a hint 10 px beside rect (left when it fits, else right).
    virtual void placeNextTo(const CRect& rect);
    virtual const char* getInfoText() { return "no info"; }
    virtual bool isContainer() const { return false; }
    virtual int32_t getContentHeight() { return size.height(); }
    /// Once per editor tick: hover companions and hints.
    void onIdle(int32_t arg) override;
    /// The view becomes rect; the mouse area is rect grown by the margins.
    virtual void setViewSizeWithMargins(const CRect& rect);
    virtual void setBounds(const CRect& rect);
    virtual void moveTo(const CRect& rect);
    virtual void setContextMenu(KvControl* menu) { (void)menu; }
    virtual void setContextTag(int32_t t) { (void)t; }
    virtual void setContextSubTag(int32_t t) { (void)t; }
    virtual int32_t getContextTag() { return -1; }
    virtual int32_t getContextSubTag() { return -1; }
    virtual void addHoverCompanion(KvControl* control);
    virtual void addHoverHint(KvControl* control);
    /// Hides this control's companions and hints (containers: also those inside).
    virtual void forgetHover();
    /// control is going away: drop every pointer to it.
    virtual void forgetControl(KvControl* control);

    /// Hides or shows for one drawing pass only: no dirty flag, no redraw request.
    void setHiddenForDrawing(bool hidden) { visible = !hidden; }
    void showHover();
    void hideHover();
    KvFrame* getKvFrame() const { return kvFrame; }
    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return font; }

    /// @name Fields the control set reads and sets directly
    CColor fillColor = kBlueCColor;
    CColor textColor = kWhiteCColor;
    CColor thirdColor = kTransparentCColor;
    int32_t margins[4] = {0, 0, 0, 0}; // left, top, right, bottom
    KvControl* previousFront = nullptr;
    int32_t undoRecordKind = 0;
    std::vector<KvControl*> hoverCompanions;
    std::vector<KvControl*> hoverHints;
    uint32_t styleFlags = kStyleNoBackground;
    int32_t kind = kKindPlain;
    int32_t fontSize = 10;
    int64_t hideDeadline = -1;
    int64_t showDeadline = -1;
    bool useAlphaBinding = false;
    bool editBracketing = true;
    bool hoverShown = false;
    bool placeable = true;

protected:
    int64_t frameTick() const;
    /// Kind 8 (images) move their base rectangle and follow it on the next idle.
    virtual void moveBase(int32_t x, int32_t y)
    {
        (void)x;
        (void)y;
    }

    KvFrame* kvFrame;
    CFontDesc* font = nullptr;
};

/// The one float every unbound value pointer points at.
float* dummyValuePointer();
