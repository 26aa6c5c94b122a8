// What the walk through a folder of patches asks of the operating system, with
// one contract for every platform: folder_walk_posix.cpp and
// folder_walk_windows.cpp keep the differences. Nothing here opens a file that
// is not a folder, so that a FIFO among the patches cannot stop the walk.
#pragma once

#include <string>
#include <vector>

#include "patch_folders.h"

// Looks the name up, following symbolic links: what it is and which file.
// False when it cannot be looked up (errno says why).
bool look_up_name(const char* name, entry_kind& kind, file_key& key);

// Reads the folder: every entry but "." and "..", in no particular order, each looked up as look_up_name looks names up (kind
// `unknown` when that fails). False when the folder cannot be read (errno says
// why); the entries are then incomplete.
bool read_folder(const char* name, std::vector<folder_entry>& entries);
