#pragma once
// The zone side of effect presets: the edit context's selected zone written as a
// short zone record, and a stored record applied to a lane's target zone (and,
// with apply-to-all, to the lane's other zones). The file side is KvPresets.
//
// UI thread. Records reach the zones only whole: they are read into scratch
// first and copied in while the audio thread is held out.

#include "core/base/KvHandOver.h"

class KvChunk;
class PtGuiHelper;
class PtPatternEngine;
class PtZone;

class KvEffectPresetFile
{
public:
    /// handOver null: no audio thread to keep out (tests, tools).
    KvEffectPresetFile(PtPatternEngine& engine, PtGuiHelper& editContext,
                       KvHandOver* handOver = nullptr);

    /// The selected zone in the short form; false when no zone is selected.
    bool writeSelectedZone(KvChunk& chunk) const;

    /// Reads a short zone record at the cursor into the selected zone, else the lane's
    /// default zone of the current pattern. With applyToAllZones nonzero, the lane's other
    /// used zones take the target's records and options for the unit's parameters. The
    /// unit follows when the target is the playing zone (or, with no other zone touched,
    /// when the lane plays none). False (nothing changed) for a damaged record.
    bool applyZoneRecord(int lane, KvChunk& chunk, float applyToAllZones);

private:
    PtZone* targetZone(int lane) const;
    bool copyToOtherZones(int lane, const PtZone& target);

    PtPatternEngine& engine;
    PtGuiHelper& editContext;
    KvHandOver* handOver;
};
