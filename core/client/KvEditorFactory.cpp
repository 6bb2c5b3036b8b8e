/*
 * Keeps the installed factory in one atomic pointer, from which makeEditor picks the editor.
 */
#include "core/client/KvEditorFactory.h"

#include "core/client/KvHeadlessEditor.h"
#include "core/client/KvUniClient.h"

#include <atomic>

namespace
{
std::atomic<KvEditorFactory> installedFactory{nullptr};
}

KvEditorFactory setEditorFactory(KvEditorFactory factory)
{
    return installedFactory.exchange(factory);
}

AEffEditor* makeEditor(KvUniClient* client)
{
    if (KvEditorFactory factory = installedFactory.load())
    {
        // A factory may answer nullptr; the headless editor then steps in.
        if (AEffEditor* editor = factory(client)) return editor;
    }
    return new KvHeadlessEditor(client);
}
