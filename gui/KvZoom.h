#pragma once
// The editor's zoom record. Views are laid out and drawn at one base size (2048 x
// 1440); the window shows them at scale = user factor x DPI factor. The user factor
// is one of twelve steps from 90 % to 200 % (the Ctrl+keypad keys and the settings
// menu), or any factor from 0.25 to 2.0 that a forced zoom asks for (Shift+PageUp
// and Shift+PageDown). The DPI factor is chosen once, from the screen size read
// when the editor is constructed. The last scale is stored per DPI factor in the
// settings ("resizefactor%d"); "noresize" and "forceresize" steer the start.
//
// The record touches no window: KvGuiEditor::setZoom resizes through the host and
// hands the scale to the frame's window. Arithmetic is single precision on purpose:
// int(0.9f * 100) is 90, a double computation gives 89.
//
// Use from an editor (UI thread only):
//   constructor:  initZoom(2048, 1440) (KvGuiEditor does it and sets the ERect);
//                 setAdoptHostSizeOnce(hostKind == 2)
//   keys:         KvGuiEditor::onKeyDown handles Ctrl+keypad plus/minus and Ctrl+0;
//                 Shift+PageUp/Down: setZoom(2.0f or 0.5f * zoom.userFactor(), true)
//                 and writeRegistryInt("forceresize", 1)
//   menu:         zoomMenuEntries, zoomFitsScreen(zoomFactorAt(i)), currentLabel

#include "gui/base/KvScaler.h"
#include "gui/base/KvScreen.h"

#include <cstdint>
#include <string>
#include <vector>

class KvEditorZoom
{
public:
    /// User factors outside this range are refused, forced or stored alike.
    static constexpr float kMinUserFactor = 0.25f;
    static constexpr float kMaxUserFactor = 2.0f;
    /// The largest window side: the editor's rectangle holds 16-bit sides.
    static constexpr int32_t kMaxScaledSide = 32767;

    /// Scale 1, the twelve factors and their labels, "100 %".
    KvEditorZoom();

    /// Sets the DPI factor for screen and applies the stored factor. Touches no window.
    /// screen is the full-screen client size (kvFullScreenClient of the work area): a
    /// window that fits it leaves room for the host's frame and toolbar.
    /// Without a known screen the DPI factor is 1 and a stored factor is applied only
    /// under "forceresize".
    void initZoom(int32_t baseWidth, int32_t baseHeight, const KvScreenSize& screen);
    /// Scale, sizes, blit mode and label for a user factor, and the stored value.
    /// False (nothing changed) before initZoom, for a factor outside 0.25..2.0 or one
    /// whose window would not fit a 16-bit side.
    bool applyZoomFactor(float userFactor);
    /// True for exactly 1.0, on an unknown screen, or when the window at this user
    /// factor fits the screen.
    bool zoomFitsScreen(float userFactor) const;
    /// The factor's label ("90 %" ... "200 %"), in factor order.
    const std::vector<std::string>& zoomMenuEntries() const { return labels; }
    /// The factor of a menu row; 0 for a row that does not exist (negative too).
    float zoomFactorAt(int32_t index) const;
    /// The index of the factor nearest to userFactor (the earlier one on a tie).
    int32_t nearestFactorIndex(float userFactor) const;
    /// A user factor a zoom may take (the range above and the 16-bit side).
    bool acceptsUserFactor(float userFactor) const;
    /// The DPI factor of a screen (the Windows rule for a DPI-aware process, which
    /// every X11 client is).
    static float dpiFactorFor(int32_t baseWidth, int32_t baseHeight, const KvScreenSize& screen);

    float userFactor() const { return scale / dpiFactor; }
    KvWindowScale windowScale() const { return KvWindowScale::make(scale, baseWidth, baseHeight); }
    /// The settings value the scale is stored under for this DPI factor.
    std::string storedFactorName() const;
    void setAdoptHostSizeOnce(bool adopt) { adoptHostSizeOnce = adopt; }

    /// @name The record (read by the editor, the frame's window and the settings menu)
    int32_t baseWidth = 0; // 0 until initZoom
    int32_t baseHeight = 0;
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;
    float scale = 1.0f;
    float inverseScale = 1.0f;
    std::vector<float> factors;
    std::vector<std::string> labels;
    std::string currentLabel = "100 %";
    float dpiFactor = 1.0f;
    int32_t blitMode = 0;
    bool adoptHostSizeOnce = false;
    bool zoomable = true;
    KvScreenSize screen; // the full-screen client size, read once, at initZoom
};
