#pragma once
// A view that owns child views: draws them in order (first = bottom), routes
// presses to the topmost child that takes them and keeps the pressed child per
// pointer index for its moves and release.

#include "gui/base/CColor.h"
#include "gui/base/CView.h"

#include <vector>

class CViewContainer : public CView
{
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    /// @name Children
    /// Appends view (drawn last) and takes over the caller's reference.
    virtual bool addView(CView* view);
    /// Takes view out; with forget its reference is dropped (usually deleting it).
    virtual bool removeView(CView* view, bool forget = true);
    virtual bool removeAll(bool forget = true);
    bool isChild(const CView* view) const;
    int32_t getNbViews() const { return int32_t(children.size()); }
    CView* getView(int32_t index) const;
    /// Topmost visible child whose hitTest takes the point, or null.
    virtual CView* getViewAt(const CPoint& where);
    /// Clears every slot that points at view (pressed, hovered), here and below.
    virtual void forgetView(CView* view);

    /// @name Look
    void setBackgroundColor(const CColor& c) { backgroundColor = c; }
    const CColor& getBackgroundColor() const { return backgroundColor; }

    /// @name CView
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    bool isDirty() const override;
    /// Invalidates the dirty children's rectangles (the frame's idle pass).
    void invalidDirtyViews() override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    bool attached(CView* parent) override;
    bool isTypeOf(const char* type) const override;

protected:
    void drawBackground(CDrawContext* context, const CRect& area);

    std::vector<CView*> children;
    CView* pressed[2] = {nullptr, nullptr};
    CColor backgroundColor = kBlackCColor;
};
