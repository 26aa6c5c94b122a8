// The instruction set levels that the tests run every engine at.
#pragma once

#include <string>
#include <vector>

#include "isa.h"

// The levels whose engines this build has and this processor runs.
inline std::vector<isa_level> levels_here() {
    std::vector<isa_level> levels;
    for (isa_level level : isa_levels)
        if (isa_level_runs_here(level)) levels.push_back(level);
    return levels;
}

// The environment entry that makes a program run at the level.
inline std::string isa_setting(isa_level level) { return std::string("PATCHCMP_ISA=") + isa_level_name(level); }
