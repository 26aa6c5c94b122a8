// Begins the portable level: the code after it, up to level_end.h, is built in
// namespace portable_level over the portable kernels (fast-paths.md).
#include "level_prelude.h"

#define PATCHCMP_IN_LEVEL
namespace portable_level {

#include "kernels_portable.h"

namespace kernels {
using portable_kernels::difference_mask;
using portable_kernels::put_address_digits;
using portable_kernels::put_sides;
using portable_kernels::put_digits;
using portable_kernels::put_short_sides;
using portable_kernels::put_spaced_digits;
using portable_kernels::window_mask;
}  // namespace kernels
