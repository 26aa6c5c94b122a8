// Begins the SSSE3 level: the code after it, up to level_end.h, is built for
// SSSE3 in namespace ssse3_level, over the SSE2 masks and the SSSE3 digits
// (fast-paths.md).
#include <immintrin.h>

#include "level_prelude.h"

#define PATCHCMP_LEVEL_TARGET
PATCHCMP_TARGET_BEGIN(ssse3)
#define PATCHCMP_IN_LEVEL
namespace ssse3_level {

#include "kernels_sse2.h"
#include "kernels_ssse3.h"

namespace kernels {
using sse2_kernels::difference_mask;
using sse2_kernels::window_mask;
using ssse3_kernels::put_address_digits;
using ssse3_kernels::put_sides;
using ssse3_kernels::put_digits;
using ssse3_kernels::put_short_sides;
using ssse3_kernels::put_spaced_digits;
}  // namespace kernels
