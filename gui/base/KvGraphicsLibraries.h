#pragma once
// Libraries below the GUI that must outlive the module.

/// pixman sets up its drawing back ends once per load, cairo keeps its caches and
/// Xlib its tables for the process; none frees them. Unloaded with the module, each
/// reload of it (hosts scan and reopen) would lose them again, so they stay loaded.
/// Call once the module is loaded; any thread.
void kvKeepGraphicsLibrariesResident();
