// The patch line writer of one level, called on its own: put_line_at's part for
// that level, compiled once for each level by the build.
#include "line_writers.h"

#ifndef PATCHCMP_LEVEL_HEADER
#define PATCHCMP_LEVEL_HEADER "level_portable.h"
#endif
#include PATCHCMP_LEVEL_HEADER
#include "line_writer.h"

char* put_line(line_style style, char* out, std::uint32_t address, const unsigned char* original,
               const unsigned char* patched, std::size_t count) {
    switch (style) {
    case line_style::arrow: return put_patch_line<line_style::arrow>(out, address, original, patched, count);
    case line_style::vkp6: return put_patch_line<line_style::vkp6>(out, address, original, patched, count);
    case line_style::vkp8: break;
    }
    return put_patch_line<line_style::vkp8>(out, address, original, patched, count);
}

#include "level_end.h"
