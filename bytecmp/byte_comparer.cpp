// The first edition's comparison: the engine of the program's level and style,
// chosen once when the comparison starts.
#include "byte_comparer.h"

// Each level's two engines, in the order of line_style: arrow, vkp6.
#define PATCHCMP_LEVEL_ENGINES(name) \
    namespace name##_level { extern const byte_engine level_byte_engines[2]; }
PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_ENGINES)
#undef PATCHCMP_LEVEL_ENGINES

namespace {

#define PATCHCMP_LEVEL_ENTRY(name) name##_level::level_byte_engines,
constexpr per_level<const byte_engine*> byte_engines_by_level = {PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_ENTRY)};
#undef PATCHCMP_LEVEL_ENTRY

}  // namespace

byte_comparison start_byte_comparison(std::uint32_t block_address, line_style style, isa_level level) {
    byte_comparison c{};
    c.engine = byte_engines_by_level[level_index(level)][style == line_style::vkp6 ? 1 : 0];
    c.address = block_address;
    return c;
}

void compare_bytes(byte_comparison& c, const unsigned char* original, const unsigned char* patched,
                   std::size_t length, listing& lines) {
    c.engine.compare(c, original, patched, length, lines);
}

void end_byte_comparison(byte_comparison& c, listing& lines) { c.engine.finish(c, lines); }
