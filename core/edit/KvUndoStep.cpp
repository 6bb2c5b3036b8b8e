/*
 * Takes one history step, then resets the keyboard and curve hooks, requests a redraw and
 * announces a selection change.
 */
#include "core/edit/KvUndoStep.h"

#include "core/edit/KvEditTarget.h"
#include "core/edit/KvUndoStack.h"
#include "core/edit/PtGuiHelper.h"

namespace
{
void refreshEditor(KvEditTarget& plugin)
{
    PtGuiHelper* context = plugin.currentEditContext();
    if (context != nullptr)
    {
        if (PtPatternKeyboardHook* keyboard = context->views.patternKeyboard.get())
            keyboard->forgetShownPattern();
        if (PtCurveHook* curve = context->views.curve.get()) curve->invalidateCurve();
    }
    plugin.requestEditorRedraw();
    // Announced last, once the hooks have dropped their old content; without an edit context the
    // redraw request is all that happens.
    if (context != nullptr) context->inform(PtGuiHelper::SelectionChanged, nullptr);
}
} // namespace

void kvUndoStep(KvEditTarget& plugin)
{
    plugin.undoHistory().undo(&plugin);
    refreshEditor(plugin);
}

void kvRedoStep(KvEditTarget& plugin)
{
    plugin.undoHistory().redo(&plugin);
    refreshEditor(plugin);
}
