#pragma once
// The plug-in as the undo history and its commands see it: host parameters, the whole
// state, the program number, the MIDI-learn table, the sequencer and the edit context.
// The plug-in core implements it, so the commands build without the core's own header
// (the core holds the history; the history must not need the core).

#include "core/midi/KvMidiAssignment.h"

#include <cstdint>
#include <vector>

class KvChunk;
class KvHandOver;
class KvUndoStack;
class PtGuiHelper;
class PtPatternEngine;

class KvEditTarget
{
public:
    /// @name Host parameters (normalised values, by host index)
    virtual float getParameter(int32_t index) = 0;
    virtual void setParameter(int32_t index, float value) = 0;
    /// Mirrors the model into the host's parameter values and asks the host to re-read
    /// them (no automation is written).
    virtual void hostValuesChanged() = 0;

    /// @name The whole state and the program number
    virtual void writeState(KvChunk& chunk, bool withSettings, bool compressed) = 0;
    /// Applies the state completely, or changes nothing and answers false.
    virtual bool applyPresetChunk(KvChunk& chunk, bool applySettings, bool quiet,
                                  bool notifyHost) = 0;
    virtual int32_t getProgram() = 0;
    /// Stores the program number only, without loading it.
    virtual void storeProgram(int32_t program) = 0;

    /// @name The MIDI-learn table
    virtual std::vector<KvMidiAssignmentEntry> copyMidiAssignments() = 0;
    virtual int32_t replaceMidiAssignments(const std::vector<KvMidiAssignmentEntry>& entries) = 0;

    /// @name What the edits reach
    /// The sequencer, or nullptr while another engine stands in its place.
    virtual PtPatternEngine* getPatternEngine() = 0;
    /// The edit context, or nullptr.
    virtual PtGuiHelper* currentEditContext() = 0;
    /// The sample rate zone values are read at.
    virtual float currentSampleRate() = 0;
    /// The hand-over that holds the audio thread out while rows are written.
    virtual KvHandOver& writerHandOver() = 0;
    virtual KvUndoStack& undoHistory() = 0;
    /// Asks the open editor for a full redraw at its next idle tick (any thread).
    virtual void requestEditorRedraw() = 0;

protected:
    ~KvEditTarget() = default;
};
