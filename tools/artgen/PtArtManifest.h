/*
 * Holds one constant table that describes the shape of each image, plus a lookup by id and a check
 * that runs while compiling. A painter receives one entry, picks its drawing by the id and takes
 * sizes from the entry where it needs them. The table's order is part of the contract: the row at
 * index i must carry id 1000 + i. Everything here is constexpr, so nothing has to be set up before
 * use and a row that breaks the rules stops the build.
 */
#pragma once
// Every image of the editor, ids 1000 to 1134, by its name (views/PtArt.h): its size and
// how its frames are laid out. The generator draws from this table and a test checks the
// compiled-in images against it, so a view never finds an image of the wrong shape.

#include "views/PtArt.h"

#include <cstdint>

// Tells how to cut an image into frames. The sizes in an entry are those of the whole image, so
// the size of one frame follows from the layout: Rows divides the height by the frame count,
// Columns divides the width, and the other side stays whole.
enum class PtArtLayout : uint8_t
{
    // Requires a frame count of 1; the check below rejects anything else.
    Single,  ///< one picture
    // PanelClose, 32 x 128 with 4 frames, has frames of 32 x 32. What each frame shows depends on
    // the image, and the use text of some rows gives the order.
    Rows,    ///< frames stacked top to bottom (button states, icon strips)
    // EffectKnob, 11176 x 106 with 127 frames, has frames of 88 x 106; ModulationKnob, 8128 x 88,
    // has frames of 64 x 88.
    Columns, ///< frames side by side (knob film strips)
};

// One row of the table. The rows are filled by position, not by member name, so a new or moved
// member shifts the values in all of them. Width and height have the same type, and swapping them
// compiles; the check notices only when the frames then no longer divide evenly.
struct PtArtEntry
{
    // Must equal kPtArtFirstId plus the row's index. The painters compare it with bare numbers, so
    // an id keeps its meaning only while the order of the rows stands.
    int32_t id;
    // Width of the whole image in pixels, all columns included; must be above zero.
    int32_t width;
    // Height of the whole image in pixels, all rows included; must be above zero. Three stacked
    // curve frames of 188 make 564.
    int32_t height;
    // At least 1. It is a divisor in the check below, and a knob strip takes it from
    // kPtKnobFrames.
    int32_t frames;
    // Decides which side of the image the frame count must divide.
    PtArtLayout layout;
    /// Recoloured with a lane or panel colour at run time: only the alpha counts.
    bool tinted;
    /// Who draws it, which fixes the size.
    const char* use;
};

// Index 0 of the table has this id, so an id minus this number is the row's index: 1062 is row 62,
// the effect knob.
inline constexpr int32_t kPtArtFirstId = 1000;
// The last id is 1000 + 135 - 1 = 1134. The table is declared with this size: one row too many
// does not compile, and a missing row leaves a zeroed entry at the end, which the check rejects
// for its id of 0. Raise it together with each added row.
inline constexpr int32_t kPtArtCount = 135;
// An odd count gives the strips a true middle frame: the knob painter maps frame f to f / 126, so
// frame 63 is exactly 0.5 and a bipolar knob can stand at its centre. The strip widths in the
// table are written as totals, 127 * 88 = 11176 and 127 * 64 = 8128. With 128 frames neither would
// divide evenly, so the widths must change along with this number.
inline constexpr int32_t kPtKnobFrames = 127;

namespace ptart
{
// Short forms that keep each table row on one line. They sit in ptart so that such brief names do
// not reach the global namespace of the files that include this header.
inline constexpr PtArtLayout S = PtArtLayout::Single;
// The frame count in such a row must divide the height.
inline constexpr PtArtLayout R = PtArtLayout::Rows;
// The frame count in such a row must divide the width.
inline constexpr PtArtLayout C = PtArtLayout::Columns;
} // namespace ptart

// clang-format off
inline constexpr PtArtEntry kPtArtManifest[kPtArtCount] = {
    {ptArtId(PtArt::Shade), 2048, 1440, 1, ptart::S, false, "shade over the whole editor behind an open panel"},
    {ptArtId(PtArt::AboutLogo), 676, 75, 1, ptart::S, false, "about panel: logo"},
    {ptArtId(PtArt::AboutBarGloss), 80, 526, 1, ptart::S, false, "about panel: gloss of the chosen colour bar (bottom 384 rows drawn)"},
    {ptArtId(PtArt::LoopBarStepMarks), 1664, 24, 1, ptart::S, false, "loop bar: playing-step marks, one 52-pixel cell per step"},
    {ptArtId(PtArt::Background), 2048, 1440, 1, ptart::S, false, "editor background"},
    {ptArtId(PtArt::BrowserBackground), 1120, 800, 1, ptart::S, false, "preset browser background"},
    {ptArtId(PtArt::AboutBarIcon), 24, 32, 2, ptart::R, false, "about panel: colour bar icon"},
    {ptArtId(PtArt::AboutBarIconChosen), 24, 32, 2, ptart::R, false, "about panel: colour bar icon of the chosen bar"},
    {ptArtId(PtArt::BrowserFolderIcons), 24, 96, 4, ptart::R, false, "preset browser: folder icons (dim, hovered, selected, selected hovered)"},
    {ptArtId(PtArt::SettingsCheckBox), 48, 192, 4, ptart::R, false, "settings panel: check box (off, off hovered, on, on hovered)"},
    {ptArtId(PtArt::ColourCellMarks), 48, 144, 3, ptart::R, false, "colour editor: cell marks (used, hovered, chosen)"},
    {ptArtId(PtArt::AboutClose), 32, 96, 3, ptart::R, false, "about panel: close button"},
    {ptArtId(PtArt::PanelClose), 32, 128, 4, ptart::R, false, "preset browser and settings panel: close button"},
    {ptArtId(PtArt::HeadLogoHovered), 264, 48, 1, ptart::S, false, "header: logo while hovered"},
    {ptArtId(PtArt::GridLaneSwitch), 16, 64, 4, ptart::R, false, "grid: lane on/off switch"},
    {ptArtId(PtArt::GridEditMenuButton), 32, 128, 4, ptart::R, false, "grid: edit-menu button"},
    {ptArtId(PtArt::GridHostSyncButton), 74, 192, 4, ptart::R, false, "grid: host-sync button"},
    {ptArtId(PtArt::EffectReset), 32, 96, 3, ptart::R, false, "effect panel: reset to defaults"},
    {ptArtId(PtArt::EffectOptionHighlight), 116, 32, 1, ptart::S, false, "effect panel: option menu under the pointer"},
    {ptArtId(PtArt::ModulationApplyToAll), 32, 128, 4, ptart::R, false, "modulation panel: apply-to-all switch"},
    {ptArtId(PtArt::GridRowMenuButton), 32, 96, 3, ptart::R, false, "grid: row-menu button"},
    {ptArtId(PtArt::NextButton), 16, 96, 3, ptart::R, false, "next preset or theme"},
    {ptArtId(PtArt::GridStartStop), 74, 192, 4, ptart::R, false, "grid: start/stop button"},
    {ptArtId(PtArt::GridPlaying), 74, 96, 2, ptart::R, false, "grid: playing indicator (stopped, playing)"},
    {ptArtId(PtArt::PreviousButton), 16, 96, 3, ptart::R, false, "previous preset or theme"},
    {ptArtId(PtArt::HeadRedo), 32, 96, 3, ptart::R, false, "header: redo"},
    {ptArtId(PtArt::Randomise), 32, 96, 3, ptart::R, false, "randomise (effect panel, edit menu)"},
    {ptArtId(PtArt::SavePreset), 24, 72, 3, ptart::R, false, "save preset"},
    {ptArtId(PtArt::HeadSettings), 32, 96, 3, ptart::R, false, "header: settings"},
    {ptArtId(PtArt::HeadUndo), 32, 96, 3, ptart::R, false, "header: undo"},
    {ptArtId(PtArt::ZoneLeftCap), 8, 48, 1, ptart::S, true, "zone bar: left cap"},
    {ptArtId(PtArt::ZoneLeftCapSelected), 8, 48, 1, ptart::S, false, "zone bar: left cap, selected"},
    {ptArtId(PtArt::ZoneLeftCapSelectedHovered), 8, 48, 1, ptart::S, false, "zone bar: left cap, selected and hovered"},
    {ptArtId(PtArt::ZoneLeftCapHovered), 8, 48, 1, ptart::S, false, "zone bar: left cap, hovered"},
    {ptArtId(PtArt::ZoneLeftCapLaneOff), 8, 48, 1, ptart::S, true, "zone bar: left cap, lane off"},
    {ptArtId(PtArt::ZoneMiddle), 32, 48, 1, ptart::S, true, "zone bar: middle"},
    {ptArtId(PtArt::ZoneMiddleSelected), 32, 48, 1, ptart::S, false, "zone bar: middle, selected"},
    {ptArtId(PtArt::ZoneMiddleSelectedHovered), 32, 48, 1, ptart::S, false, "zone bar: middle, selected and hovered"},
    {ptArtId(PtArt::ZoneMiddleHovered), 32, 48, 1, ptart::S, false, "zone bar: middle, hovered"},
    {ptArtId(PtArt::ZoneMiddleLaneOff), 32, 48, 1, ptart::S, true, "zone bar: middle, lane off"},
    {ptArtId(PtArt::ZoneRightCap), 8, 48, 1, ptart::S, true, "zone bar: right cap"},
    {ptArtId(PtArt::ZoneRightCapSelected), 8, 48, 1, ptart::S, false, "zone bar: right cap, selected"},
    {ptArtId(PtArt::ZoneRightCapSelectedHovered), 8, 48, 1, ptart::S, false, "zone bar: right cap, selected and hovered"},
    {ptArtId(PtArt::ZoneRightCapHovered), 8, 48, 1, ptart::S, false, "zone bar: right cap, hovered"},
    {ptArtId(PtArt::ZoneRightCapLaneOff), 8, 48, 1, ptart::S, true, "zone bar: right cap, lane off"},
    {ptArtId(PtArt::FaderLeftCap), 8, 32, 1, ptart::S, false, "header fader: left cap"},
    {ptArtId(PtArt::FaderLeftCapHovered), 8, 32, 1, ptart::S, false, "header fader: left cap, hovered"},
    {ptArtId(PtArt::FaderMiddle), 8, 32, 1, ptart::S, false, "header fader: middle"},
    {ptArtId(PtArt::FaderMiddleHovered), 8, 32, 1, ptart::S, false, "header fader: middle, hovered"},
    {ptArtId(PtArt::FaderRightCap), 8, 32, 1, ptart::S, false, "header fader: right cap"},
    {ptArtId(PtArt::FaderRightCapHovered), 8, 32, 1, ptart::S, false, "header fader: right cap, hovered"},
    {ptArtId(PtArt::SpareStepDot), 16, 16, 1, ptart::S, false, "spare step dot (no view draws it)"},
    {ptArtId(PtArt::GridDropLine), 260, 4, 1, ptart::S, true, "grid: drop line of an effect-order drag"},
    {ptArtId(PtArt::GridSelectedLabelFrame), 260, 48, 1, ptart::S, false, "grid: frame of the selected row label"},
    {ptArtId(PtArt::GridSelectedLabelHovered), 260, 48, 1, ptart::S, false, "grid: hovered row label of the selected lane"},
    {ptArtId(PtArt::GridRowLabel), 260, 48, 1, ptart::S, true, "grid: row label"},
    {ptArtId(PtArt::GridRowLabelHovered), 260, 48, 1, ptart::S, false, "grid: hovered row label"},
    {ptArtId(PtArt::PlayMarker), 48, 988, 1, ptart::S, false, "play marker over the grid and the step curves"},
    {ptArtId(PtArt::GridRowBackground), 1660, 48, 1, ptart::S, true, "grid: row background with its 32 step cells"},
    {ptArtId(PtArt::EffectKnobSelectedRing), 60, 60, 1, ptart::S, true, "effect knob: ring of the selected parameter"},
    {ptArtId(PtArt::EffectKnobBipolarArc), 11176, 106, kPtKnobFrames, ptart::C, true, "effect knob: live value arc, bipolar"},
    {ptArtId(PtArt::EffectKnobHoverRing), 60, 60, 1, ptart::S, false, "effect knob: hover ring"},
    {ptArtId(PtArt::EffectKnob), 11176, 106, kPtKnobFrames, ptart::C, false, "effect knob"},
    {ptArtId(PtArt::EffectKnobArc), 11176, 106, kPtKnobFrames, ptart::C, true, "effect knob: live value arc"},
    {ptArtId(PtArt::ModulationKnobBipolar), 8128, 88, kPtKnobFrames, ptart::C, false, "modulation knob, bipolar"},
    {ptArtId(PtArt::ModulationKnobHoverRing), 36, 36, 1, ptart::S, false, "modulation knob: hover ring"},
    {ptArtId(PtArt::ModulationKnob), 8128, 88, kPtKnobFrames, ptart::C, false, "modulation knob"},
    {ptArtId(PtArt::EffectDivider), 4, 64, 1, ptart::S, false, "effect panel: divider between knob groups"},
    {ptArtId(PtArt::EffectKnobBipolarMark), 4, 4, 1, ptart::S, false, "effect knob: bipolar mark"},
    {ptArtId(PtArt::LoopLeftHandle), 12, 48, 1, ptart::S, false, "loop bar: left handle"},
    {ptArtId(PtArt::LoopLeftHandleHovered), 12, 48, 1, ptart::S, false, "loop bar: left handle, hovered"},
    {ptArtId(PtArt::LoopSpan), 8, 48, 1, ptart::S, false, "loop bar: span"},
    {ptArtId(PtArt::LoopRightHandle), 12, 48, 1, ptart::S, false, "loop bar: right handle"},
    {ptArtId(PtArt::LoopRightHandleHovered), 12, 48, 1, ptart::S, false, "loop bar: right handle, hovered"},
    {ptArtId(PtArt::MeterClipLight), 8, 4, 1, ptart::S, false, "level meter: clip light"},
    {ptArtId(PtArt::MeterBarStart), 2, 4, 1, ptart::S, false, "level meter: bar start"},
    {ptArtId(PtArt::MeterBarMiddle), 2, 4, 1, ptart::S, false, "level meter: bar middle"},
    {ptArtId(PtArt::MeterBarEnd), 2, 4, 1, ptart::S, false, "level meter: bar end"},
    {ptArtId(PtArt::ChooserAttackRelease), 48, 192, 4, ptart::R, false, "type chooser icon: Attack and Release"},
    {ptArtId(PtArt::ChooserEnvelopeFollower), 48, 192, 4, ptart::R, false, "type chooser icon: Envelope Follower"},
    {ptArtId(PtArt::ChooserFromTo), 48, 192, 4, ptart::R, false, "type chooser icon: From To"},
    {ptArtId(PtArt::ChooserRandom), 48, 192, 4, ptart::R, false, "type chooser icon: Random"},
    {ptArtId(PtArt::ChooserLfoSawtooth), 48, 192, 4, ptart::R, false, "type chooser icon: LFO Sawtooth"},
    {ptArtId(PtArt::ChooserLfoSine), 48, 192, 4, ptart::R, false, "type chooser icon: LFO Sine"},
    {ptArtId(PtArt::ChooserLfoSquare), 48, 192, 4, ptart::R, false, "type chooser icon: LFO Square"},
    {ptArtId(PtArt::ChooserLfoTriangular), 48, 192, 4, ptart::R, false, "type chooser icon: LFO Triangular"},
    {ptArtId(PtArt::TypeAttackRelease), 32, 128, 4, ptart::R, false, "type button icon: Attack and Release"},
    {ptArtId(PtArt::TypeEnvelopeFollower), 32, 128, 4, ptart::R, false, "type button icon: Envelope Follower"},
    {ptArtId(PtArt::TypeFromTo), 32, 128, 4, ptart::R, false, "type button icon: From To"},
    {ptArtId(PtArt::TypeRandom), 32, 128, 4, ptart::R, false, "type button icon: Random"},
    {ptArtId(PtArt::TypeLfoSawtooth), 32, 128, 4, ptart::R, false, "type button icon: LFO Sawtooth"},
    {ptArtId(PtArt::TypeLfoSine), 32, 128, 4, ptart::R, false, "type button icon: LFO Sine"},
    {ptArtId(PtArt::TypeLfoSquare), 32, 128, 4, ptart::R, false, "type button icon: LFO Square"},
    {ptArtId(PtArt::TypeLfoTriangular), 32, 128, 4, ptart::R, false, "type button icon: LFO Triangular"},
    {ptArtId(PtArt::TypeStepsequencer), 32, 128, 4, ptart::R, false, "type button icon: Stepsequencer"},
    {ptArtId(PtArt::TypeSteptrain), 32, 128, 4, ptart::R, false, "type button icon: Steptrain"},
    {ptArtId(PtArt::TypeRawValue), 32, 128, 4, ptart::R, false, "type button icon: Raw Value"},
    {ptArtId(PtArt::ChooserStepsequencer), 48, 192, 4, ptart::R, false, "type chooser icon: Stepsequencer"},
    {ptArtId(PtArt::ChooserSteptrain), 48, 192, 4, ptart::R, false, "type chooser icon: Steptrain"},
    {ptArtId(PtArt::ChooserRawValue), 48, 192, 4, ptart::R, false, "type chooser icon: Raw Value"},
    {ptArtId(PtArt::CurveStepColumn), 48, 188, 1, ptart::S, true, "step curves: zone step column"},
    {ptArtId(PtArt::CornerBottomLeft), 8, 8, 1, ptart::S, false, "rounding corner, bottom left (colour bars, step columns)"},
    {ptArtId(PtArt::CornerBottomRight), 8, 8, 1, ptart::S, false, "rounding corner, bottom right"},
    {ptArtId(PtArt::CornerTopLeft), 8, 8, 1, ptart::S, false, "rounding corner, top left"},
    {ptArtId(PtArt::CornerTopRight), 8, 8, 1, ptart::S, false, "rounding corner, top right"},
    {ptArtId(PtArt::CurveFrameLeft), 8, 564, 3, ptart::R, false, "step curves: zone frame, left (hovered, in scope, both)"},
    {ptArtId(PtArt::CurveFrameMiddle), 32, 564, 3, ptart::R, false, "step curves: zone frame, middle"},
    {ptArtId(PtArt::CurveFrameRight), 8, 564, 3, ptart::R, false, "step curves: zone frame, right"},
    {ptArtId(PtArt::PopupCornerBottomLeft), 8, 8, 1, ptart::S, true, "popup frame: bottom-left corner"},
    {ptArtId(PtArt::PopupCornerBottomRight), 8, 8, 1, ptart::S, true, "popup frame: bottom-right corner"},
    {ptArtId(PtArt::PopupCornerTopLeft), 8, 8, 1, ptart::S, true, "popup frame: top-left corner"},
    {ptArtId(PtArt::PopupCornerTopRight), 8, 8, 1, ptart::S, true, "popup frame: top-right corner"},
    {ptArtId(PtArt::RowHighlightLeftCap), 8, 44, 1, ptart::S, false, "current menu or list row: left cap"},
    {ptArtId(PtArt::RowHighlightRightCap), 8, 44, 1, ptart::S, false, "current menu or list row: right cap"},
    {ptArtId(PtArt::KeyBlack), 36, 192, 8, ptart::R, false, "pattern keyboard: black key"},
    {ptArtId(PtArt::KeyWhiteC), 44, 384, 8, ptart::R, false, "pattern keyboard: white key C"},
    {ptArtId(PtArt::KeyWhiteBetween), 44, 384, 8, ptart::R, false, "pattern keyboard: white key between black keys"},
    {ptArtId(PtArt::KeyWhiteE), 44, 384, 8, ptart::R, false, "pattern keyboard: white key E"},
    {ptArtId(PtArt::KeyWhiteF), 44, 384, 8, ptart::R, false, "pattern keyboard: white key F"},
    {ptArtId(PtArt::KeyWhiteB), 44, 384, 8, ptart::R, false, "pattern keyboard: white key B"},
    {ptArtId(PtArt::ListTrackBottom), 8, 8, 1, ptart::S, false, "list scrollbar track: bottom"},
    {ptArtId(PtArt::ListTrackMiddle), 8, 8, 1, ptart::S, false, "list scrollbar track: middle"},
    {ptArtId(PtArt::ListTrackTop), 8, 8, 1, ptart::S, false, "list scrollbar track: top"},
    {ptArtId(PtArt::ListThumbBottom), 8, 8, 1, ptart::S, false, "list scrollbar thumb: bottom"},
    {ptArtId(PtArt::ListThumbMiddle), 8, 8, 1, ptart::S, false, "list scrollbar thumb: middle"},
    {ptArtId(PtArt::ListThumbTop), 8, 8, 1, ptart::S, false, "list scrollbar thumb: top"},
    {ptArtId(PtArt::SettingsBackground), 1120, 640, 1, ptart::S, false, "settings panel background"},
    {ptArtId(PtArt::SettingsDivider), 4, 458, 1, ptart::S, false, "settings panel: column divider"},
    {ptArtId(PtArt::ColourPalette), 1028, 188, 1, ptart::S, false, "colour editor: the 45 palette colours behind the cells"},
    {ptArtId(PtArt::ColourCellOutline), 48, 48, 1, ptart::S, false, "colour editor: cell outline (kept by the cells, not drawn)"},
    {ptArtId(PtArt::OpenerLeftCap), 12, 96, 2, ptart::R, false, "menu opener and row highlight: left cap (normal, lit)"},
    {ptArtId(PtArt::OpenerMiddle), 8, 96, 2, ptart::R, false, "menu opener and row highlight: middle (normal, lit)"},
    {ptArtId(PtArt::OpenerRightCap), 12, 96, 2, ptart::R, false, "menu opener and row highlight: right cap (normal, lit)"},
    {ptArtId(PtArt::EffectLeftEdge), 16, 188, 1, ptart::S, true, "effect panel: left edge in the lane colour"},
    {ptArtId(PtArt::EffectRightEdge), 16, 188, 1, ptart::S, true, "effect panel: right edge in the lane colour"},
};
// clang-format on

/// The entry of id, or null.
constexpr const PtArtEntry* ptArtEntry(int32_t id)
{
    // Compares ids one by one rather than computing an index, so an id outside the range, such as
    // 999 or 1135, simply finds no match. The pointer returned leads into the constant table: it
    // stays valid for the whole run and must not be freed.
    for (const PtArtEntry& e : kPtArtManifest)
        if (e.id == id) return &e;
    // Callers with an id from elsewhere have to test for this before they read the entry.
    return nullptr;
}

/// Ids run without a gap, and every frame layout splits its image evenly.
constexpr bool ptArtManifestIsWellFormed()
{
    // Stops at the first bad row and returns only false, so the failed build does not name the
    // row. The tinted flag and the use text are not checked.
    for (int32_t i = 0; i < kPtArtCount; ++i)
    {
        // A reference, so the index i can be held against the id stored in that same row.
        const PtArtEntry& e = kPtArtManifest[i];
        // Comparing the id with the index catches gaps, duplicates and swapped rows in one test:
        // if rows 62 and 63 changed places, row 62 would hold 1063 and fail. The test for at least
        // one frame must come before the remainders below, since a remainder by zero is not a
        // constant expression and would give a confusing compile error instead of false.
        if (e.id != kPtArtFirstId + i || e.width <= 0 || e.height <= 0 || e.frames < 1)
            return false;
        // Catches a strip whose layout was left at Single while its frame count was filled in.
        if (e.layout == PtArtLayout::Single && e.frames != 1) return false;
        // A remainder would give frames of a fractional height: 128 rows in 3 frames leave 2 over,
        // while 4 frames give 32 each.
        if (e.layout == PtArtLayout::Rows && e.height % e.frames != 0) return false;
        // The same rule across the width. 11176 % 127 is 0 and gives 88 pixels a frame; a strip of
        // 11175 would be rejected.
        if (e.layout == PtArtLayout::Columns && e.width % e.frames != 0) return false;
    }
    // Reached only when all 135 rows have passed, so the ids are then exactly 1000 to 1134, each
    // used once.
    return true;
}
// Runs in each source file that includes this header, so a bad row shows up at the next compile
// and not when a view draws. It covers the table alone: whether a painter fills an image as
// described is not tested here.
static_assert(ptArtManifestIsWellFormed());
