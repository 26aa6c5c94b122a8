// put_line_at: each level's writer, built in line_writer_<level>.cpp.
#include "line_writers.h"

namespace portable_level {
char* put_line(line_style, char*, std::uint32_t, const unsigned char*, const unsigned char*, std::size_t);
}
#if PATCHCMP_X86_LEVELS
namespace sse2_level {
char* put_line(line_style, char*, std::uint32_t, const unsigned char*, const unsigned char*, std::size_t);
}
namespace ssse3_level {
char* put_line(line_style, char*, std::uint32_t, const unsigned char*, const unsigned char*, std::size_t);
}
namespace avx2_level {
char* put_line(line_style, char*, std::uint32_t, const unsigned char*, const unsigned char*, std::size_t);
}
#endif

char* put_line_at(isa_level level, line_style style, char* out, std::uint32_t address,
                  const unsigned char* original, const unsigned char* patched, std::size_t count) {
    switch (level) {
#if PATCHCMP_X86_LEVELS
    case isa_level::sse2: return sse2_level::put_line(style, out, address, original, patched, count);
    case isa_level::ssse3: return ssse3_level::put_line(style, out, address, original, patched, count);
    case isa_level::avx2: return avx2_level::put_line(style, out, address, original, patched, count);
#endif
    default: return portable_level::put_line(style, out, address, original, patched, count);
    }
}
