#pragma once
// Undo commands for the zones of one effect row: creation, deletion and moves, a
// parameter's value or menu choice in one zone or across the row, one modulation
// field, and backups of a whole row or of one parameter in every zone. Zones are held
// by slot and id: a slot that carries another zone by the time a command runs counts
// as gone. Commands that reach several zones record each zone they touched and give
// redo exactly that scope.

#include "core/edit/KvCommandBase.h"
#include "core/edit/KvUndoStack.h"
#include "core/edit/PtGuiHelper.h"
#include "core/edit/PtRowImage.h"

#include <cstdint>
#include <vector>

class PtPatternEngine;

/// What every zone command shares: its row, where that row lies and the selection.
class PtRowCommand : public KvCommandBase
{
public:
    bool sameRow(const PtEffectRow& other) const { return &row == &other; }

protected:
    PtRowCommand(PtGuiHelper& context, PtEffectRow& row);
    /// Makes parameter the selected lane's selected one (message 2) when it is not.
    void selectParameter(int parameter);
    /// Gives the selection back and refreshes the host's values when the row is shown.
    void finish(KvEditTarget* plugin, const PtSelectionSnapshot& snapshot);
    float sampleRate() const;

    PtGuiHelper& context;
    PtPatternEngine& engine;
    PtEffectRow& row;
    int pattern = 0;
    int lane = 0;
    PtSelectionSnapshot selection;
};

/// One value per zone the edit reaches, before and after.
struct PtZoneValue
{
    PtZoneRef zone;
    float before = 0.0f;
    float after = 0.0f;
};

/// Base of the commands that write one field of one parameter in a set of zones.
class PtZoneValuesCommand : public PtRowCommand
{
public:
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    std::size_t memorySize() const override;
    /// The edit itself, as the view makes it: value into every zone of the scope.
    void applyEdit(float value);
    int parameterIndex() const { return parameter; }
    /// The zones the edit reaches (the first is the edited zone).
    const std::vector<PtZoneValue>& scope() const { return values; }

protected:
    PtZoneValuesCommand(PtGuiHelper& context, PtEffectRow& row, int parameter);
    /// The edited zone, then with others the row's other used zones the edit reaches
    /// (sameTypeOnly: only those whose record has the edited one's type; always within
    /// the loop when "LinkLoopbar" is on). The default zone reaches no other zone.
    void takeScope(PtZone* edited, bool others, bool sameTypeOnly);
    virtual float read(const PtZone& zone) const = 0;
    virtual void write(PtZone& zone, float value) = 0;
    virtual void afterWrite() {}

    int parameter;
    std::vector<PtZoneValue> values;
};

/// A parameter's menu choice (the effect panel's option menus).
class KvCommandParameterAttribute : public PtZoneValuesCommand
{
public:
    KvCommandParameterAttribute(PtGuiHelper& context, PtEffectRow& row, int parameter, PtZone* zone,
                                bool allZones);
    const char* name() const override { return "Parameter Attribute"; }

protected:
    float read(const PtZone& zone) const override;
    void write(PtZone& zone, float value) override;
};

/// A parameter's knob value (the effect panel): in the edited zone alone, or with
/// apply-to-all in the row's other zones of the same type.
class PtKnobValueCommand : public PtZoneValuesCommand
{
public:
    /// True when every zone of the scope still holds its value from before.
    bool isUnchanged() const override;
    /// Start step of the edited zone, -1 for the default zone.
    int zoneStart() const { return start; }
    /// Made with apply-to-all on: its scope is the row's zones of the same type.
    bool allZones() const { return linked; }

protected:
    PtKnobValueCommand(PtGuiHelper& context, PtEffectRow& row, int parameter, PtZone* zone,
                       bool allZones);
    float read(const PtZone& zone) const override;
    void write(PtZone& zone, float value) override;

private:
    int start;
    bool linked;
};

/// A parameter's knob value with apply-to-all on.
class KvCommandParameterZoneLink : public PtKnobValueCommand
{
public:
    KvCommandParameterZoneLink(PtGuiHelper& context, PtEffectRow& row, int parameter, PtZone* zone)
        : PtKnobValueCommand(context, row, parameter, zone, true)
    {
    }
    const char* name() const override { return "paramLink"; }
};

/// A parameter's knob value in one zone (apply-to-all off).
class KvCommandParameterZoneNoLink : public PtKnobValueCommand
{
public:
    KvCommandParameterZoneNoLink(PtGuiHelper& context, PtEffectRow& row, int parameter,
                                 PtZone* zone)
        : PtKnobValueCommand(context, row, parameter, zone, false)
    {
    }
    const char* name() const override { return "paramNoLink"; }
};

/// One modulation field of a parameter: 0 the type, 1..11 as PtParameterData numbers
/// them (the modulation panel and the type chooser).
class KvCommandSubParameterZone : public PtZoneValuesCommand
{
public:
    KvCommandSubParameterZone(PtGuiHelper& context, PtEffectRow& row, int parameter, PtZone* zone,
                              int attribute, bool allZones);
    const char* name() const override { return "KvCommandSubParameterZone"; }
    int attributeIndex() const { return attribute; }
    uint64_t zoneId() const { return zoneIdValue; }
    /// The apply-to-all switch the edit was made with: a series of edits merges only
    /// while it stays the same.
    bool allZonesRequested() const { return allZonesFlag; }

    static float attributeValue(const PtParameterData& record, int attribute);

protected:
    float read(const PtZone& zone) const override;
    void write(PtZone& zone, float value) override;
    void afterWrite() override;

private:
    int attribute;
    uint64_t zoneIdValue;
    bool allZonesFlag;
};

/// A zone just created (the zone row, the step-curve editor).
class KvCommandParameterZoneCreate : public PtRowCommand
{
public:
    KvCommandParameterZoneCreate(PtGuiHelper& context, PtEffectRow& row, PtZone* zone);
    void undo(KvEditTarget* plugin) override;
    /// Fails, changing nothing, when the zone's range is no longer free.
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "Zone Create"; }
    std::size_t memorySize() const override { return sizeof(*this); }
    bool applyFailed() const override { return failed; }

private:
    PtZoneRef zone;
    PtZone copy;
    PtSelectionSnapshot redoSelection;
    bool failed = false;
};

/// Whole-row backups: zone deletion and bulk operations on a row.
class PtRowBackupCommand : public PtRowCommand
{
public:
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    std::size_t memorySize() const override;

protected:
    PtRowBackupCommand(PtGuiHelper& context, PtEffectRow& row);
    void restore(KvEditTarget* plugin, const PtRowImage& image);

    PtRowImage before;
    PtRowImage after;
};

/// A zone about to be deleted (the zone row's right press).
class KvCommandParameterZoneDelete : public PtRowBackupCommand
{
public:
    KvCommandParameterZoneDelete(PtGuiHelper& context, PtEffectRow& row, PtZone* zone);
    const char* name() const override { return "Zone Delete"; }
};

/// Every zone of a row (row menus, effect presets, reset and randomise).
class KvCommandZoneContainerBackup : public PtRowBackupCommand
{
public:
    KvCommandZoneContainerBackup(PtGuiHelper& context, PtEffectRow& row);
    const char* name() const override { return "Zone Backup"; }
};

/// A zone's range while it is moved or resized (the zone row).
class KvCommandParameterZonePosition : public PtRowCommand
{
public:
    KvCommandParameterZonePosition(PtGuiHelper& context, PtEffectRow& row, PtZone* zone);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "Zone Delete"; }
    /// At mouse up: true when the range is as before; otherwise takes the selection
    /// redo will give back.
    bool isUnchanged() const override;
    std::size_t memorySize() const override { return sizeof(*this); }
    bool applyFailed() const override { return failed; }

private:
    /// False when the range would overlap another zone of the row.
    bool setRange(PtZone& target, uint64_t first, uint64_t last);

    PtZoneRef zone;
    uint64_t beforeStart = 0, beforeEnd = 0;
    uint64_t afterStart = 0, afterEnd = 0;
    mutable PtSelectionSnapshot afterSelection;
    mutable bool selectOnUndo = true;
    bool failed = false;
};

/// One parameter's record in every zone of a row (the step-curve editor's drags).
class KvCommandZoneContainerParameterBackup : public PtRowCommand
{
public:
    KvCommandZoneContainerParameterBackup(PtGuiHelper& context, PtEffectRow& row, int parameter);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "ZoneContainerParam"; }
    std::size_t memorySize() const override;
    /// True while every record the command captured still holds its stored fields and
    /// the row has the same zones (a press that changed nothing).
    bool isUnchanged() const override;
    int parameterIndex() const { return parameter; }
    /// Marks the command as a series of wheel steps on one zone, so that the following
    /// steps on that zone and parameter with the same scope extend it.
    void markWheelSeries(uint64_t zoneId, bool allZones);
    bool continuesWheelSeries(uint64_t zoneId, bool allZones) const
    {
        return wheelZone != 0 && wheelZone == zoneId && wheelAllZones == allZones;
    }

private:
    struct Record
    {
        PtZoneRef zone;
        PtParameterData data;
    };
    void capture(std::vector<Record>& records) const;
    void restore(KvEditTarget* plugin, const std::vector<Record>& records);

    int parameter;
    std::vector<Record> before;
    std::vector<Record> after;
    uint64_t wheelZone = 0;
    bool wheelAllZones = false;
};

/// @name Merge rules: the top command a continued wheel edit extends, or nullptr.
/// The effect panel's knob (either kind of knob command).
PtKnobValueCommand* ptKnobEditToExtend(const KvUndoStack& history, const PtEffectRow& row,
                                       int parameter, int zoneStart);
/// The same, only when the running edit was made with the same apply-to-all switch: the
/// scope a command restores is its own.
PtKnobValueCommand* ptKnobEditToExtend(const KvUndoStack& history, const PtEffectRow& row,
                                       int parameter, int zoneStart, bool allZones);
/// The modulation panel's knobs and the type chooser (attribute 0).
KvCommandSubParameterZone* ptModulationEditToExtend(const KvUndoStack& history,
                                                    const PtEffectRow& row, int parameter,
                                                    uint64_t zoneId, int attribute);
/// The same, also requiring the running edit's apply-to-all switch to be allZones, so
/// that a series never mixes one-zone and all-zone steps.
KvCommandSubParameterZone* ptModulationEditToExtend(const KvUndoStack& history,
                                                    const PtEffectRow& row, int parameter,
                                                    uint64_t zoneId, int attribute, bool allZones);
/// The step-curve editor's wheel: the newest command, when it is the wheel series on this
/// zone and parameter with the same apply-to-all scope.
KvCommandZoneContainerParameterBackup* ptCurveWheelToExtend(const KvUndoStack& history,
                                                            const PtEffectRow& row, int parameter,
                                                            uint64_t zoneId, bool allZones);
