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

// What `run` gives at every level that runs here when the levels agree, or a
// note that names the first level that gives other than the portable one.
template <class Run>
std::string agreed_by_every_level(Run run) {
    const std::string portable = run(isa_level::portable);
    for (isa_level level : levels_here())
        if (run(level) != portable) return std::string("level ") + isa_level_name(level) + " differs from the portable one";
    return portable;
}

// The environment entry that makes a program run at the level.
inline std::string isa_setting(isa_level level) { return std::string("PATCHCMP_ISA=") + isa_level_name(level); }
