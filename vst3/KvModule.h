#pragma once
// Module-wide life cycle behind the exported entry points: the entry count,
// the module handle and the one plug-in factory.
#include "pluginterfaces/base/ipluginbase.h"

bool kvModuleEnter(void* sharedLibraryHandle);
bool kvModuleExit();
// The module's factory with one reference for the caller; the same object on
// every call while the module is loaded.
Steinberg::IPluginFactory* kvGetPluginFactory();
void* kvModuleHandle();
