/*
 * Hands out a rectangle that lives inside the editor, refuses to open, and passes manual folder
 * requests on.
 */
#include "core/client/KvHeadlessEditor.h"

#include "core/presets/KvManualFolder.h"

bool KvHeadlessEditor::getRect(ERect** out)
{
    if (out == nullptr) return false;
    *out = &rect;
    return true;
}

bool KvHeadlessEditor::open(void* parent)
{
    (void)parent;
    return false;
}

int32_t KvHeadlessEditor::openManualFolder()
{
    return kvOpenManualFolder();
}
