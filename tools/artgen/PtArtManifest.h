#pragma once
// Every image of the editor, ids 1000 to 1134: its size and how its frames are laid
// out. The generator draws from this table and a test checks the compiled-in images
// against it, so a view never finds an image of the wrong shape.

#include <cstdint>

enum class PtArtLayout : uint8_t
{
    Single,  ///< one picture
    Rows,    ///< frames stacked top to bottom (button states, icon strips)
    Columns, ///< frames side by side (knob film strips)
};

struct PtArtEntry
{
    int32_t id;
    int32_t width;
    int32_t height;
    int32_t frames;
    PtArtLayout layout;
    /// Recoloured with a lane or panel colour at run time: only the alpha counts.
    bool tinted;
    /// Who draws it, which fixes the size.
    const char* use;
};

inline constexpr int32_t kPtArtFirstId = 1000;
inline constexpr int32_t kPtArtCount = 135;
inline constexpr int32_t kPtKnobFrames = 127;

namespace ptart
{
inline constexpr PtArtLayout S = PtArtLayout::Single;
inline constexpr PtArtLayout R = PtArtLayout::Rows;
inline constexpr PtArtLayout C = PtArtLayout::Columns;
} // namespace ptart

// clang-format off
inline constexpr PtArtEntry kPtArtManifest[kPtArtCount] = {
    {1000, 2048, 1440, 1, ptart::S, false, "shade over the whole editor behind an open panel"},
    {1001, 676, 75, 1, ptart::S, false, "about panel: logo"},
    {1002, 80, 526, 1, ptart::S, false, "about panel: gloss of the chosen colour bar (bottom 384 rows drawn)"},
    {1003, 1664, 24, 1, ptart::S, false, "loop bar: playing-step marks, one 52-pixel cell per step"},
    {1004, 2048, 1440, 1, ptart::S, false, "editor background"},
    {1005, 1120, 800, 1, ptart::S, false, "preset browser background"},
    {1006, 24, 32, 2, ptart::R, false, "about panel: colour bar icon"},
    {1007, 24, 32, 2, ptart::R, false, "about panel: colour bar icon of the chosen bar"},
    {1008, 24, 96, 4, ptart::R, false, "preset browser: folder icons (dim, hovered, selected, selected hovered)"},
    {1009, 48, 192, 4, ptart::R, false, "settings panel: check box (off, off hovered, on, on hovered)"},
    {1010, 48, 144, 3, ptart::R, false, "colour editor: cell marks (used, hovered, chosen)"},
    {1011, 32, 96, 3, ptart::R, false, "about panel: close button"},
    {1012, 32, 128, 4, ptart::R, false, "preset browser and settings panel: close button"},
    {1013, 264, 48, 1, ptart::S, false, "header: logo while hovered"},
    {1014, 16, 64, 4, ptart::R, false, "grid: lane on/off switch"},
    {1015, 32, 128, 4, ptart::R, false, "grid: edit-menu button"},
    {1016, 74, 192, 4, ptart::R, false, "grid: host-sync button"},
    {1017, 32, 96, 3, ptart::R, false, "effect panel: reset to defaults"},
    {1018, 116, 32, 1, ptart::S, false, "effect panel: option menu under the pointer"},
    {1019, 32, 128, 4, ptart::R, false, "modulation panel: apply-to-all switch"},
    {1020, 32, 96, 3, ptart::R, false, "grid: row-menu button"},
    {1021, 16, 96, 3, ptart::R, false, "next preset or theme"},
    {1022, 74, 192, 4, ptart::R, false, "grid: start/stop button"},
    {1023, 74, 96, 2, ptart::R, false, "grid: playing indicator (stopped, playing)"},
    {1024, 16, 96, 3, ptart::R, false, "previous preset or theme"},
    {1025, 32, 96, 3, ptart::R, false, "header: redo"},
    {1026, 32, 96, 3, ptart::R, false, "randomise (effect panel, edit menu)"},
    {1027, 24, 72, 3, ptart::R, false, "save preset"},
    {1028, 32, 96, 3, ptart::R, false, "header: settings"},
    {1029, 32, 96, 3, ptart::R, false, "header: undo"},
    {1030, 8, 48, 1, ptart::S, true, "zone bar: left cap"},
    {1031, 8, 48, 1, ptart::S, false, "zone bar: left cap, selected"},
    {1032, 8, 48, 1, ptart::S, false, "zone bar: left cap, selected and hovered"},
    {1033, 8, 48, 1, ptart::S, false, "zone bar: left cap, hovered"},
    {1034, 8, 48, 1, ptart::S, true, "zone bar: left cap, lane off"},
    {1035, 32, 48, 1, ptart::S, true, "zone bar: middle"},
    {1036, 32, 48, 1, ptart::S, false, "zone bar: middle, selected"},
    {1037, 32, 48, 1, ptart::S, false, "zone bar: middle, selected and hovered"},
    {1038, 32, 48, 1, ptart::S, false, "zone bar: middle, hovered"},
    {1039, 32, 48, 1, ptart::S, true, "zone bar: middle, lane off"},
    {1040, 8, 48, 1, ptart::S, true, "zone bar: right cap"},
    {1041, 8, 48, 1, ptart::S, false, "zone bar: right cap, selected"},
    {1042, 8, 48, 1, ptart::S, false, "zone bar: right cap, selected and hovered"},
    {1043, 8, 48, 1, ptart::S, false, "zone bar: right cap, hovered"},
    {1044, 8, 48, 1, ptart::S, true, "zone bar: right cap, lane off"},
    {1045, 8, 32, 1, ptart::S, false, "header fader: left cap"},
    {1046, 8, 32, 1, ptart::S, false, "header fader: left cap, hovered"},
    {1047, 8, 32, 1, ptart::S, false, "header fader: middle"},
    {1048, 8, 32, 1, ptart::S, false, "header fader: middle, hovered"},
    {1049, 8, 32, 1, ptart::S, false, "header fader: right cap"},
    {1050, 8, 32, 1, ptart::S, false, "header fader: right cap, hovered"},
    {1051, 16, 16, 1, ptart::S, false, "spare step dot (no view draws it)"},
    {1052, 260, 4, 1, ptart::S, true, "grid: drop line of an effect-order drag"},
    {1053, 260, 48, 1, ptart::S, false, "grid: frame of the selected row label"},
    {1054, 260, 48, 1, ptart::S, false, "grid: hovered row label of the selected lane"},
    {1055, 260, 48, 1, ptart::S, true, "grid: row label"},
    {1056, 260, 48, 1, ptart::S, false, "grid: hovered row label"},
    {1057, 48, 988, 1, ptart::S, false, "play marker over the grid and the step curves"},
    {1058, 1660, 48, 1, ptart::S, true, "grid: row background with its 32 step cells"},
    {1059, 60, 60, 1, ptart::S, true, "effect knob: ring of the selected parameter"},
    {1060, 11176, 106, kPtKnobFrames, ptart::C, true, "effect knob: live value arc, bipolar"},
    {1061, 60, 60, 1, ptart::S, false, "effect knob: hover ring"},
    {1062, 11176, 106, kPtKnobFrames, ptart::C, false, "effect knob"},
    {1063, 11176, 106, kPtKnobFrames, ptart::C, true, "effect knob: live value arc"},
    {1064, 8128, 88, kPtKnobFrames, ptart::C, false, "modulation knob, bipolar"},
    {1065, 36, 36, 1, ptart::S, false, "modulation knob: hover ring"},
    {1066, 8128, 88, kPtKnobFrames, ptart::C, false, "modulation knob"},
    {1067, 4, 64, 1, ptart::S, false, "effect panel: divider between knob groups"},
    {1068, 4, 4, 1, ptart::S, false, "effect knob: bipolar mark"},
    {1069, 12, 48, 1, ptart::S, false, "loop bar: left handle"},
    {1070, 12, 48, 1, ptart::S, false, "loop bar: left handle, hovered"},
    {1071, 8, 48, 1, ptart::S, false, "loop bar: span"},
    {1072, 12, 48, 1, ptart::S, false, "loop bar: right handle"},
    {1073, 12, 48, 1, ptart::S, false, "loop bar: right handle, hovered"},
    {1074, 8, 4, 1, ptart::S, false, "level meter: clip light"},
    {1075, 2, 4, 1, ptart::S, false, "level meter: bar start"},
    {1076, 2, 4, 1, ptart::S, false, "level meter: bar middle"},
    {1077, 2, 4, 1, ptart::S, false, "level meter: bar end"},
    {1078, 48, 192, 4, ptart::R, false, "type chooser icon: Attack and Release"},
    {1079, 48, 192, 4, ptart::R, false, "type chooser icon: Envelope Follower"},
    {1080, 48, 192, 4, ptart::R, false, "type chooser icon: From To"},
    {1081, 48, 192, 4, ptart::R, false, "type chooser icon: Random"},
    {1082, 48, 192, 4, ptart::R, false, "type chooser icon: LFO Sawtooth"},
    {1083, 48, 192, 4, ptart::R, false, "type chooser icon: LFO Sine"},
    {1084, 48, 192, 4, ptart::R, false, "type chooser icon: LFO Square"},
    {1085, 48, 192, 4, ptart::R, false, "type chooser icon: LFO Triangular"},
    {1086, 32, 128, 4, ptart::R, false, "type button icon: Attack and Release"},
    {1087, 32, 128, 4, ptart::R, false, "type button icon: Envelope Follower"},
    {1088, 32, 128, 4, ptart::R, false, "type button icon: From To"},
    {1089, 32, 128, 4, ptart::R, false, "type button icon: Random"},
    {1090, 32, 128, 4, ptart::R, false, "type button icon: LFO Sawtooth"},
    {1091, 32, 128, 4, ptart::R, false, "type button icon: LFO Sine"},
    {1092, 32, 128, 4, ptart::R, false, "type button icon: LFO Square"},
    {1093, 32, 128, 4, ptart::R, false, "type button icon: LFO Triangular"},
    {1094, 32, 128, 4, ptart::R, false, "type button icon: Stepsequencer"},
    {1095, 32, 128, 4, ptart::R, false, "type button icon: Steptrain"},
    {1096, 32, 128, 4, ptart::R, false, "type button icon: Raw Value"},
    {1097, 48, 192, 4, ptart::R, false, "type chooser icon: Stepsequencer"},
    {1098, 48, 192, 4, ptart::R, false, "type chooser icon: Steptrain"},
    {1099, 48, 192, 4, ptart::R, false, "type chooser icon: Raw Value"},
    {1100, 48, 188, 1, ptart::S, true, "step curves: zone step column"},
    {1101, 8, 8, 1, ptart::S, false, "rounding corner, bottom left (colour bars, step columns)"},
    {1102, 8, 8, 1, ptart::S, false, "rounding corner, bottom right"},
    {1103, 8, 8, 1, ptart::S, false, "rounding corner, top left"},
    {1104, 8, 8, 1, ptart::S, false, "rounding corner, top right"},
    {1105, 8, 564, 3, ptart::R, false, "step curves: zone frame, left (hovered, in scope, both)"},
    {1106, 32, 564, 3, ptart::R, false, "step curves: zone frame, middle"},
    {1107, 8, 564, 3, ptart::R, false, "step curves: zone frame, right"},
    {1108, 8, 8, 1, ptart::S, true, "popup frame: bottom-left corner"},
    {1109, 8, 8, 1, ptart::S, true, "popup frame: bottom-right corner"},
    {1110, 8, 8, 1, ptart::S, true, "popup frame: top-left corner"},
    {1111, 8, 8, 1, ptart::S, true, "popup frame: top-right corner"},
    {1112, 8, 44, 1, ptart::S, false, "current menu or list row: left cap"},
    {1113, 8, 44, 1, ptart::S, false, "current menu or list row: right cap"},
    {1114, 36, 192, 8, ptart::R, false, "pattern keyboard: black key"},
    {1115, 44, 384, 8, ptart::R, false, "pattern keyboard: white key C"},
    {1116, 44, 384, 8, ptart::R, false, "pattern keyboard: white key between black keys"},
    {1117, 44, 384, 8, ptart::R, false, "pattern keyboard: white key E"},
    {1118, 44, 384, 8, ptart::R, false, "pattern keyboard: white key F"},
    {1119, 44, 384, 8, ptart::R, false, "pattern keyboard: white key B"},
    {1120, 8, 8, 1, ptart::S, false, "list scrollbar track: bottom"},
    {1121, 8, 8, 1, ptart::S, false, "list scrollbar track: middle"},
    {1122, 8, 8, 1, ptart::S, false, "list scrollbar track: top"},
    {1123, 8, 8, 1, ptart::S, false, "list scrollbar thumb: bottom"},
    {1124, 8, 8, 1, ptart::S, false, "list scrollbar thumb: middle"},
    {1125, 8, 8, 1, ptart::S, false, "list scrollbar thumb: top"},
    {1126, 1120, 640, 1, ptart::S, false, "settings panel background"},
    {1127, 4, 458, 1, ptart::S, false, "settings panel: column divider"},
    {1128, 1028, 188, 1, ptart::S, false, "colour editor: the 45 palette colours behind the cells"},
    {1129, 48, 48, 1, ptart::S, false, "colour editor: cell outline (kept by the cells, not drawn)"},
    {1130, 12, 96, 2, ptart::R, false, "menu opener and row highlight: left cap (normal, lit)"},
    {1131, 8, 96, 2, ptart::R, false, "menu opener and row highlight: middle (normal, lit)"},
    {1132, 12, 96, 2, ptart::R, false, "menu opener and row highlight: right cap (normal, lit)"},
    {1133, 16, 188, 1, ptart::S, true, "effect panel: left edge in the lane colour"},
    {1134, 16, 188, 1, ptart::S, true, "effect panel: right edge in the lane colour"},
};
// clang-format on

/// The entry of id, or null.
constexpr const PtArtEntry* ptArtEntry(int32_t id)
{
    for (const PtArtEntry& e : kPtArtManifest)
        if (e.id == id) return &e;
    return nullptr;
}

/// Ids run without a gap, and every frame layout splits its image evenly.
constexpr bool ptArtManifestIsWellFormed()
{
    for (int32_t i = 0; i < kPtArtCount; ++i)
    {
        const PtArtEntry& e = kPtArtManifest[i];
        if (e.id != kPtArtFirstId + i || e.width <= 0 || e.height <= 0 || e.frames < 1)
            return false;
        if (e.layout == PtArtLayout::Single && e.frames != 1) return false;
        if (e.layout == PtArtLayout::Rows && e.height % e.frames != 0) return false;
        if (e.layout == PtArtLayout::Columns && e.width % e.frames != 0) return false;
    }
    return true;
}
static_assert(ptArtManifestIsWellFormed());
