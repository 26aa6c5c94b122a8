// Begins the SSE2 level, which every x86-64 processor runs: the code after it,
// up to level_end.h, is built in namespace sse2_level over the SSE2 kernels,
// with the arrow style's spaced digits from the table (fast-paths.md).
#include <immintrin.h>

#include "level_prelude.h"

#define PATCHCMP_IN_LEVEL
namespace sse2_level {

#include "kernels_portable.h"
#include "kernels_sse2.h"

namespace kernels {
using portable_kernels::put_spaced_digits;
using sse2_kernels::difference_mask;
using sse2_kernels::put_address_digits;
using sse2_kernels::put_sides;
using sse2_kernels::put_digits;
using sse2_kernels::put_short_sides;
using sse2_kernels::window_mask;
}  // namespace kernels
