#pragma once
// What undo commands and the undo step need of the open editor's views. The views
// implement these and register them with the edit context while they exist; the core
// knows them only through these interfaces and skips a hook no view has registered.

/// The header's pattern keyboard.
class PtPatternKeyboardHook
{
public:
    virtual ~PtPatternKeyboardHook() = default;
    /// Forgets the pattern it shows, so that its next idle pass redraws it.
    virtual void forgetShownPattern() = 0;
};

/// The step-curve editor.
class PtCurveHook
{
public:
    virtual ~PtCurveHook() = default;
    virtual void invalidateCurve() = 0;
};

/// The modulation panel.
class PtModulationHook
{
public:
    virtual ~PtModulationHook() = default;
    /// Lays its controls out for the modulation type of the record it shows.
    virtual void setupForType() = 0;
};

/// The sequencer grid.
class PtGridHook
{
public:
    virtual ~PtGridHook() = default;
    /// Rebuilds its zone rows after rows were restored wholesale.
    virtual void refreshRows() = 0;
};

/// One registered view: set while the view lives, cleared when it goes.
template <class Hook> class PtViewSlot
{
public:
    void attach(Hook* hook) { current = hook; }
    /// Clears the slot only when hook is the one registered.
    void detach(const Hook* hook)
    {
        if (current == hook) current = nullptr;
    }
    Hook* get() const { return current; }

private:
    Hook* current = nullptr;
};

struct PtViewHooks
{
    PtViewSlot<PtPatternKeyboardHook> patternKeyboard;
    PtViewSlot<PtCurveHook> curve;
    PtViewSlot<PtModulationHook> modulation;
    PtViewSlot<PtGridHook> grid;
};
