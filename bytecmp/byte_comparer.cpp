// The first edition's comparison: the engine of the run's level and style,
// chosen once when the comparison starts.
#include "byte_comparer.h"

namespace portable_level { extern const byte_engine byte_engines[2]; }
#if PATCHCMP_X86_LEVELS
namespace sse2_level { extern const byte_engine byte_engines[2]; }
namespace ssse3_level { extern const byte_engine byte_engines[2]; }
namespace avx2_level { extern const byte_engine byte_engines[2]; }
#endif

namespace {

const byte_engine* engines_of(isa_level level) {
    switch (level) {
#if PATCHCMP_X86_LEVELS
    case isa_level::sse2: return sse2_level::byte_engines;
    case isa_level::ssse3: return ssse3_level::byte_engines;
    case isa_level::avx2: return avx2_level::byte_engines;
#endif
    default: return portable_level::byte_engines;
    }
}

}  // namespace

byte_comparison start_byte_comparison(std::uint32_t block_address, line_style style, isa_level level) {
    byte_comparison c{};
    c.engine = engines_of(level)[style == line_style::vkp6 ? 1 : 0];
    c.address = block_address;
    return c;
}

void compare_bytes(byte_comparison& c, const unsigned char* original, const unsigned char* patched,
                   std::size_t length, listing& lines) {
    c.engine.compare(c, original, patched, length, lines);
}

void end_byte_comparison(byte_comparison& c, listing& lines) { c.engine.finish(c, lines); }
