#pragma once
// The edits the effect panel makes, without the panel's controls: knob values, option
// choices, reset, randomise, effect presets and MIDI learn of the shown lane and zone.
// Each edit pushes its undo entry before it writes the zone; a knob bracket is one
// host gesture. Values reach the running unit only through the edit rules
// (PtEditFacade). UI thread only.

#include "core/edit/PtEditFacade.h"

#include <cstdint>
#include <string>

class KvEffect;
class KvUniClient;
class PtEffectRow;
class PtGuiHelper;
class PtKnobValueCommand;
class PtZone;
struct KvMidiAssignment;

class PtEffectEdits
{
public:
    static constexpr int32_t kKnobs = 8;
    static constexpr int32_t kMixSlot = 7;

    explicit PtEffectEdits(PtGuiHelper* context);

    /// What the panel shows: the lane, the zone its knobs edit and the lane's unit.
    void show(int32_t lane, PtZone* zone, KvEffect* effect);

    /// Makes p the lane's selected sub-parameter.
    void selectSubParameter(int32_t p);

    /// @name One knob bracket (press or wheel series)
    /// wheel: a wheel series, which may continue the top undo entry.
    void beginKnob(int32_t p, bool wheel, bool allZones);
    void endKnob(int32_t p);
    /// A value of knob p. pressEcho: the value shown while the pointer rests on the knob,
    /// which only reaches the host, and only inside a gesture.
    void knobValue(int32_t p, float value, bool pressEcho, bool allZones);

    /// A menu choice of slot p.
    void option(int32_t p, int32_t value, bool allZones);
    /// The selected zone (or the default zone) back to the unit's defaults; answers the
    /// zone it reset, or null when nothing was.
    PtZone* reset(bool allZones);
    /// Random values into the current zone (with apply-to-all every reached zone);
    /// answers the zone to show, or null when nothing was.
    PtZone* randomise(bool allZones);
    /// Loads the preset file into the lane (one undo entry); answers its name.
    std::string loadPreset(const std::string& path);
    /// After an undo or redo step: the running effect takes the plain values of the
    /// zone its lane sounds (the shown zone while none does).
    void takeLiveValuesAfterUndo();

    /// @name MIDI learn of knob p
    KvMidiAssignment learnRecord(int32_t p) const;
    void learn(int32_t p, int32_t item);

    KvUniClient* client() const;

private:
    PtEditFacade rules() const;
    PtEffectRow* row() const;
    /// Start step of the shown zone as the knob commands store it, -1 for the default zone.
    int32_t zoneStart() const;
    PtKnobValueCommand* pushKnobCommand(PtEffectRow& row, int32_t p, bool allZones);
    /// The command the knob edit of p writes through (a new one when the mode changed).
    PtKnobValueCommand* knobEditCommand(int32_t p, bool allZones);
    /// Writes slot i back to d in the zone and, with apply-to-all, every reached zone.
    void resetSlot(PtEffectRow& row, PtZone& zone, int32_t i, float d, bool allZones);

    PtGuiHelper* context;
    int32_t lane = 0;
    PtZone* zone = nullptr;
    KvEffect* effect = nullptr;
    /// The knob edit in progress: its command and its slot.
    PtKnobValueCommand* knobCommand = nullptr;
    int32_t knobCommandSlot = -1;
    /// Host parameter of each knob's open gesture, -1 when none is open.
    int32_t gestureOpen[kKnobs] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
