#pragma once
// The header's undo and redo buttons: one step through the history, then the refresh
// of the open editor, as one operation. The refresh happens at the ends of the history
// too; hooks no view has registered are skipped.

class KvEditTarget;

void kvUndoStep(KvEditTarget& plugin);
void kvRedoStep(KvEditTarget& plugin);
