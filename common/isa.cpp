// The one place where the processor is asked what it runs.
#include "isa.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"

namespace {

#define PATCHCMP_LEVEL_NAME(name) #name,
constexpr per_level<const char*> level_names = {PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_NAME)};
// Every level's name, those that this build lacks as well, so that a value
// naming one of them is told that it does not run here.
constexpr const char* every_level_name[] = {"portable", PATCHCMP_X86_64_LEVELS(PATCHCMP_LEVEL_NAME)};
#undef PATCHCMP_LEVEL_NAME

bool known_level(const char* name) {
    for (const char* known : every_level_name)
        if (std::strcmp(name, known) == 0) return true;
    return false;
}

// Appends `text` to the message in `out`, which has `size` characters of room.
void append(char* out, std::size_t size, const char* separator, const char* text) {
    const std::size_t length = std::strlen(out);
    std::snprintf(out + length, size - length, "%s%s", separator, text);
}

}  // namespace

const char* isa_level_name(isa_level level) { return level_names[level_index(level)]; }

bool isa_level_runs_here(isa_level level) {
    switch (level) {
    case isa_level::portable: return true;
#define PATCHCMP_LEVEL_RUNS(name) \
    case isa_level::name: return __builtin_cpu_supports(#name);
        PATCHCMP_PROCESSOR_LEVELS(PATCHCMP_LEVEL_RUNS)
#undef PATCHCMP_LEVEL_RUNS
    }
    return false;
}

isa_level choose_isa_level() {
    const char* asked = std::getenv("PATCHCMP_ISA");
    // An empty value is no choice, as when the variable is unset.
    if (asked == nullptr || *asked == '\0') {
        isa_level highest = isa_level::portable;
        for (isa_level level : isa_levels)
            if (isa_level_runs_here(level)) highest = level;
        return highest;
    }
    static char message[400];
    for (isa_level level : isa_levels)
        if (std::strcmp(asked, isa_level_name(level)) == 0 && isa_level_runs_here(level)) return level;
    if (known_level(asked)) {
        // Names the levels that do run, so that the user can pick one.
        std::snprintf(message, sizeof message, "PATCHCMP_ISA=%s does not run here; levels that do:", asked);
        for (isa_level level : isa_levels)
            if (isa_level_runs_here(level)) append(message, sizeof message, " ", isa_level_name(level));
        fail(message);
    }
    // "PATCHCMP_ISA='AVX2' must be portable, sse2, ssse3 or avx2"
    char quoted[quoted_room];
    quote(quoted, asked);
    std::snprintf(message, sizeof message, "PATCHCMP_ISA=%s must be", quoted);
    constexpr std::size_t count = sizeof every_level_name / sizeof every_level_name[0];
    for (std::size_t i = 0; i < count; ++i)
        append(message, sizeof message, i == 0 ? " " : i + 1 == count ? " or " : ", ", every_level_name[i]);
    fail(message);
}
