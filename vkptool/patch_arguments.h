// The patch arguments of a command with every folder among them expanded into
// the patches under it.
#pragma once

#include <string>
#include <vector>

// The names lie in one buffer, each ended by a NUL, rather than in a string
// each, which took 32 bytes a name more, and a heap block more for a name of
// more than 15 bytes.
struct patch_arguments {
    std::vector<char> names;   // the patches' names, in the order the commands take them
    std::vector<char*> texts;  // where each starts in `names`, for the commands, while `names` lives
    bool unreadable;                 // a folder could not be read, which has been said
    std::string wrong;               // a usage error: a folder without a patch
};

// Expands the arguments in their order: a name that is a folder (once symbolic
// links are followed) stands for every patch under it, in byte order of their
// names (see walked_entries), each folder entered once however it is reached,
// each file that a folder brings taken once; any other name, `-` for standard
// input among them, stands for itself. A folder that cannot be read is said
// at once ("cannot read folder 'NAME': REASON") and the walk goes on with the
// rest; a folder with no patch under it ends the expansion with `wrong` set.
patch_arguments expand_patch_arguments(char* const* arguments, int count);
