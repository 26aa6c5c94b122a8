// The one place where the processor is asked what it runs.
#include "isa.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"

const char* isa_level_name(isa_level level) {
    switch (level) {
    case isa_level::portable: return "portable";
    case isa_level::sse2: return "sse2";
    case isa_level::ssse3: return "ssse3";
    case isa_level::avx2: return "avx2";
    }
    return "portable";
}

bool isa_level_runs_here(isa_level level) {
    if (level == isa_level::portable) return true;
#if PATCHCMP_X86_LEVELS
    // Every x86-64 processor has SSE2.
    switch (level) {
    case isa_level::sse2: return true;
    case isa_level::ssse3: return __builtin_cpu_supports("ssse3");
    case isa_level::avx2: return __builtin_cpu_supports("avx2");
    case isa_level::portable: break;
    }
#endif
    return false;
}

isa_level choose_isa_level() {
    const char* asked = std::getenv("PATCHCMP_ISA");
    if (asked == nullptr) {
        isa_level highest = isa_level::portable;
        for (isa_level level : isa_levels)
            if (isa_level_runs_here(level)) highest = level;
        return highest;
    }
    for (isa_level level : isa_levels) {
        if (std::strcmp(asked, isa_level_name(level)) != 0) continue;
        if (isa_level_runs_here(level)) return level;
        // Names the levels that do run, so that the user can pick one.
        static char message[160];
        int length = std::snprintf(message, sizeof message, "PATCHCMP_ISA=%s does not run here; levels that do:",
                                   isa_level_name(level));
        for (isa_level other : isa_levels)
            if (isa_level_runs_here(other))
                length += std::snprintf(message + length, sizeof message - static_cast<std::size_t>(length),
                                        " %s", isa_level_name(other));
        fail(message);
    }
    fail("PATCHCMP_ISA must be portable, sse2, ssse3 or avx2");
}
