// The block comparer's pending run, which lasts from call to call, and the engine
// of the program's level, chosen once when the comparison starts.
#include "block_comparer.h"

#include <cstring>

#define PATCHCMP_LEVEL_ENGINE(name) \
    namespace name##_level { extern const block_engine level_block_engine; }
PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_ENGINE)
#undef PATCHCMP_LEVEL_ENGINE

namespace {

// The copies of the previous block, with room for the writer's steps past it.
unsigned char kept_original[max_block_size + line_step];
unsigned char kept_patched[max_block_size + line_step];

// The one state that lasts from call to call, for one comparison per process.
pending_run pending = {no_run, no_run, 0, 0, kept_original, kept_patched};

// Copies the previous block out of the caller's bytes, which are about to change:
// the engines leave it where they found it, so that a block is copied only when
// a stretch ends with its run pending.
void keep_pending_block(pending_run& p) {
    if (p.run_start != no_run && p.prev_original != kept_original) {
        std::memcpy(kept_original, p.prev_original, static_cast<std::size_t>(p.prev_len));
        std::memcpy(kept_patched, p.prev_patched, static_cast<std::size_t>(p.prev_len));
    }
    p.prev_original = kept_original;
    p.prev_patched = kept_patched;
}

#define PATCHCMP_LEVEL_ENTRY(name) &name##_level::level_block_engine,
constexpr per_level<const block_engine*> block_engines_by_level = {PATCHCMP_BUILT_LEVELS(PATCHCMP_LEVEL_ENTRY)};
#undef PATCHCMP_LEVEL_ENTRY

}  // namespace

block_comparison start_block_comparison(std::uint32_t block_address, int block_size, isa_level level) {
    return {*block_engines_by_level[level_index(level)], block_address, block_size};
}

void report_block(const block_comparison& c, std::uint32_t address, const unsigned char* original,
                  const unsigned char* patched, int n, listing& lines) {
    pending = c.engine.report(pending, address, original, patched, n, lines);
    keep_pending_block(pending);
}

void compare_blocks(block_comparison& c, const unsigned char* original, const unsigned char* patched,
                    std::size_t length, listing& lines) {
    pending = c.engine.walk(pending, c.address, c.block_size, original, patched, length, lines);
    keep_pending_block(pending);
    c.address += static_cast<std::uint32_t>(length);
}

void end_block_comparison(block_comparison& c, listing& lines) {
    report_block(c, c.address, nullptr, nullptr, 0, lines);
}
