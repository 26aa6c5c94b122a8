// The body of line_writer_<level>.cpp: put_line_at's part for the level that
// the file begins.
#pragma once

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
