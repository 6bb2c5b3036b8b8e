#pragma once
// The header's pattern keyboard: the 12 patterns as the keys of one octave. The
// current pattern's key is lit, patterns that hold zones are marked, and a click or a
// slide with the button held selects patterns through host automation (tag 3,
// "Pattern"); a right click opens the owner's menu for the key.

#include "core/base/KvInfoListener.h"
#include "core/edit/PtViewHooks.h"
#include "gui/KvControl.h"

#include <cstdint>

class CBitmap;
class PtGuiHelper;

class KvPatternControl : public KvControl, public KvInfoListener, public PtPatternKeyboardHook
{
public:
    static constexpr int32_t keyCount = 12;

    /// Registers with the edit context (listener and keyboard hook); the owner then
    /// sets the shapes and calls layoutKeys.
    KvPatternControl(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                     int32_t keys, PtGuiHelper* editContext);
    ~KvPatternControl() override;

    /// shapes: the white keys C, D, E, F, B (PtArt::KeyWhiteC .. KeyWhiteB) and the black
    /// key (KeyBlack). Not owned. Null entries take the shared images.
    void setKeyShapes(CBitmap* const shapes[6]);
    /// Places the keys at the control's position (call after a move too).
    void layoutKeys();
    /// Updates the content marks of all 12 patterns; redraws when one changed.
    void scanContent();

    /// Key under where (hit rects, black keys first), -1 for none.
    int32_t keyAt(const CPoint& where) const;
    /// Host value of key k: 0 for key 0, else k / 12 + 1 / 24.
    static float keyValue(int32_t key);
    /// The frame drawn for key k now (0..7).
    int32_t keyFrame(int32_t key) const;
    const CRect& drawnRect(int32_t key) const { return drawn[key]; }
    const CRect& hitRect(int32_t key) const { return hit[key]; }
    bool patternHasContent(int32_t pattern) const { return hasContent[pattern]; }
    int32_t getHoverKey() const { return hoverKey; }

    /// @name KvInfoListener, PtPatternKeyboardHook
    void onInform(int message, void* value) override;
    void forgetShownPattern() override;

    /// @name Control overrides
    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    void onIdle(int32_t arg) override;
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }
    void setViewSize(const CRect& rect, bool invalidate = true) override;

private:
    void sendKey(const CPoint& where);
    int32_t currentPattern() const;

    PtGuiHelper* editContext;
    KvControl* contextMenu = nullptr;
    CBitmap* keyShapes[6] = {};
    CBitmap* keyBitmap[keyCount] = {};
    CRect drawn[keyCount];
    CRect hit[keyCount];
    int32_t shownPattern = -1;
    int32_t hoverKey = -1;
    int32_t lastLoadCounter = -1;
    bool hasContent[keyCount] = {};
    bool pressed = false;
};
