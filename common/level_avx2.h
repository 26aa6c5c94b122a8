// Begins the AVX2 level: the code after it, up to level_end.h, is built for
// AVX2 in namespace avx2_level, over the AVX2 window mask and vkp sides and the
// SSSE3 digits for the rest (fast-paths.md).
#include <immintrin.h>

#include "level_prelude.h"

#define PATCHCMP_LEVEL_TARGET
PATCHCMP_TARGET_BEGIN(avx2)
#define PATCHCMP_IN_LEVEL
namespace avx2_level {

#include "kernels_sse2.h"
#include "kernels_ssse3.h"
#include "kernels_avx2.h"

namespace kernels {
using avx2_kernels::put_sides;
using avx2_kernels::window_mask;
using sse2_kernels::difference_mask;
using ssse3_kernels::put_address_digits;
using ssse3_kernels::put_digits;
using ssse3_kernels::put_short_sides;
using ssse3_kernels::put_spaced_digits;
}  // namespace kernels
