#pragma once
// File-browser menus: an option menu with style bit 0x8 whose rows are the files of
// one folder that carry one extension, shown without it and in name order. The
// effect-preset menu rebuilds itself this way before every open.

#include "gui/KvOptionMenu.h"

/// Refills a file-browser menu with the files of folder (null: the folder listed last)
/// that carry extension (given without its dot, "kves"). Nothing for other menus.
void buildFileMenu(KvOptionMenu* menu, const char* folder, const char* extension);
