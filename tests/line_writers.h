// The programs' patch line writer at each level, called on its own, so that the
// tests hold every level's lines against lines made of printf pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isa.h"
#include "patch_line.h"

// One line at `out` as the engines of `level` build it, with room for the
// writer's overshoot after it; gives the end of the line. A step of bytes past
// the run may be read.
char* put_line_at(isa_level level, line_style style, char* out, std::uint32_t address,
                  const unsigned char* original, const unsigned char* patched, std::size_t count);
