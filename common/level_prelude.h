// What every level's code uses from outside its namespace, included by each
// level's header before the level begins, so that all of it is built once for
// the plain processor and shared by every level (fast-paths.md); and the macros
// that begin and end a level.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "a level begins only after the one before it has ended (level_end.h)"
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "listing.h"
#include "patch_line.h"
#include "scan.h"

#define PATCHCMP_PRAGMA(...) _Pragma(#__VA_ARGS__)

// The region of code built for the instruction set `isa` (avx2): every
// function defined between the two, inline ones and templates included.
#if defined(__clang__)
#define PATCHCMP_TARGET_BEGIN(isa) \
    PATCHCMP_PRAGMA(clang attribute push(__attribute__((target(#isa))), apply_to = function))
#define PATCHCMP_TARGET_END PATCHCMP_PRAGMA(clang attribute pop)
#else
#define PATCHCMP_TARGET_BEGIN(isa) PATCHCMP_PRAGMA(GCC push_options) PATCHCMP_PRAGMA(GCC target(#isa))
#define PATCHCMP_TARGET_END PATCHCMP_PRAGMA(GCC pop_options)
#endif
