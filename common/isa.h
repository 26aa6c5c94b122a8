// The instruction set level that a run's engines are built for, chosen once at
// the start of a run: the highest that this build has and this processor runs,
// unless PATCHCMP_ISA names another.
#pragma once

enum class isa_level { portable, sse2, ssse3, avx2 };

inline constexpr isa_level isa_levels[] = {isa_level::portable, isa_level::sse2, isa_level::ssse3,
                                           isa_level::avx2};

// "portable", "sse2", "ssse3" or "avx2": the level's name in PATCHCMP_ISA.
const char* isa_level_name(isa_level level);

// Whether this build has the level's engines and this processor runs them. The
// portable level runs everywhere; the others exist only in x86-64 builds that
// are not portable (-DPATCHCMP_PORTABLE=ON).
bool isa_level_runs_here(isa_level level);

// The level for this run: the one PATCHCMP_ISA names, or the highest that runs
// here when it is unset. A value that is not a level's name, or names one that
// does not run here, ends the run with a message that names the variable.
isa_level choose_isa_level();
