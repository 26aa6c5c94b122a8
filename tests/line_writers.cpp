// put_line_at: each level's writer, built from line_writer_level.cpp.
#include "line_writers.h"

// Routes a call for one level to the put_line compiled in that level's own namespace. The list
// macro PATCHCMP_BUILT_LEVELS expands twice, first into declarations and then into a table of
// function pointers, so the table names exactly the writers declared; put_line_at picks one by the
// level's index.
#define PATCHCMP_LEVEL_WRITER(name) \
    namespace name##_level { \
    char* put_line(line_style, char*, std::uint32_t, const unsigned char*, const unsigned char*, std::size_t); \
    }
PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_WRITER)
#undef PATCHCMP_LEVEL_WRITER

namespace {

using line_writer = char* (*)(line_style, char*, std::uint32_t, const unsigned char*, const unsigned char*,
                              std::size_t);
#define PATCHCMP_LEVEL_ENTRY(name) name##_level::put_line,
constexpr per_level<line_writer> writers_by_level = {PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_ENTRY)};
#undef PATCHCMP_LEVEL_ENTRY

}  // namespace

char* put_line_at(isa_level level, line_style style, char* out, std::uint32_t address,
                  const unsigned char* original, const unsigned char* patched, std::size_t count) {
    return writers_by_level[level_index(level)](style, out, address, original, patched, count);
}
