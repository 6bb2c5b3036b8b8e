#pragma once

// The edit context the editor and every view share: selected lane, zone and
// sub-parameter of each lane, lane colours, and the listeners told about changes.
//
// Threads: UI thread, except selectedLane and laneSubParameter, which the audio
// thread reads (relaxed atomics), and the lane colours, which a state load may set
// from the loader thread (the editor's idle picks them up through coloursChanged).

#include "core/base/KvHandOver.h"
#include "core/base/KvInformManager.h"
#include "core/edit/PtViewHooks.h"
#include "core/model/PtEditSelection.h"
#include "core/model/PtLaneKinds.h"

#include <cstdint>

class KvChunk;
class KvUniClient;
class PtEditorServices;
class PtPatternEngine;
class PtEffectRow;
class PtZone;
class PtParameterData;

struct PtColour
{
    uint8_t r, g, b, a;
    bool operator==(const PtColour&) const = default;
};

inline constexpr int kPaletteSize = 45;
extern const PtColour ColorPalette[kPaletteSize];

/// A zone by where it lives and what it is: restores move content between slots, so
/// a slot counts only while it still carries the id (slot 31 with id 0 is the lane's
/// default set).
struct PtZoneRef
{
    int32_t slot = -1;
    uint64_t id = 0;
    bool operator==(const PtZoneRef&) const = default;
};

struct PtSelectionSnapshot
{
    int32_t pattern = 0;
    int32_t lane = 0;
    PtZoneRef zone;
    int32_t subParameter = 0;
};

/// The selection section of the state, checked: sub-parameters 0..7, slots 0..31 or
/// -1 (none), lane 0..13.
struct PtSelectionSection
{
    int32_t subParameter[ptLaneKindCount] = {};
    int32_t slot[ptLaneKindCount] = {};
    int32_t lane = 0;
};

class PtGuiHelper : public KvInformManager, public PtEditSelection
{
public:
    static constexpr int kLanes = ptLaneKindCount;
    static constexpr int kSubParameters = 8;
    static constexpr int kZoneSlots = 32;
    static constexpr int kSelectionWords = kLanes * 2 + 1;

    enum Message
    {
        SelectionChanged = 0,
        ZoneContentChanged = 1,
        SubParameterChanged = 2,
        ParameterContentChanged = 3,
        ZoneLayoutChanged = 4
    };

    PtZone* selectedZone = nullptr;
    PtParameterData* selectedRecord = nullptr;
    PtZone* laneZone[kLanes] = {};
    KvUniClient* client = nullptr;
    /// The open editor, while there is one.
    PtEditorServices* editor = nullptr;
    PtPatternEngine* engine = nullptr;
    KvRelaxed<uint8_t> coloursChanged{0};
    /// R, G, B, A packed low byte first; use laneColour/setLaneColour.
    KvRelaxed<uint32_t> laneColours[kLanes]{};

    /// Reads the lane colours ("col0".."col13" palette indexes) from the settings store.
    PtGuiHelper();
    PtGuiHelper(const PtGuiHelper&) = delete;
    PtGuiHelper& operator=(const PtGuiHelper&) = delete;

    /// The open editor's views that commands and the undo step call; empty without one.
    PtViewHooks views;

    void inform(int message, void* value = nullptr) override;
    /// Informs made on another thread than the one that made this context (the preset
    /// loader's) wait here; the editor's tick delivers them on its own thread.
    void deliverPendingInforms();
    std::atomic<uint32_t> pendingInforms{0};
    std::thread::id ownerThread = std::this_thread::get_id();
    /// Wiring done by the editor: links, the engine's pointer back here, no lane zones.
    void connect(KvUniClient* plugIn, PtEditorServices* editorObject,
                 PtPatternEngine* patternEngine);

    /// @name Colours
    PtColour laneColour(int lane) const;
    /// Sets coloursChanged only when a byte differs.
    void setLaneColour(int lane, PtColour colour);
    /// An index outside 0..44 gives entry 0.
    static const PtColour* paletteColour(int index);
    /// First palette entry equal to the colour, or -1.
    static int paletteIndexOf(PtColour colour);
    static const PtColour* whiteColour();
    static const PtColour* dimTextColour();
    static const PtColour* brightTextColour();

    /// @name Selection (current pattern = the engine's current pattern)
    PtEffectRow* currentEffectRow() const;
    PtZone* currentDefaultZone() const;
    PtZone* firstUsedZone() const;
    PtZone* firstZoneOrDefault() const;
    PtZone* laneZoneOrDefault(int lane) const;
    PtZone* currentZoneOrDefault() const;
    int selectedHostParameter() const;
    /// Host parameter of a lane's sub-parameter; sub-parameter 7 is the lane mix knob
    /// after the effect's own parameters unless the effect has eight. -1 when the
    /// lane or sub-parameter does not exist.
    int hostParameterIndex(int lane, int subParameter) const;
    void getSelection(PtSelectionSnapshot& snapshot) const;
    /// Switches pattern and selection to the snapshot's; a zone no longer where the
    /// snapshot saw it is not selected.
    void applySelection(const PtSelectionSnapshot& snapshot);
    /// Where zone lives in row (slot -1 when it is not one of the row's).
    static PtZoneRef refOf(const PtEffectRow& row, const PtZone* zone);
    /// The zone ref names in row, or nullptr when its slot holds another zone now.
    static PtZone* resolve(PtEffectRow& row, const PtZoneRef& ref);
    void writeSelection(KvChunk& chunk) const;
    /// Reads the 29 words and applies them (readSelection = parse + apply). Stored
    /// lane, sub-parameter and slot numbers outside their ranges read as lane 0,
    /// sub-parameter 0 and no zone. False, with nothing changed, when the chunk ran
    /// out of data.
    bool readSelection(KvChunk& chunk);
    static bool parseSelection(KvChunk& chunk, PtSelectionSection& out);
    /// Points the selection at the current pattern's zones and sends message 0. A
    /// selected lane without a stored zone gets its first zone unless exact is set.
    void applySelectionSection(const PtSelectionSection& section, bool exact = false);
    /// The selection as the state stores it.
    PtSelectionSection selectionSection() const;

private:
    PtEffectRow* rowOf(int lane) const;
    void setSelectedZone(PtZone* zone);
};
