#include "core/edit/KvUndoStep.h"

#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"

namespace
{
void refreshEditor(KvUniClient& plugin)
{
    PtGuiHelper* context = plugin.editContext.get();
    if (context != nullptr)
    {
        if (PtPatternKeyboardHook* keyboard = context->views.patternKeyboard.get())
            keyboard->forgetShownPattern();
        if (PtCurveHook* curve = context->views.curve.get()) curve->invalidateCurve();
    }
    plugin.requestEditorRedraw();
    if (context != nullptr) context->inform(PtGuiHelper::SelectionChanged, nullptr);
}
} // namespace

void kvUndoStep(KvUniClient& plugin)
{
    plugin.undoStack.undo(&plugin);
    refreshEditor(plugin);
}

void kvRedoStep(KvUniClient& plugin)
{
    plugin.undoStack.redo(&plugin);
    refreshEditor(plugin);
}
