#pragma once
// Writes of one modulation setting into a zone's record and, with apply-to-all, into the
// records of the other zones of the row that the edit reaches; and the range checks of
// zones stretched on a row. UI thread (the audio thread reads the fields as they land).

#include "core/model/PtEffectRow.h"

/// The other zones an apply-to-all edit of record's sub-parameter reaches: every used
/// zone whose record has the same type; with "LinkLoopbar" on only those starting inside
/// the current loop. The edited record is written as well, whatever the scope.
bool inSameTypeScope(const PtEffectRow& row, const PtZone& zone, int subParameter,
                     const PtParameterData& edited);
/// The zones a paste with apply-to-all reaches: used, starting inside the current loop
/// (the whole row when no loop is known), whatever their type.
bool inPasteScope(const PtEffectRow& row, const PtZone& zone);

/// @name One field into record and, with allZones, into the same-type scope
void applyBaseValue(PtEffectRow& row, PtParameterData& record, int subParameter, float x,
                    bool allZones);
/// An index outside 0..31 writes nothing.
void applyStepValue(PtEffectRow& row, PtParameterData& record, int subParameter, int index, float x,
                    bool allZones);
void applyEnvelopeAmount(PtEffectRow& row, PtParameterData& record, int subParameter, float x,
                         bool allZones);
void applyModAmount(PtEffectRow& row, PtParameterData& record, int subParameter, float x,
                    bool allZones);
void applyModSpeed(PtEffectRow& row, PtParameterData& record, int subParameter, float x,
                   bool allZones);
void applyTargetValue(PtEffectRow& row, PtParameterData& record, int subParameter, float x,
                      bool allZones);

/// True when no used zone of row other than except overlaps [first, last] (ends included).
bool zoneRangeIsFree(const PtEffectRow& row, int first, int last, const PtZone* except);
/// Moves zone's end (moveEnd) or start to step when the new range stays free and inside
/// 0..31; false, with nothing changed, otherwise.
bool tryMoveZoneEdge(PtEffectRow& row, PtZone& zone, int step, bool moveEnd);
