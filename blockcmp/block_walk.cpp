// The second edition's comparison, written once over the kernels of a level and
// compiled once for each level by the build (fast-paths.md): finds each block's
// run and decides, one block late, how far the pending run reaches before its
// line is built on the listing.
#include "block_comparer.h"

// The level this copy is built for, named by the build; opened on its own, the
// file reads as the portable level.
#ifndef PATCHCMP_LEVEL_HEADER
#define PATCHCMP_LEVEL_HEADER "level_portable.h"
#endif
#include PATCHCMP_LEVEL_HEADER
#include "line_writer.h"

// The decision for a block whose run [first, last) is known, no_run and no_run
// when the block holds no difference. The block's bytes must stay where they
// are until the next block or until the pending run is kept.
inline void take_block(pending_run& p, std::uint32_t address, const unsigned char* original,
                       const unsigned char* patched, int n, int first, int last, listing& lines) {
    const block_decision decision = plain_block_decision(p.run_start, p.run_end, p.prev_len, first, last);
    if (decision.line_start != no_run) {
        const auto from = static_cast<std::size_t>(decision.line_start);
        list_line<line_style::vkp8>(lines, p.prev_address + static_cast<std::uint32_t>(from),
                                    p.prev_original + from, p.prev_patched + from,
                                    static_cast<std::size_t>(decision.line_end - decision.line_start));
    }
    p = {decision.run_start, decision.run_end, n, address, original, patched};
}

// The run of a block from the mask of its differing bytes: its first differing
// byte and one past its last, or no_run and no_run.
inline void run_of_mask(std::uint64_t differing, int& first, int& last) {
    first = differing ? std::countr_zero(differing) : no_run;
    last = differing ? static_cast<int>(std::bit_width(differing)) : no_run;
}

// The run of a block of n bytes as run_of_mask gives it.
inline void find_run(const unsigned char* original, const unsigned char* patched, std::size_t n,
                     int& first, int& last) {
    constexpr std::size_t mask_bytes = 64;
    if (n <= mask_bytes) {
        run_of_mask(kernels::difference_mask(original, patched, n), first, last);
        return;
    }
    std::size_t at = first_difference(original, patched, n);
    first = at == n ? no_run : static_cast<int>(at);
    last = at == n ? no_run : static_cast<int>(last_difference_end(original, patched, n));
}

// A line of `count` bytes (at most a step) at `out`, built whether or not it is
// due and dropped again when it holds no bytes, so that no branch decides
// whether a block's line is due, which on a randomly patched pair is a coin
// toss. Gives where the next line goes.
inline char* put_due_line(char* out, std::uint32_t address, const unsigned char* original,
                          const unsigned char* patched, std::size_t count) {
    char* const end = put_step_line<line_style::vkp8>(out, address, original, patched, count);
    return out + ((end - out) & -static_cast<std::ptrdiff_t>(count != 0));
}

// Where a window of short blocks is worth its own path: with a difference in
// it but not only differences, and a step to spare past it.
constexpr bool short_window(std::uint64_t differing, std::size_t rest) {
    return differing != 0 && differing != ~std::uint64_t{0} && rest >= 64 + line_step;
}

// Windows of 64 bytes in blocks of `size` (4, 8 or 16), from `at` for as long
// as short_window holds, the first with the mask `differing`: each block's decision
// in the branch-free form of block_rules.h, with the pending run and the
// listing's end held in registers. Gives where the windows end.
template <int size>
inline std::size_t walk_short_windows(pending_run& p, std::uint32_t address,
                                      const unsigned char* original, const unsigned char* patched,
                                      std::size_t at, std::size_t length, std::uint64_t differing,
                                      listing& lines) {
    static_assert(lines_length(64 / size, 64) <= max_patch_line);
    int start = window_bound(p.run_start);
    int end = window_bound(p.run_end);
    std::uint32_t prev_address = p.prev_address;
    const unsigned char* prev_original = p.prev_original;
    const unsigned char* prev_patched = p.prev_patched;
    constexpr int last_block = 64 - size;
    char* out = lines.next;
    // Kept in a register: the lines' stores may alias the listing itself.
    const char* const last_start = lines.last_start;
    do {
        out = room_for_lines(lines, out, last_start);
        const std::uint32_t window_address = address + static_cast<std::uint32_t>(at);
        const unsigned char* const window_original = original + at;
        const unsigned char* const window_patched = patched + at;
        // The decision for the block at `b` of the window, whose pending run lies in
        // the block before it, at the given address and bytes.
        auto decide = [&](int b, std::uint32_t run_address, const unsigned char* run_original,
                        const unsigned char* run_patched) {
            const auto bits = static_cast<std::uint32_t>(differing >> b) & ((1u << size) - 1);
            const window_decision decision = window_decide<size>(end, bits);
            const auto from = static_cast<std::size_t>(start);
            out = put_due_line(out, run_address + static_cast<std::uint32_t>(start), run_original + from,
                               run_patched + from, static_cast<std::size_t>(window_line_end(end, decision) - start));
            start = window_run_start<size>(decision);
            end = window_run_end(bits);
        };
        decide(0, prev_address, prev_original, prev_patched);
#pragma GCC unroll 16
        for (int b = size; b < 64; b += size)
            decide(b, window_address + static_cast<std::uint32_t>(b - size), window_original + b - size,
                 window_patched + b - size);
        prev_address = window_address + last_block;
        prev_original = window_original + last_block;
        prev_patched = window_patched + last_block;
        at += 64;
        if (length - at < 64 + line_step) break;
        differing = kernels::window_mask(original + at, patched + at);
    } while (short_window(differing, length - at));
    lines_end(lines, out);
    // run_end is read only while a run is pending, so the end stands as it is
    // (0 for none): translating it too cost 6% on the 5% pair.
    p = {plain_bound(start, end), end, size, prev_address, prev_original, prev_patched};
    return at;
}

// The walk for blocks of `fixed_size` bytes, or of `size` when that is 0. The
// short sizes that tile a window get a walk of their own, in which every shift
// and mask of a block is known beforehand and windows go through
// walk_short_windows.
template <int fixed_size>
pending_run walk_blocks(pending_run p, std::uint32_t address, int size, const unsigned char* original,
                        const unsigned char* patched, std::size_t length, listing& lines) {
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
            const std::uint64_t differing = kernels::window_mask(original + at, patched + at);
            if (differing == ~std::uint64_t{0}) {
                // Every byte differs: after the first block, each block carries
                // the whole one before it, which is printed as it stands.
                take_block(p, address + static_cast<std::uint32_t>(at), original + at, patched + at, n_block,
                           0, n_block, lines);
                for (std::size_t b = block_size; b < window; b += block_size)
                    list_line<line_style::vkp8>(lines, address + static_cast<std::uint32_t>(at + b - block_size),
                                                original + at + b - block_size, patched + at + b - block_size,
                                                block_size);
                const std::size_t last_block = window - block_size;
                p = {0, n_block, n_block, address + static_cast<std::uint32_t>(at + last_block),
                     original + at + last_block, patched + at + last_block};
                at += window;
                continue;
            }
            if constexpr (fixed_size != 0) {
                if (short_window(differing, rest)) {
                    at = walk_short_windows<fixed_size>(p, address, original, patched, at, length, differing,
                                                        lines);
                    continue;
                }
            }
            if (differing != 0) {
                for (std::size_t b = 0; b < window; b += block_size) {
                    int first = no_run;
                    int last = no_run;
                    run_of_mask((differing >> b) & block_bits, first, last);
                    take_block(p, address + static_cast<std::uint32_t>(at + b), original + at + b,
                               patched + at + b, n_block, first, last, lines);
                }
                at += window;
                continue;
            }
        }
        const std::size_t n = rest < block_size ? rest : block_size;
        int first = no_run;
        int last = no_run;
        find_run(original + at, patched + at, n, first, last);
        take_block(p, address + static_cast<std::uint32_t>(at), original + at, patched + at,
                   static_cast<int>(n), first, last, lines);
        if (first != no_run) {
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

inline pending_run report(pending_run p, std::uint32_t address, const unsigned char* original,
                          const unsigned char* patched, int n, listing& lines) {
    int first = no_run;
    int last = no_run;
    if (n > 0) find_run(original, patched, static_cast<std::size_t>(n), first, last);
    take_block(p, address, original, patched, n, first, last, lines);
    return p;
}

inline pending_run walk(pending_run p, std::uint32_t address, int size, const unsigned char* original,
                        const unsigned char* patched, std::size_t length, listing& lines) {
    switch (size) {
    case 4: return walk_blocks<4>(p, address, 4, original, patched, length, lines);
    case 8: return walk_blocks<8>(p, address, 8, original, patched, length, lines);
    case 16: return walk_blocks<16>(p, address, 16, original, patched, length, lines);
    default: return walk_blocks<0>(p, address, size, original, patched, length, lines);
    }
}

// This level's block comparer.
extern const block_engine level_block_engine;
const block_engine level_block_engine = {report, walk};

#include "level_end.h"
