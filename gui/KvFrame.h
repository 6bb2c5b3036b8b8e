#pragma once
// The editor's frame as the control set sees it: the list of every control made
// for it, the front view (an open popup gets input first and draws on top), the
// millisecond tick of the current idle pass, hover delays and the default font.

#include "gui/base/CFrame.h"

#include <cstdint>
#include <vector>

class CFontDesc;
class KvControl;
class KvMessageSink;

/// Takes the undo records that pressed controls offer (undoRecordKind 1 a parameter
/// record, 2 a whole-state record). Optional: nothing is offered without one.
class KvUndoRecorder
{
public:
    virtual ~KvUndoRecorder() = default;
    virtual void offerUndoRecord(KvControl* control, int32_t kind) = 0;
};

class KvFrame : public CFrame
{
public:
    KvFrame(const CRect& size, KvFrameEditor* editor);
    /// Closes the front views, releases the view tree, then deletes every control
    /// made for this frame that is still alive.
    ~KvFrame() override;

    /// @name Controls made for this frame (the KvControl constructor and destructor)
    void registerControl(KvControl* control);
    void unregisterControl(KvControl* control);
    const std::vector<KvControl*>& getControls() const { return controls; }

    /// @name Front view
    KvControl* getFrontView() const { return frontView; }
    void setFrontView(KvControl* view) { frontView = view; }

    /// @name Input: the front view first, by its close mode when it is a container
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    using CFrame::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    bool onWheel(const CPoint& where, int32_t axis, float distance, int32_t buttons) override;
    void looseFocus() override;
    /// A container answers with its topmost hit child; one without is skipped.
    CView* getViewAt(const CPoint& where) override;
    /// 1 while a press outside a mode 7 or 8 popup goes to the views below.
    int32_t passThrough[2] = {0, 0};

    /// @name Drawing: a front view outside the frame's own list goes on top
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;

    /// @name Idle pass: tick, hover delays, full redraws
    void idle() override;
    int64_t getTick() const { return tick; }
    int32_t enterDelay = 2;
    int32_t exitDelay = 5;
    bool fullRedrawRequest = false;
    bool windowFocused = true;
    KvUndoRecorder* undoRecorder = nullptr;
    /// The panel of the editor that owns the frame: notices and questions raised by
    /// the views while they handle input go there (null: the message service chooses).
    KvMessageSink* messageSink = nullptr;

    /// @name Defaults new controls take
    void setDefaultFont(CFontDesc* font);
    CFontDesc* getDefaultFont() const { return defaultFont; }
    int32_t defaultFontSize = 10;

private:
    std::vector<KvControl*> controls;
    KvControl* frontView = nullptr;
    CFontDesc* defaultFont = nullptr;
    int64_t tick;
};
