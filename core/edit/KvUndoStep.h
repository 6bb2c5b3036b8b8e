#pragma once
// The header's undo and redo buttons: one step through the history, then the refresh
// of the open editor, as one operation. The refresh happens at the ends of the history
// too; hooks no view has registered are skipped.

class KvUniClient;

void kvUndoStep(KvUniClient& plugin);
void kvRedoStep(KvUniClient& plugin);
