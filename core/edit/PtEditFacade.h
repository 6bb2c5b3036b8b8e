#pragma once
// The rules every panel's edits share, in one place: what selecting a zone sets, when a
// knob's value reaches the running unit, and how a knob edit is bracketed for the host.
// Views call these and write no field of the processing object or the sequencer
// themselves. UI thread only.

#include <cstdint>

class KvEffect;
class PtGuiHelper;
class PtPatternEngine;
class PtZone;

/// What a knob edit needs of the plug-in's host side. The processing object implements
/// it; tests fake it.
class PtEditHost
{
public:
    /// Sends a host parameter's new value to the host as an automation write.
    virtual void automateHost(int32_t index, float value) = 0;
    /// Opens and closes the host's gesture on a parameter; true when the host took it.
    virtual bool beginHostGesture(int32_t index) = 0;
    virtual void endHostGesture(int32_t index) = 0;
    /// True while recorded host automation holds the parameter (it then wins over the
    /// zones, so an edit of it reaches the unit at once).
    virtual bool automationHolds(int32_t index) const = 0;
    /// Marks how the host's echo of an edit is taken: kEditOpen (not recorded as
    /// automation), kEditClosed (the next echo ends the edit).
    virtual void markHostEdit(int32_t index, int32_t state) = 0;
    /// Apply-to-all reaches only the zones that start inside the loop bar.
    virtual bool loopBarLimitsEdits() const = 0;

    static constexpr int32_t kEditOpen = 1;
    static constexpr int32_t kEditClosed = 2;

protected:
    ~PtEditHost() = default;
};

/// One knob value on its way to the unit.
struct PtKnobValue
{
    int32_t lane = 0;
    /// The zone the knob edits (the lane's default zone when none is selected).
    const PtZone* zone = nullptr;
    /// Parameter slot 0..7 (7 is the lane mix where the lane has a mixer).
    int32_t slot = 0;
    /// Host index of the slot, -1 when it has none.
    int32_t hostIndex = -1;
    float value = 0.0f;
    bool applyToAll = false;
    /// The unit the panel shows for the lane.
    KvEffect* unit = nullptr;
};

class PtEditFacade
{
public:
    /// host may be null: then nothing reaches the host and automation never holds.
    PtEditFacade(PtGuiHelper& context, PtEditHost* host);

    /// @name Selection
    /// Selects zone (null: none) on lane: the lane, its zone, the record of the lane's
    /// sub-parameter, then tells the listeners message. A lane outside the kinds is
    /// ignored.
    void select(int32_t lane, PtZone* zone, int message);
    /// Makes sub the lane's selected sub-parameter (and its record the selected one);
    /// false, with nothing told, when it already is or is out of range.
    bool selectSubParameter(int32_t lane, int32_t sub);

    /// @name Knob edits
    /// Brackets one knob gesture for the host: while no automation holds the parameter
    /// the host's echo is not recorded. begin answers whether the host opened it; only
    /// then must end follow.
    bool beginKnobGesture(int32_t hostIndex);
    void endKnobGesture(int32_t hostIndex);
    /// The knob's value as automation for the host (nothing for a negative index).
    void automate(int32_t hostIndex, float value);
    /// True when an edit of zone on lane is heard now: no zone plays on the lane, or
    /// this one does.
    bool zoneSounds(int32_t lane, const PtZone& zone) const;
    /// True when apply-to-all reaches zone: it is used and, while the loop bar limits
    /// edits, starts inside the current pattern's loop.
    bool reachedByApplyToAll(const PtZone& zone) const;
    /// True when the knob value must reach the unit now: its zone sounds, automation
    /// holds the parameter, or apply-to-all reaches the zone that plays.
    bool isLive(const PtKnobValue& knob) const;
    /// Writes the value to the unit (or the lane mix) when it is live; answers whether
    /// it did.
    bool applyKnobValue(const PtKnobValue& knob);
    /// Writes a slot's value straight to the running unit or lane mix, live or not.
    void writeToUnit(int32_t lane, KvEffect* unit, int32_t slot, float value);
    /// The lane slot's dry/wet, where the lane has a mixer.
    void setLaneMix(int32_t lane, float value);

    /// @name The lanes' order and switches (the grid)
    /// Moves the lane at position from to position to, the lanes between closing up.
    /// The caller holds the audio thread out.
    void moveLane(int32_t from, int32_t to);
    void resetLaneOrder();
    /// Solo: the lane on and the others off, or every lane on when the others were off.
    void soloLane(int32_t lane);
    /// A lane's switch as one host gesture around the switch and the host's value.
    void switchLane(int32_t lane, float value, int32_t hostIndex);
    /// A host parameter's value as one whole gesture (begin, value, end).
    void setHostValue(int32_t hostIndex, float value);

private:
    PtPatternEngine* engine() const;

    PtGuiHelper& context;
    PtEditHost* host;
};
