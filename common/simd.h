// Whether the SSE2 paths are built: on x86-64, unless the build asks for the
// portable code alone (-DPATCHCMP_PORTABLE=ON), which gives the same results on
// any processor and which the tests run as well. Paths for later extensions
// (SSSE3, AVX2) are built beside them and chosen at run time.
#pragma once

#if defined(__SSE2__) && !defined(PATCHCMP_PORTABLE)
#define PATCHCMP_SSE2 1
#include <immintrin.h>
#else
#define PATCHCMP_SSE2 0
#endif
