#pragma once
// The top view: owns the window and a back buffer of its own size in base
// coordinates. Views ask for repaints (invalidRect); the damaged part is drawn into
// the back buffer and only that part reaches the window. Input from the window
// arrives in frame coordinates.

#include "gui/base/CViewContainer.h"

#include <memory>
#include <vector>

class COffscreenContext;
class KvFrameEditor;
class KvPlatformWindow;

class CFrame : public CViewContainer
{
public:
    CFrame(const CRect& size, KvFrameEditor* editor);
    ~CFrame() override;

    /// Takes the window over (deleted with the frame) and damages everything.
    bool open(std::unique_ptr<KvPlatformWindow> window);
    KvPlatformWindow* getPlatformWindow() const { return window.get(); }
    KvFrameEditor* getEditor() const { return editor; }

    /// @name Damage and painting
    void invalidRect(const CRect& rect);
    void invalid() override;
    /// Draws every damaged rectangle into the back buffer; out receives them.
    void drawDamage(std::vector<CRect>& out);
    bool hasDamage() const { return !damage.empty(); }
    COffscreenContext* getBackBuffer();
    /// One pass per editor tick: dirty views are invalidated and the window updated.
    virtual void idle();

    /// @name Input from the window
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    /// Focus view, then modal view; -1 when neither uses the key.
    int32_t onKeyDown(VstKeyCode& key) override;
    int32_t onKeyUp(VstKeyCode& key) override;
    /// Keys from the window go through the editor first, as the host's do.
    bool platformKeyDown(VstKeyCode& key);
    bool platformKeyUp(VstKeyCode& key);
    /// The window gained or lost the keyboard focus.
    virtual void onFocusChanged(bool focused) { (void)focused; }

    /// @name Focus, modal view, cursor, pointer
    void setFocusView(CView* view) { focusView = view; }
    CView* getFocusView() const { return focusView; }
    void setModalView(CView* view) { modalView = view; }
    CView* getModalView() const { return modalView; }
    void setCursor(KvCursor cursor);
    /// Pointer position and buttons; within a pointer-caching pass every query
    /// answers the pass's first reading (one round trip to the X server per pass).
    bool getCurrentMouseLocation(CPoint& where);
    int32_t getCurrentMouseButtons();
    void setPointerCaching(bool on);
    bool windowHasFocus();

    /// A view of this frame is being destroyed: every pointer to it is cleared.
    virtual void viewDestroyed(CView* view);
    void forgetView(CView* view) override;
    bool isTypeOf(const char* type) const override;

protected:
    bool closing = false;

private:
    void updateMouseOver(CPoint& where, int32_t buttons);

    KvFrameEditor* editor;
    std::unique_ptr<KvPlatformWindow> window;
    std::unique_ptr<COffscreenContext> backBuffer;
    std::vector<CRect> damage;
    CView* focusView = nullptr;
    CView* modalView = nullptr;
    CView* mouseOverView = nullptr;
    bool pointerCaching = false;
    bool locationCached = false;
    bool locationKnown = false;
    bool buttonsCached = false;
    CPoint cachedLocation;
    int32_t cachedButtons = 0;
};
