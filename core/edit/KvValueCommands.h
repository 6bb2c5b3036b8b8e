#pragma once
// Undo commands for plug-in parameters, whole states and patterns, single values, the
// MIDI-learn table, loops, step rates and the effect order. Each captures its
// before-state when made; the view pushes it and then makes the change.

#include "core/base/KvHandOver.h"
#include "core/edit/KvCommandBase.h"
#include "core/edit/PtGuiHelper.h"
#include "core/edit/PtRowImage.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/model/PtLaneKinds.h"

#include <array>
#include <cstdint>
#include <vector>

class KvDryWetMixer;
class PtPatternEngine;

/// Mirrors the model into the host's parameter values and asks the host to re-read
/// them (no automation is written). Null: nothing.
void kvHostValuesChanged(KvEditTarget* plugin);

class KvUndoStack;

/// A host parameter (the header's faders).
class KvCommandParameter : public KvCommandBase
{
public:
    KvCommandParameter(KvEditTarget& plugin, int32_t index, float before);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "Parameter Change"; }
    bool isUnchanged() const override;
    std::size_t memorySize() const override { return sizeof(*this); }
    int32_t parameterIndex() const { return index; }

private:
    KvEditTarget& client;
    int32_t index;
    float before;
    float after = -1.0f;
};

/// The whole state and the program number (preset steps and loads).
class KvCommandRememberChunk : public KvCommandBase
{
public:
    explicit KvCommandRememberChunk(KvEditTarget& plugin);
    /// The same with the state to go back to given as words (a caller that has them).
    KvCommandRememberChunk(KvEditTarget& plugin, std::vector<uint32_t> beforeWords,
                           int32_t programNumber);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    bool afterApply() override { return true; }
    const char* name() const override { return "Full Chunk"; }
    std::size_t memorySize() const override;
    bool applyFailed() const override { return failed; }

private:
    /// Applies words and stores program; false (with a message) when they do not apply.
    bool apply(KvEditTarget& plugin, const std::vector<uint32_t>& words, int32_t program,
               const PtSelectionSection& selection, const std::vector<uint8_t>& defaults,
               const std::vector<uint32_t>& slots);

    int32_t program = 0;
    int32_t afterProgram = 0;
    /// A load selects a lane's first zone where none was selected; undo gives back the
    /// selection exactly as it was.
    PtSelectionSection beforeSelection;
    PtSelectionSection afterSelection;
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
    /// The rows' default sets, compressed: the state stores a row's default set only
    /// while the row has no zones, and a load leaves the others as they are.
    std::vector<uint8_t> beforeDefaults;
    std::vector<uint8_t> afterDefaults;
    /// The used slots of every row: a load packs zones into the first slots, and zone
    /// commands further down the history find their zones by slot.
    std::vector<uint32_t> beforeSlots;
    std::vector<uint32_t> afterSlots;
    bool afterCaptured = false;
    bool failed = false;
};

/// The rows of one pattern, its loop and its step rate (pattern paste and clear,
/// the grid's menus).
class KvCommandPtPatternContent : public KvCommandBase
{
public:
    KvCommandPtPatternContent(PtGuiHelper& context, int pattern);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    bool afterApply() override { return true; }
    const char* name() const override { return "Pattern Backup"; }
    std::size_t memorySize() const override;

private:
    struct Image
    {
        std::array<PtRowImage, ptLaneKindCount> rows;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        float rateIndex = 0.0f;
    };
    void capture(Image& image) const;
    void restore(KvEditTarget* plugin, const Image& image, const PtSelectionSnapshot& shown);

    PtGuiHelper& context;
    PtPatternEngine& engine;
    int pattern;
    Image before;
    Image after;
    PtSelectionSnapshot selection;
    PtSelectionSnapshot afterSelection;
};

/// The step rate of one pattern (the grid's rate menu).
class KvCommandTempoChange : public KvCommandBase
{
public:
    explicit KvCommandTempoChange(PtGuiHelper& context);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "Tempo Change"; }
    std::size_t memorySize() const override { return sizeof(*this); }
    /// The rate menu's value of index r: 0, else r / 11 + 1 / 22.
    static float normalise(int rateIndex);

private:
    void write(float x);

    PtGuiHelper& context;
    int pattern;
    float before;
    float after = 0.0f;
};

/// The MIDI-learn table (the settings panel).
class KvCommandMidiAssignments : public KvCommandBase
{
public:
    explicit KvCommandMidiAssignments(KvEditTarget& plugin);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "KvCommandMidiAssignments "; }
    bool isUnchanged() const override { return before.empty(); }
    std::size_t memorySize() const override;

private:
    KvEditTarget& client;
    std::vector<KvMidiAssignmentEntry> before;
    std::vector<KvMidiAssignmentEntry> after;
    bool afterCaptured = false;
};

/// Several floats at once (the grid's lane solo).
class KvCommandRemoteFloatCollection : public KvCommandBase
{
public:
    explicit KvCommandRemoteFloatCollection(KvEditTarget* plugin = nullptr) : client(plugin) {}
    void addTarget(KvRelaxed<float>* target) { targets.push_back(target); }
    /// Takes each target's value, once.
    void captureBefore();
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "multi"; }
    bool isUnchanged() const override;
    std::size_t memorySize() const override;

private:
    KvEditTarget* client;
    std::vector<KvRelaxed<float>*> targets;
    std::vector<float> before;
    std::vector<float> after;
};

/// One float (a lane's on/off switch, host sync).
class KvCommandRemoteFloat : public KvCommandBase
{
public:
    explicit KvCommandRemoteFloat(KvRelaxed<float>* target, KvEditTarget* plugin = nullptr);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "remote float"; }
    bool isUnchanged() const override { return target->load() == before; }
    std::size_t memorySize() const override { return sizeof(*this); }

private:
    KvRelaxed<float>* target;
    KvEditTarget* client;
    float before;
    float after = 0.0f;
};

/// One int; with a mixer, its law (the mix menu), handed to the mixer so the gains follow.
class KvCommandRemoteInt : public KvCommandBase
{
public:
    explicit KvCommandRemoteInt(KvRelaxed<int32_t>* target, KvDryWetMixer* mixer = nullptr);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "Generic Int"; }
    bool isUnchanged() const override { return target->load() == before; }
    std::size_t memorySize() const override { return sizeof(*this); }

private:
    void write(int32_t value);

    KvRelaxed<int32_t>* target;
    KvDryWetMixer* mixer;
    int32_t before;
    int32_t after = 0;
};

/// The loop of the pattern current when it was made (the loop bar).
class KvCommandLoopSetting : public KvCommandBase
{
public:
    explicit KvCommandLoopSetting(PtPatternEngine& engine);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "LoopSetting"; }
    bool isUnchanged() const override;
    std::size_t memorySize() const override { return sizeof(*this); }
    int patternIndex() const { return pattern; }

private:
    PtPatternEngine& engine;
    int pattern;
    int32_t beforeStart, beforeEnd;
    int32_t afterStart = 0, afterEnd = 0;
};

/// The effect order (the grid's order drop).
class KvCommandFXOrder : public KvCommandBase
{
public:
    explicit KvCommandFXOrder(PtPatternEngine& engine);
    void undo(KvEditTarget* plugin) override;
    void redo(KvEditTarget* plugin) override;
    const char* name() const override { return "LoopSetting"; }
    std::size_t memorySize() const override { return sizeof(*this); }

private:
    void write(const std::array<int32_t, ptLaneKindCount>& order);

    PtPatternEngine& engine;
    std::array<int32_t, ptLaneKindCount> before{};
    std::array<int32_t, ptLaneKindCount> after{};
};

/// Merge rule of the header's faders: the top command a continued wheel edit of host
/// parameter index extends, or nullptr.
KvCommandParameter* kvFaderEditToExtend(const KvUndoStack& history, int32_t index);
