#pragma once

#include <cstdint>

/// Opens "<installpath>/Manual/" with the desktop's file manager ("installpath" is read
/// from the product's settings). Answers a value above 32 when the file manager was
/// started and 0 when the setting is missing or nothing could be started. UI thread.
int32_t kvOpenManualFolder();
