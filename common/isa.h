// The instruction set levels that the engines are built for, and the one that a
// run of a program uses, chosen once at its start: the highest that this build
// has and this processor runs, unless PATCHCMP_ISA names another.
#pragma once

// The one list of the levels beyond the portable one, lowest first. A level's
// name is its PATCHCMP_ISA value, the prefix of its namespace (avx2_level), the
// name of the header that begins it (level_avx2.h), the compiler target of its
// code and the feature that the processor is asked for. The build reads this
// line too: it compiles each engine once for every level listed here.
#define PATCHCMP_X86_64_LEVELS(LEVEL) LEVEL(sse2) LEVEL(ssse3) LEVEL(avx2)

// The levels of this build: the portable one everywhere, and the x86-64 ones in
// an x86-64 build that is not portable (-DPATCHCMP_PORTABLE=ON).
#if PATCHCMP_X86_LEVELS
#define PATCHCMP_PROCESSOR_LEVELS(LEVEL) PATCHCMP_X86_64_LEVELS(LEVEL)
#else
#define PATCHCMP_PROCESSOR_LEVELS(LEVEL)
#endif
#define PATCHCMP_BUILT_LEVELS(LEVEL) LEVEL(portable) PATCHCMP_PROCESSOR_LEVELS(LEVEL)

#define PATCHCMP_LEVEL_ENUMERATOR(name) name,
enum class isa_level { PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_ENUMERATOR) };
#undef PATCHCMP_LEVEL_ENUMERATOR

// Every level of this build, lowest first, in the order of isa_level.
#define PATCHCMP_LEVEL_VALUE(name) isa_level::name,
inline constexpr isa_level isa_levels[] = {PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_VALUE)};
#undef PATCHCMP_LEVEL_VALUE

// A table over the levels of this build, indexed by isa_level: built from the
// same list as the enumeration, so an entry cannot be left out.
template <class Entry>
using per_level = Entry[sizeof isa_levels / sizeof isa_levels[0]];

constexpr auto level_index(isa_level level) { return static_cast<unsigned>(level); }

// "portable", "sse2", "ssse3" or "avx2": the level's name in PATCHCMP_ISA.
const char* isa_level_name(isa_level level);

// Whether this processor runs the level's engines, which this build has.
bool isa_level_runs_here(isa_level level);

// The level for this program: the one PATCHCMP_ISA names, or the highest that runs
// here when it is unset. A value that is not a level's name, or names one that
// does not run here, ends the program with a message that names the variable.
isa_level choose_isa_level();
