#pragma once
// Seam through which the GUI library supplies the core's editor. The core calls
// makeEditor once per instance from its constructor (UI thread); without a registered
// factory it gets a KvHeadlessEditor.

#include "core/plugin/AEffEditor.h"

class KvUniClient;

using KvEditorFactory = AEffEditor* (*)(KvUniClient* client);

/// Installs the factory (nullptr restores the headless default). Call before creating
/// cores, e.g. from the module entry point; returns the previous factory.
KvEditorFactory setEditorFactory(KvEditorFactory factory);

/// Creates an editor for client with the installed factory; never returns nullptr.
AEffEditor* makeEditor(KvUniClient* client);
