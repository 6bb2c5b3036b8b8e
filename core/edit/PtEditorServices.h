#pragma once
// What the views ask of the open editor as a whole: a redraw, the shade, one of the
// floating panels, and word that something another panel shows has changed. The edit
// context carries it while an editor is open; the views know the editor only through it
// (and their looks), never as the editor's class, so no panel reaches another's object.
// UI thread only.

class KvMessageSink;
class KvUpdateChecker;

/// The panels that float over the editor behind the shade.
enum class PtFloatingPanel
{
    About,
    Settings,
    Browser,
};

class PtEditorServices
{
public:
    /// Asks for a full redraw at the next tick.
    virtual void requestRedraw() = 0;
    /// Shows or hides the shade over the whole window at once.
    virtual void showShade(bool shown) = 0;
    /// Brings the panel to the front over the shade; the browser closes when it is open
    /// and refreshes its lists when it opens.
    virtual void openPanel(PtFloatingPanel panel) = 0;
    /// The browser and the about panel close, as a click on the shade closes them; true
    /// when one was open.
    virtual bool closePanelsUnderShade() = 0;
    /// Whether sender (the notifying view as its CBaseObject) is the shade over the
    /// window, whose clicks reach the grid.
    virtual bool isShade(const void* sender) const = 0;

    /// @name Word that another panel's picture changed
    /// The lane colours or their order changed: the header's colour strip redraws.
    virtual void laneColoursChanged() = 0;
    /// The grid redraws (a zone's content changed under the step curves).
    virtual void gridChanged() = 0;
    /// An undo step replaced the state: the effect panel takes the live values again.
    virtual void undoStepApplied() = 0;

    /// @name Where a panel's questions and its update check go
    virtual KvMessageSink* messageSink() = 0;
    virtual KvUpdateChecker& updateChecker() = 0;

    virtual ~PtEditorServices() = default;
};
