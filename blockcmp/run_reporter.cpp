// The run reporter: finds each block's run and decides, one block late, how far
// the pending run reaches before it is printed.
#include "run_reporter.h"

#include <bit>
#include <cstring>

namespace {

// The pending run, with indexes into the previous block.
struct pending_run {
    int run_start;  // -1 when nothing is pending
    int run_end;
    int prev_len;
    std::uint32_t prev_address;
    // Where the previous block's bytes are: in the copies below, or, while
    // compare_blocks walks a stretch, still in that stretch, so that a block is
    // copied only when the stretch ends with its run pending.
    const unsigned char* prev_original;
    const unsigned char* prev_patched;
    std::size_t prev_readable;  // bytes that may be read from the previous block's start
};

// Room for the writer's steps past a block.
unsigned char kept_original[max_block_size + line_step];
unsigned char kept_patched[max_block_size + line_step];

// The one state that lasts from call to call, for one comparison per process.
pending_run pending = {-1, -1, 0, 0, kept_original, kept_patched, sizeof kept_original};

// Equal bytes between two runs that are still carried over the block boundary.
constexpr int max_carried_gap = 4;

// The reporter's step for a block whose run [first, last) is known, -1 and -1
// when the block holds no difference. The block's bytes, `readable` of them,
// must stay where they are until the next step or keep_pending_block.
template <class Sink>
inline void take_block(pending_run& p, std::uint32_t address, const unsigned char* original,
                       const unsigned char* patched, std::size_t readable, int n, int first,
                       int last, const Sink& sink) {
    if (p.run_start != -1) {
        if (first != -1 && (p.prev_len - p.run_end) + first <= max_carried_gap) {
            p.run_end = p.prev_len;
            first = 0;
        }
        // Also at the final call, and never changing a run carried just now.
        if (p.prev_len - p.run_end == 1) p.run_end = p.prev_len;
        const auto start = static_cast<std::size_t>(p.run_start);
        sink.take(p.prev_address + static_cast<std::uint32_t>(start), p.prev_original + start,
                  p.prev_patched + start, static_cast<std::size_t>(p.run_end - p.run_start),
                  p.prev_readable - start);
    }
    p = {first, last, n, address, original, patched, readable};
}

// All ones when `condition` holds, else zero: a choice made with it is masked
// arithmetic, which the compiler does not turn back into a branch.
constexpr int all_if(bool condition) { return -static_cast<int>(condition); }

// Where a window of short blocks is worth its own path: with a difference in
// it but not only differences, and a step to spare past it.
constexpr bool short_window(std::uint64_t differing, std::size_t rest) {
    return differing != 0 && differing != ~std::uint64_t{0} && rest >= 64 + line_step;
}

// Windows of 64 bytes in blocks of `size` (up to line_step, dividing 64), from
// `at` for as long as short_window holds, the first with the mask `differing`:
// take_block for each block, from its window's mask, with the pending run and
// the listing's end held in registers and no branch on whether a block holds a
// difference, which on a randomly patched pair is a coin toss. Here a pending
// run [start, end) always ends past 0, and no run pending is 0 and 0, which
// gives a line of no bytes, which the sink drops. Gives where the windows end.
template <int size, bool avx2, class Sink>
inline std::size_t take_short_windows(pending_run& p, std::uint32_t address,
                                      const unsigned char* original, const unsigned char* patched,
                                      std::size_t at, std::size_t length, std::uint64_t differing,
                                      const Sink& sink) {
    static_assert(64 / size * (8 + 2 + 2 * size + 1 + 2 * size + 1) + line_overshoot <= max_patch_line);
    int start = p.run_start & all_if(p.run_start != -1);
    int end = p.run_end & all_if(p.run_start != -1);
    std::uint32_t prev_address = p.prev_address;
    const unsigned char* prev_original = p.prev_original;
    const unsigned char* prev_patched = p.prev_patched;
    constexpr int last_block = 64 - size;
    char* out = sink.open_lines();
    do {
        out = sink.room_for_lines(out);
        const std::uint32_t window_address = address + static_cast<std::uint32_t>(at);
        const unsigned char* const window_original = original + at;
        const unsigned char* const window_patched = patched + at;
        // Settles the pending run, of the block `size` bytes before `b`, as
        // take_block does, and makes the block at `b` pending.
        auto take = [&](int b, std::uint32_t run_address, const unsigned char* run_original,
                        const unsigned char* run_patched) {
            const auto bits = static_cast<std::uint32_t>(differing >> b) & ((1u << size) - 1);
            const int first = std::countr_zero(bits | (1u << size));  // size when there is no run
            const int gap = size - end;
            // Without a run on both sides the gap is at least `size`, too wide to
            // carry over unless the blocks are short.
            const bool carried = (size > max_carried_gap || ((end != 0) & (first < size))) &
                                 (gap + first <= max_carried_gap);
            const int line_end = end + (gap & all_if(carried | (gap == 1)));
            const auto from = static_cast<std::size_t>(start);
            out = sink.template take_short<avx2>(out, run_address + static_cast<std::uint32_t>(start),
                                                 run_original + from, run_patched + from,
                                                 static_cast<std::size_t>(line_end - start));
            start = first & (size - 1) & ~all_if(carried);
            end = 31 ^ std::countl_zero((bits << 1) | 1);  // 0 when there is no run
        };
        take(0, prev_address, prev_original, prev_patched);
#pragma GCC unroll 16
        for (int b = size; b < 64; b += size)
            take(b, window_address + static_cast<std::uint32_t>(b - size), window_original + b - size,
                 window_patched + b - size);
        prev_address = window_address + last_block;
        prev_original = window_original + last_block;
        prev_patched = window_patched + last_block;
        at += 64;
        if (length - at < 64 + line_step) break;
        differing = window_mask<avx2>(original + at, patched + at);
    } while (short_window(differing, length - at));
    sink.close_lines(out);
    p = {start | all_if(end == 0), end, size, prev_address, prev_original, prev_patched, length - at + size};
    return at;
}

// Copies the previous block out of the caller's bytes, which are about to change.
void keep_pending_block(pending_run& p) {
    if (p.run_start != -1 && p.prev_original != kept_original) {
        std::memcpy(kept_original, p.prev_original, static_cast<std::size_t>(p.prev_len));
        std::memcpy(kept_patched, p.prev_patched, static_cast<std::size_t>(p.prev_len));
    }
    p.prev_original = kept_original;
    p.prev_patched = kept_patched;
    p.prev_readable = sizeof kept_original;
}

// The run of a block from the mask of its differing bytes: its first differing
// byte and one past its last, or -1 and -1.
inline void run_of_mask(std::uint64_t differing, int& first, int& last) {
    first = differing ? std::countr_zero(differing) : -1;
    last = differing ? static_cast<int>(std::bit_width(differing)) : -1;
}

// The run of a block as run_of_mask gives it. `available` bytes may be read
// from the block's start, at least n.
inline void find_run(const unsigned char* original, const unsigned char* patched, std::size_t n,
                     std::size_t available, int& first, int& last) {
    constexpr std::size_t mask_bytes = 64;
    if (n <= mask_bytes && available >= ((n + 15) & ~std::size_t{15})) {
        run_of_mask(differing_mask(original, patched, n), first, last);
        return;
    }
    std::size_t at = first_difference(original, patched, n);
    first = at == n ? -1 : static_cast<int>(at);
    last = at == n ? -1 : static_cast<int>(last_difference_end(original, patched, n));
}

}  // namespace

template <class Sink>
void report_block(std::uint32_t address, const unsigned char* original,
                  const unsigned char* patched, int n, const Sink& sink) {
    int first = -1;
    int last = -1;
    if (n > 0) {
        auto length = static_cast<std::size_t>(n);
        find_run(original, patched, length, length, first, last);
    }
    take_block(pending, address, original, patched, static_cast<std::size_t>(n), n, first, last, sink);
    keep_pending_block(pending);
}

namespace {

// compare_blocks for blocks of `fixed_size` bytes, or of the comparison's own
// size when that is 0. The short sizes that tile a window get a walk of their
// own, in which every shift and mask of a block is known beforehand and windows
// go through take_short_windows.
template <int fixed_size, bool avx2, class Sink>
pending_run walk_blocks(pending_run p, std::uint32_t address, int size,
                        const unsigned char* original, const unsigned char* patched,
                        std::size_t length, const Sink& sink) {
    const int n_block = fixed_size ? fixed_size : size;
    const auto block_size = static_cast<std::size_t>(n_block);
    // Blocks that tile a window of 64 bytes are decided from one mask of the
    // window, and only a window without a difference is searched past: on a
    // densely patched pair an equal block seldom starts a long equal stretch.
    constexpr std::size_t window = 64;
    const bool tiled = window % block_size == 0;
    // Used only where the blocks tile the window; larger blocks get all bits
    // rather than a shift past the word.
    const std::uint64_t block_bits =
        block_size >= window ? ~std::uint64_t{0} : (std::uint64_t{1} << block_size) - 1;
    std::size_t at = 0;
    while (at < length) {
        const std::size_t rest = length - at;
        if (tiled && rest >= window) {
            const std::uint64_t differing = window_mask<avx2>(original + at, patched + at);
            if (differing == ~std::uint64_t{0}) {
                // Every byte differs: after the first block, each block carries
                // the whole one before it, which is printed as it stands.
                take_block(p, address + static_cast<std::uint32_t>(at), original + at, patched + at,
                           rest, n_block, 0, n_block, sink);
                for (std::size_t b = block_size; b < window; b += block_size)
                    sink.take(address + static_cast<std::uint32_t>(at + b - block_size),
                              original + at + b - block_size, patched + at + b - block_size,
                              block_size, rest - (b - block_size));
                const std::size_t last_block = window - block_size;
                p = {0, n_block, n_block, address + static_cast<std::uint32_t>(at + last_block),
                     original + at + last_block, patched + at + last_block, rest - last_block};
                at += window;
                continue;
            }
            if constexpr (fixed_size != 0) {
                if (short_window(differing, rest)) {
                    at = take_short_windows<fixed_size, avx2>(p, address, original, patched, at, length,
                                                              differing, sink);
                    continue;
                }
            }
            if (differing != 0) {
                for (std::size_t b = 0; b < window; b += block_size) {
                    int first = -1;
                    int last = -1;
                    run_of_mask((differing >> b) & block_bits, first, last);
                    take_block(p, address + static_cast<std::uint32_t>(at + b), original + at + b,
                               patched + at + b, rest - b, n_block, first, last, sink);
                }
                at += window;
                continue;
            }
        }
        const std::size_t n = rest < block_size ? rest : block_size;
        int first = -1;
        int last = -1;
        find_run(original + at, patched + at, n, rest, first, last);
        take_block(p, address + static_cast<std::uint32_t>(at), original + at, patched + at, rest,
                   static_cast<int>(n), first, last, sink);
        if (first != -1) {
            at += n;
            continue;
        }
        // After an equal block nothing is pending, so the equal blocks up to the
        // one holding the next difference print nothing and are passed over.
        std::size_t equal = n + first_difference(original + at + n, patched + at + n, rest - n);
        at += equal == rest ? rest : equal / block_size * block_size;
    }
    return p;
}

#if PATCHCMP_SSE2
// A copy of the walk built for AVX2, with everything it calls in this file built
// into it, the listing's AVX2 lines among them; run only where with_avx2 is set.
template <int fixed_size, class Sink>
__attribute__((target("avx2"), flatten)) pending_run walk_blocks_with_avx2(
    pending_run p, std::uint32_t address, int size, const unsigned char* original,
    const unsigned char* patched, std::size_t length, const Sink& sink) {
    return walk_blocks<fixed_size, true>(p, address, size, original, patched, length, sink);
}
#endif

// The walk for this processor.
template <int fixed_size, class Sink>
pending_run walk_blocks_here(pending_run p, std::uint32_t address, int size,
                             const unsigned char* original, const unsigned char* patched,
                             std::size_t length, const Sink& sink) {
#if PATCHCMP_SSE2
    if (with_avx2) return walk_blocks_with_avx2<fixed_size>(p, address, size, original, patched, length, sink);
#endif
    return walk_blocks<fixed_size, false>(p, address, size, original, patched, length, sink);
}

}  // namespace

template <class Sink>
void compare_blocks(block_comparison& c, const unsigned char* original,
                    const unsigned char* patched, std::size_t length, const Sink& sink) {
    // Worked on in a local copy, which the sink cannot touch.
    pending_run p = pending;
    switch (c.block_size) {
    case 4: p = walk_blocks_here<4>(p, c.address, 4, original, patched, length, sink); break;
    case 8: p = walk_blocks_here<8>(p, c.address, 8, original, patched, length, sink); break;
    case 16: p = walk_blocks_here<16>(p, c.address, 16, original, patched, length, sink); break;
    default: p = walk_blocks_here<0>(p, c.address, c.block_size, original, patched, length, sink); break;
    }
    keep_pending_block(p);
    pending = p;
    c.address += static_cast<std::uint32_t>(length);
}

template <class Sink>
void end_block_comparison(block_comparison& c, const Sink& sink) {
    report_block(c.address, nullptr, nullptr, 0, sink);
}

template void report_block(std::uint32_t, const unsigned char*, const unsigned char*, int,
                           const run_sink&);
template void compare_blocks(block_comparison&, const unsigned char*, const unsigned char*,
                             std::size_t, const run_sink&);
template void compare_blocks(block_comparison&, const unsigned char*, const unsigned char*,
                             std::size_t, const listing_sink<line_style::vkp8>&);
template void end_block_comparison(block_comparison&, const run_sink&);
template void end_block_comparison(block_comparison&, const listing_sink<line_style::vkp8>&);
