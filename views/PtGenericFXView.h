#pragma once
// The effect panel along the bottom of the editor: the selected lane's knobs, value
// displays, learn and option menus, the lane's dry/wet knob and mix law, the effect's
// name, its presets (menu, previous, next, save), reset and randomise. It follows the
// edit context's selection; every edit is an undo entry first, then a host gesture,
// then a write into the zone (and, with apply-to-all, into the row's other zones),
// reaching the running unit only through its setters. UI thread only.

#include "core/base/KvInfoListener.h"
#include "core/edit/PtGuiHelper.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CControl.h"
#include "views/PtEffectEdits.h"

#include <cstdint>
#include <string>

class CBitmap;
class KvEffect;
class KvImage;
class KvLabel;
class KvOptionMenu;
class KvUniClient;
class PtLooks;
class PtButton;
class PtKnob;
class PtValueDisplay;
class PtEffectRow;
class PtParameterData;
class PtZone;
struct KvMidiAssignment;

/// Children, by tag.
enum PtEffectPanelTag : int32_t
{
    kTagFxName = 2000,
    kTagFxDivider = 2001,      ///< 2001..2004
    kTagFxKnob = 2006,         ///< 2006..2013
    kTagFxLearnMenu = 2015,    ///< 2015..2022
    kTagFxOptionMenu = 2033,   ///< 2033..2040
    kTagFxValueDisplay = 2042, ///< 2042..2049
    kTagFxPresetMenu = 2051,
    kTagFxNextPreset = 2054,
    kTagFxPreviousPreset = 2055,
    kTagFxSavePreset = 2056,
    kTagFxReset = 2057,
    kTagFxRandomise = 2058,
    kTagFxLeftEdge = 2059,
    kTagFxRightEdge = 2060,
};

class PtGenericFXView : public KvViewContainer, public CControlListener, public KvInfoListener
{
public:
    static constexpr int32_t kKnobs = 8;
    static constexpr int32_t kDividers = 4;
    static constexpr int32_t kMixSlot = 7;
    /// Base x of the first knob, the pitch of knobs, the wider pitch after a divider and
    /// the mix knob's x (panel offsets).
    static constexpr int32_t kFirstKnobX = 514;
    static constexpr int32_t kKnobPitch = 132;
    static constexpr int32_t kDividedPitch = 174;
    static constexpr int32_t kMixKnobX = 1900;
    static constexpr const char* kLoadPresetCaption = "Load Preset";

    /// Registers with the edit context as a listener; draws with the editor's looks.
    PtGenericFXView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                    PtGuiHelper* context, PtLooks& looks);
    ~PtGenericFXView() override;

    /// @name KvViewContainer
    void drawRect(CDrawContext* context, const CRect& update) override;
    void onIdle(int32_t arg) override;

    /// @name CControlListener (every child reports here)
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;

    /// @name KvInfoListener
    void onInform(int message, void* value) override;

    /// Lays the panel out for effect in zone (null: the lane's default zone) of the
    /// selected lane.
    void setEffect(KvEffect* effect, PtZone* zone);
    /// After an undo or redo step: the running effect takes the plain values of the
    /// zone its lane sounds (the shown zone while none does), as an edit would give
    /// them, so each knob's live ring meets its pointer again.
    void takeLiveValuesAfterUndo();
    /// Loads entry index of the preset menu into the lane (one undo entry).
    void loadEffectPresetItem(int32_t index);
    /// Before-open callbacks of the preset menu and the learn menus; both answer true.
    static bool fillEffectPresetMenu(KvOptionMenu* menu, void* panel);
    static bool buildKnobLearnMenuLabel(KvOptionMenu* menu, void* panel);

    /// The learn record of knob slot p as the panel arms and clears it.
    KvMidiAssignment learnRecord(int32_t p) const;
    /// The effective apply-to-all switch: the core's, inverted while Ctrl is held.
    bool applyToAllShown() const;

    /// @name What tests and the editor read
    KvEffect* currentEffect() const { return effect; }
    PtZone* currentZone() const { return zone; }
    int32_t currentLane() const { return lane; }
    const std::string& currentPresetName() const { return presetName; }
    int32_t hoveredOptionMenu() const { return hoveredMenu; }
    PtKnob* knob(int32_t i) const { return knobs[i]; }
    PtValueDisplay* valueDisplay(int32_t i) const { return valueDisplays[i]; }
    KvOptionMenu* optionMenu(int32_t i) const { return optionMenus[i]; }
    KvOptionMenu* learnMenu(int32_t i) const { return learnMenus[i]; }
    KvImage* divider(int32_t i) const { return dividers[i]; }
    KvOptionMenu* presetMenuControl() const { return presetMenu; }
    KvLabel* effectName() const { return effectNameLabel; }
    PtButton* button(int32_t tag) const;
    /// The five lane-coloured images, private to this panel.
    CBitmap* ringImage() const { return ringBitmap; }
    CBitmap* bipolarRingImage() const { return bipolarRingBitmap; }
    CBitmap* selectedRingImage() const { return selectedRingBitmap; }
    CBitmap* leftEdgeImage() const { return leftEdgeBitmap; }
    CBitmap* rightEdgeImage() const { return rightEdgeBitmap; }
    PtColour tintedWith() const { return tintColour; }

    /// Dividers after knobs and option-menu x offsets of a lane.
    static bool hasDividerAfter(int32_t lane, int32_t knob);
    static int32_t optionOffset(int32_t lane, int32_t knob);
    /// Delay and Reverb: eight effect parameters, no mix knob.
    static bool hasMixKnob(int32_t lane);

private:
    void buildChildren();
    void buildKnobColumn(int32_t j);
    void buildOptionMenu(int32_t k);
    void buildPresetRow();
    void tintImages(PtColour colour);
    void hideKnobs();
    /// Lays out knob i of n bound to zone at x; answers the x of the next knob.
    int32_t layoutKnob(int32_t i, int32_t n, int32_t x, int32_t& divider);
    void layoutMixKnob(int32_t n);
    void layoutOptionMenus(int32_t n);
    void highlightSelection();
    void selectSubParameter(int32_t p);
    void knobValueChanged(PtKnob* knob, int32_t p);
    void optionChanged(int32_t p, int32_t v);
    void stepPreset(int32_t delta);
    void savePreset();
    void resetZone();
    void randomiseZone();
    KvUniClient* client() const;

    PtGuiHelper* editContext;
    PtEffectEdits edits;
    PtLooks& looks;
    KvLabel* effectNameLabel = nullptr;
    KvEffect* effect = nullptr;
    PtZone* zone = nullptr;
    KvOptionMenu* presetMenu = nullptr;
    KvImage* leftEdge = nullptr;
    KvImage* rightEdge = nullptr;
    KvImage* dividers[kDividers] = {};
    PtValueDisplay* valueDisplays[kKnobs] = {};
    PtKnob* knobs[kKnobs] = {};
    KvOptionMenu* learnMenus[kKnobs] = {};
    KvOptionMenu* optionMenus[kKnobs] = {};
    PtButton* buttons[5] = {};
    CBitmap* ringBitmap = nullptr;
    CBitmap* bipolarRingBitmap = nullptr;
    CBitmap* selectedRingBitmap = nullptr;
    CBitmap* leftEdgeBitmap = nullptr;
    CBitmap* rightEdgeBitmap = nullptr;
    PtColour tintColour{0, 0, 0, 0};
    std::string presetName = kLoadPresetCaption;
    int32_t lastPresetLane = -1;
    int32_t lane = 0;
    int32_t hoveredMenu = -1;
    bool ctrlHeld = false;
};
