#pragma once
// The strip under the grid that edits the modulation of the selected sub-parameter:
// its caption, the type button that opens the type chooser, up to three knobs whose
// meaning follows the modulation type, the step-curve editor and the apply-to-all
// toggle. Every knob edit is recorded for undo first. UI thread only.

#include "core/base/KvInfoListener.h"
#include "core/edit/PtViewHooks.h"
#include "gui/KvViewContainer.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KvLabel;
class KvOptionMenu;
class KvUniClient;
class PtLooks;
class PtButton;
class PtGuiHelper;
class PtKnob;
class PtMenuOpener;
class PtModulationSequencer;
class PtOptionMenuSpecial;
class PtParameterData;
class PtValueDisplay;
struct KvMidiAssignment;

class PtModulationView : public KvViewContainer,
                         public CControlListener,
                         public KvInfoListener,
                         public PtModulationHook
{
public:
    /// Child tags.
    enum Tag : int32_t
    {
        kTagAttack = 1,
        kTagRelease = 2,
        kTagAmount = 3,
        kTagType = 13,
        kTagCaption = kTagType + 1,
        kTagCurve = 15,
        kTagApplyToAll = 16,
        kTagLearn = 18,
        kTagFirstDisplay = 19,
    };
    static constexpr int kKnobs = 3;
    /// Where the chooser opens, in frame coordinates.
    static constexpr int32_t kChooserX = 300;
    static constexpr int32_t kChooserY = 500;

    /// Registers with the edit context (listener, view hook); looks may be null
    /// (headless tests of the panel alone), then the learn menu draws its own rows and
    /// the panel takes the shared images alone.
    PtModulationView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                     PtGuiHelper* context, PtLooks* looks);
    ~PtModulationView() override;

    /// @name CControlListener
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;

    /// @name KvInfoListener
    void onInform(int message, void* value) override;

    /// @name PtModulationHook (also called by undo and redo of a type change)
    void setupForType() override;

    void onIdle(int32_t arg) override;

    /// Caption of the lane's selected sub-parameter (empty past the effect's count).
    void setNames(int32_t lane);
    /// Caption of sub-parameter p of the selected lane ("out of boundary" past the count).
    void setSubParameterName(int32_t p);

    /// @name Apply to all zones
    /// The stored switch inverted while Ctrl is held: the scope of the next edit.
    bool applyToAllShown() const { return shownApplyToAll != 0.0f; }
    /// The Ctrl state as the effect panel (or this panel's own idle) reports it.
    void setCtrlHeld(bool held) { ctrlHeld = held ? 1 : 0; }
    bool isCtrlHeld() const { return ctrlHeld != 0; }
    /// Recomputes applyToAllShown; a change marks the panel and the curve dirty.
    void pollApplyToAllZones();

    /// @name What the editor and the curve editor reach
    /// The chooser opens from the type button and takes its wheel steps.
    void setChooser(PtOptionMenuSpecial* c);
    PtOptionMenuSpecial* getChooser() const { return chooser; }
    PtModulationSequencer* getCurveEditor() const { return curveEditor; }
    PtGuiHelper* getEditContext() const { return editContext; }
    /// The editor's value popup moved to rect (frame coordinates) with text; hidden
    /// again by hideValueHint. Nothing without an editor.
    void showValueHint(const CRect& rect, const std::string& text);
    void hideValueHint();
    /// The record the panel edits: the selected zone's, else the default zone's.
    PtParameterData* selectedRecord() const;

    /// @name Learn menu (rows as the editor's own menu writes them)
    std::string learnMenuRow(int32_t row, int32_t knobTag) const;
    void learnMenuChosen(int32_t row, int32_t knobTag);
    /// The assignment record of the setting a knob with knobTag edits.
    KvMidiAssignment learnRecord(int32_t knobTag) const;

    /// @name Display formats
    static void formatRepeatCount(float value, char* out, std::size_t outSize);
    static void formatSpeedValue(float value, char* out, std::size_t outSize);

    /// @name Children (tests and the editor read them)
    PtKnob* knob(int i) const { return i >= 0 && i < kKnobs ? knobs[i] : nullptr; }
    PtValueDisplay* valueDisplay(int i) const
    {
        return i >= 0 && i < kKnobs ? valueDisplays[i] : nullptr;
    }
    KvLabel* caption() const { return captionLabel; }
    PtMenuOpener* typeButton() const { return typeOpener; }
    PtButton* applyToAllButton() const { return applyToAllToggle; }
    KvOptionMenu* learnMenu() const { return learn; }

private:
    void buildChildren();
    /// The knobs' MIDI-learn menu: its rows name the knob it opened on.
    void buildLearnMenu();
    void writeField(int32_t field, float value);
    void recordEdit(CControl* control);
    void openChooser();
    void toggleApplyToAll();
    KvUniClient* client() const;
    PtLooks& art() const;

    PtGuiHelper* editContext;
    PtLooks* looks;
    PtModulationSequencer* curveEditor = nullptr;
    PtOptionMenuSpecial* chooser = nullptr;
    PtValueDisplay* valueDisplays[kKnobs] = {};
    PtKnob* knobs[kKnobs] = {};
    KvLabel* captionLabel = nullptr;
    PtMenuOpener* typeOpener = nullptr;
    PtButton* applyToAllToggle = nullptr;
    KvOptionMenu* learn = nullptr;
    float shownApplyToAll = 0.0f;
    uint8_t ctrlHeld = 0;
};
