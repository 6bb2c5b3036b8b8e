#pragma once
// The edits the sequencer grid makes, without the grid's controls: row fills and
// random rows, pattern clear and randomize, the zone clipboard, the effect order,
// lane switches and solo, step rate, transport and the lanes' on/off learning. Each
// edit pushes its undo command before it writes the model. UI thread; writes the
// audio thread must not see half-done go through the core's hand-over.

#include <cstdint>
#include <string>

class KvUniClient;
class PtEditFacade;
class PtEffectRow;
class PtGuiHelper;
class PtPatternEngine;
class PtZone;
struct KvMidiAssignment;

class PtGridEdits
{
public:
    /// @name Row menu items
    enum RowItem : int32_t
    {
        kRowClear = 0,
        kRowRandom = 1,
        kRowFill1 = 2,
        kRowFill2 = 3,
        kRowFill4 = 4,
        kRowFill8 = 5,
    };
    /// @name Edit menu items
    enum PatternItem : int32_t
    {
        kRandomize = 0,
        kClear = 1,
        kCopy = 2,
        kPaste = 3,
        kResetOrder = 4,
    };

    PtGridEdits(KvUniClient& client, PtGuiHelper& context);

    /// The selection step: lane, zone and that lane's zone, the zone's record of the
    /// lane's sub-parameter, then inform(code).
    void select(int32_t lane, PtZone* zone, int32_t code);
    void selectFirstZone(int32_t lane);

    /// The steps row edits fill: the current loop with "LinkLoopbar" on, else 0..32.
    void fillRange(int32_t& first, int32_t& last) const;
    /// A row menu's choice on the lane shown in display row.
    void rowEdit(int32_t displayRow, int32_t item);
    /// The edit menu's choice (a reset of the effect order is laid out by the caller).
    void patternEdit(int32_t item);

    /// @name The zone clipboard (one for the whole module)
    void copyZones();
    void pasteZones();
    static bool clipboardEmpty();
    static void clearClipboard();

    /// Moves display row from to the gap dropTarget (0 to the lane count). False, with nothing
    /// pushed, when the order would stay as it is.
    bool moveOrder(int32_t from, int32_t dropTarget);
    void resetOrder();

    /// The lane's switch toggled to value; solo: a right or command click.
    void laneSwitch(int32_t lane, float value, bool solo);
    /// Step-rate item 0..10; false (nothing pushed) when it is the current rate.
    bool setStepRate(int32_t item);
    static float stepRateValue(int32_t item);
    void startStop(float value);
    void setHostSync(float value);

    /// @name The on/off learn menu of a lane
    static KvMidiAssignment onOffRecord(int32_t lane);
    std::string onOffLearnLabel(int32_t lane, int32_t row) const;
    void onOffLearn(int32_t lane, int32_t row);

private:
    PtPatternEngine& engine() const;
    PtEditFacade rules() const;
    PtEffectRow& currentRow(int32_t lane) const;
    int32_t currentPattern() const;
    void fillRow(PtEffectRow& row, const PtZone& source, int32_t size);
    void randomRow(PtEffectRow& row, const PtZone& source);
    void clearLoopZones();
    bool loopHasZones() const;
    /// Pastes the clipboard at the current loop (write false: only answers whether a
    /// paste would place a zone); true when it placed one.
    bool pasteInto(bool write);
    /// Whether a row clear would free a zone of row.
    bool clearFrees(const PtEffectRow& row) const;

    KvUniClient& client;
    PtGuiHelper& context;
};

/// True when no used zone of row other than except covers a step of [first, last].
bool ptRangeFree(const PtEffectRow& row, int32_t first, int32_t last, const PtZone* except);
