#pragma once
// The step-curve editor under the grid: for the selected lane of the current pattern it
// shows every used zone as lane-coloured step columns with the curve of the selected
// parameter drawn from the engine's own modulation code (what is drawn is what is heard),
// frames the zones the next edit reaches, and edits zones and curves with the mouse, the
// wheel and a context menu, each gesture one undo entry. UI thread only.

#include "core/base/KvInfoListener.h"
#include "core/edit/PtViewHooks.h"
#include "core/model/PtLaneKinds.h"
#include "core/model/PtParameterData.h"
#include "gui/KvCondition.h"
#include "gui/KvViewContainer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

class CBitmap;
class COffscreenContext;
class KvBufferAlphaView;
class KvCommandBase;
class KvEffect;
class KvOptionMenu;
class PtEditorServices;
class PtEffectRow;
class PtGuiHelper;
class PtLooks;
class PtModulationView;
class PtZone;

/// Lets a bound alpha view render exactly when the editor says so.
class PtAlphaRedrawCondition : public KvCondition
{
public:
    bool check() override { return flag; }
    void reset() override {}
    bool flag = false;
};

/// One model value a curve depends on, compared in its own type bit for bit (a double
/// stays a double; a NaN that changes its pattern counts as a change).
class PtCurveWatch
{
public:
    template <class T>
    explicit PtCurveWatch(const KvRelaxed<T>* value) : target(value), reader(&readBits<T>)
    {
        static_assert(sizeof(T) <= sizeof(uint64_t));
        last = reader(target);
    }
    /// True once per change since the last call (or construction).
    bool changed()
    {
        const uint64_t now = reader(target);
        if (now == last) return false;
        last = now;
        return true;
    }
    const void* watched() const { return target; }

private:
    template <class T> static uint64_t readBits(const void* p)
    {
        const T x = static_cast<const KvRelaxed<T>*>(p)->load();
        uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof(T));
        return bits;
    }
    const void* target;
    uint64_t (*reader)(const void*);
    uint64_t last = 0;
};

class PtModulationSequencer : public KvViewContainer,
                              public CControlListener,
                              public KvInfoListener,
                              public PtCurveHook
{
public:
    static constexpr int32_t kTag = 15;
    static constexpr int32_t kWidth = 1664;
    static constexpr int32_t kHeight = 188;
    static constexpr int32_t kSteps = 32;
    static constexpr int32_t kStepWidth = 52;
    static constexpr int32_t kColumnWidth = 48;
    static constexpr int32_t kOverlayTag = 34;
    static constexpr int32_t kMenuTag = 0;

    /// size in frame coordinates (1664 x 188); panel gives the effective apply-to-all
    /// switch (null: the plug-in's switch inverted while Ctrl is held). Registers as the
    /// edit context's step-curve editor and listener. looks: the editor's (null: the
    /// shared images only, no fonts, menu frame or value popup).
    PtModulationSequencer(const CRect& size, CControlListener* listener, int32_t tag,
                          KvFrame* frame, PtGuiHelper* context, PtModulationView* panel = nullptr,
                          PtLooks* looks = nullptr);
    ~PtModulationSequencer() override;

    /// @name Refresh
    /// The curves are rendered again at the next draw.
    void invalidateCurve() override;
    /// Tints the lane column bitmaps with the lane colours (after a colour change).
    void recolorBitmaps();
    /// Renders background, curves and corner marks of row into offscreen (view-relative).
    void renderCurve(COffscreenContext* offscreen);

    /// @name CView, KvControl, KvViewContainer
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    using KvViewContainer::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    void valueChanged(CControl* control) override;
    void onInform(int message, void* value) override;
    /// Informs from another thread (the preset loader's) wait here for the next tick.
    std::atomic<uint32_t> pendingInforms{0};
    std::thread::id uiThread = std::this_thread::get_id();

    /// @name What the panel and tests read
    /// The effective apply-to-all switch the next edit uses.
    bool applyToAllShown() const;
    PtEffectRow* shownRow() const { return row; }
    /// One value per pixel of the strip (written by From To, Attack and Release, LFO,
    /// Random and Steptrain zones in the last render).
    const float* overlay() const { return overlayValues.data(); }
    /// The 48 values of step column i (Stepsequencer glides).
    const float* stepColumn(int32_t i) const;
    bool stepColumnShown(int32_t i) const;
    /// Full renders so far, and renders of the live envelope level alone.
    uint64_t renderCount() const { return renders; }
    uint64_t levelRenderCount() const { return levelRenders; }
    bool isCurveDirty() const { return curveDirty; }
    KvOptionMenu* getContextMenu() const { return contextMenu; }
    /// The rendered strip (view-relative), null before the first draw.
    const COffscreenContext* getCurveImage() const { return curveImage.get(); }
    const PtParameterData& getClipboard() const { return clipboard; }
    /// Index + 1 of the used zone under the pointer, -1 for none.
    int32_t getHoveredZone() const { return hoveredZone; }

    /// @name Context menu entries
    enum MenuEntry : int32_t
    {
        kMenuCopy = 0,
        kMenuPaste,
        kMenuRandomize,
        kMenuRandomizeSequence,
        kMenuInitToKnob,
        kMenuSingleStep,
        kMenuDoubleStep,
        kMenuTrippleStep,
        kMenuQuadrupleStep,
    };

private:
    /// The open editor's services, null without one.
    PtEditorServices* services() const;
    /// The value popup while the editor has one.
    KvViewContainer* valuePopup() const;
    int32_t lane() const;
    int32_t sub() const;
    PtParameterData& recordOf(PtZone& zone) const;
    PtZone* zoneAt(int32_t step) const;
    /// The step under x: (x - left) div 52, at most 31 (the right edge column too).
    int32_t stepAt(int32_t x) const;
    float valueAt(int32_t y) const;
    bool allZones() const { return applyToAllShown(); }
    KvEffect* laneEffect() const;
    void rebuildWatchList();
    void renderZone(COffscreenContext* offscreen, PtZone& zone, const CColor& colour, bool bipolar,
                    bool& halfColour);
    /// Raw Value: a bar from the base line (the middle for bipolar parameters) to the value,
    /// at half colour once host automation stands in for it.
    void renderBar(COffscreenContext* offscreen, int32_t x0, int32_t x1, float v,
                   const CColor& colour, bool bipolar, bool& halfColour);
    /// Stepsequencer: each step's glide into its own column.
    void renderGlide(const PtParameterData& rec, int32_t first, int32_t steps);
    void renderSteptrain(PtZone& zone, const PtParameterData& rec);
    /// The playing Envelope Follower zone's level and bars, into context (view-relative).
    /// top: the level's top row as worked out before (the band being drawn), or -2 to
    /// read the level now.
    void renderEnvelope(CDrawContext* context, PtZone& zone, const PtParameterData& rec,
                        const CColor& colour, int32_t top = -2);
    /// Top row of the live level's fill, or -1 when the zone is not playing.
    int32_t levelTop(PtZone& zone, const PtParameterData& rec) const;
    PtZone* playingEnvelopeZone() const;
    void renderLevelBand();
    void drawZoneMarkers(CDrawContext* offscreen, int32_t onlySlot = -1);
    void drawZoneFrames(CDrawContext* context);
    void showValueHint();
    void placeValueHint();
    void selectZone(PtZone* zone);
    void openMenu(const CPoint& where, PtZone& zone, int32_t step);
    void menuChosen(int32_t index);
    /// Every step of the pressed zone (with apply-to-all, of each zone in scope) takes
    /// its zone's knob value; types without steps keep theirs.
    void initStepsToKnob(PtParameterData& rec, int32_t length);
    void wheelEdit(PtZone& zone, int32_t step, float distance, int32_t buttons);
    void pressZone(PtZone& zone, int32_t step, const CPoint& where, int32_t buttons);
    void dragZone(PtZone& zone, int32_t step, int32_t k, bool pastEdge, const CPoint& where,
                  int32_t buttons);
    /// From To: the half pressed (base value or target) follows the pointer, in fine steps
    /// with Shift.
    void dragRampEnd(PtParameterData& rec, float v, float dy, bool fine);
    void dragStepsequencer(PtZone& zone, int32_t step, int32_t k, bool pastEdge, float v,
                           int32_t buttons);
    void liveRawValue(float x);
    void endGesture();
    void drawMenuRow(CDrawContext* context, const CRect& rect, const char* text, bool hovered,
                     int32_t index);

    PtGuiHelper* editContext;
    PtModulationView* panel;
    PtLooks* looks;
    KvOptionMenu* contextMenu = nullptr;
    CPoint lastMouse;
    std::unique_ptr<COffscreenContext> curveImage;
    bool curveDirty = true;
    std::array<std::array<float, kColumnWidth>, kSteps> stepValues{};
    std::array<CBitmap*, ptLaneKindCount> laneBitmaps{};
    std::array<KvBufferAlphaView*, kSteps> stepColumns{};
    PtAlphaRedrawCondition stepRedraw;
    std::vector<float> overlayValues;
    KvBufferAlphaView* overlayView = nullptr;
    PtAlphaRedrawCondition overlayRedraw;
    PtParameterData clipboard;
    PtParameterData* menuRecord = nullptr;
    int32_t menuStep = 0;
    PtParameterData* editRecord = nullptr;
    PtEffectRow* row = nullptr;
    PtZone* pressedZone = nullptr;
    std::vector<PtCurveWatch> watchList;
    /// The live envelope level of the selected parameter, watched on its own: while it
    /// moves only the band of rows its fill crosses is drawn again.
    std::vector<PtCurveWatch> levelWatch;
    /// Top row of the level fill as last drawn (-1: none drawn).
    int32_t drawnLevelTop = -1;
    /// Rows of the strip to draw again for the level alone (view-relative), empty: none.
    CRect levelBand;
    /// The level's top row the band was worked out for: the band draws exactly that.
    int32_t bandLevelTop = -1;
    CBitmap* frameLeft = nullptr;
    CBitmap* frameMiddle = nullptr;
    CBitmap* frameRight = nullptr;
    CBitmap* cornerTopLeft = nullptr;
    CBitmap* cornerTopRight = nullptr;
    CBitmap* cornerBottomLeft = nullptr;
    CBitmap* cornerBottomRight = nullptr;
    int32_t dragStep = -1;
    int32_t dragAnchor = -1;
    float dragStartValue = 0.0f;
    int32_t hoveredZone = -1;
    int64_t hintDeadline = -1;
    bool mouseHeld = false;
    bool zoneCreated = false;
    bool modifierDragged = false;
    bool targetHalf = false;
    /// The command this press pushed, dropped at release when it changed nothing.
    KvCommandBase* gestureCommand = nullptr;
    uint64_t renders = 0;
    uint64_t levelRenders = 0;
};
