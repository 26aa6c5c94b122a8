// What a folder among the patch arguments stands for, decided from the names
// and identities that the platform's walk finds: which entries are patches or
// folders to enter, in which order, and which files are taken once.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "system.h"

// Whether a name in a folder is a patch's: ".vkp" at its end in any case
// (".VKP", ".Vkp"), and more before it.
bool is_patch_name(const std::string& leaf);

// The name of an entry of `folder` as vkptool hands it on and shows it: the
// folder as given, a '/' unless it ends in a separator already ('/', and on
// Windows '\' or a drive's ':'), then the entry's name.
std::string joined_name(const std::string& folder, const std::string& leaf);

// The entries of a folder that the walk takes, in the order that puts the
// names of the patches found in byte order of their whole names: a name that
// starts with '.' is passed over, file or folder; a folder is kept; a regular
// file whose name is a patch's is kept, and so is a patch's name that could
// not be looked up, so that reading it says why; everything else (a FIFO, a
// device, any other file) is passed over without being opened. Ordered by
// their names, a folder's with a '/' after it: that is the order of the whole
// names below them, since every name below a folder begins with its name and
// a '/'.
std::vector<folder_entry> walked_entries(std::vector<folder_entry> entries);

// The files taken so far, so that a file that a folder brings is taken once:
// where a file is reached twice and a folder brought it either time, the
// first time counts (a patch given by itself, then in a folder; a folder,
// then a patch in it given by itself; two folders, or one through a link). A
// patch given by itself twice stays twice, as it always was.
struct taken_files {
    std::set<file_key> from_folders;
    std::set<file_key> given;
};

// Whether the file found in a folder is taken; it counts as taken from now on.
bool take_from_folder(taken_files& taken, const file_key& key);

// Whether the file given by its name is taken; it counts as taken from now on.
bool take_given(taken_files& taken, const file_key& key);
