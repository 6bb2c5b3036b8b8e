/*
 * Makes the editor for a client: the installed factory is asked first, and a headless editor is
 * used when none is set or it returns null.
 */
#include "core/KvEditorFactory.h"

#include "core/KvHeadlessEditor.h"
#include "core/KvUniClient.h"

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
        if (AEffEditor* editor = factory(client)) return editor;
    }
    return new KvHeadlessEditor(client);
}
