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

// The run of a block: its first differing byte and one past its last, or -1 and
// -1. `available` bytes may be read from the block's start, at least n.
inline void find_run(const unsigned char* original, const unsigned char* patched, std::size_t n,
                     std::size_t available, int& first, int& last) {
    constexpr std::size_t mask_bytes = 64;
    if (n <= mask_bytes && available >= ((n + 15) & ~std::size_t{15})) {
        std::uint64_t differing = differing_mask(original, patched, n);
        first = differing ? std::countr_zero(differing) : -1;
        last = differing ? static_cast<int>(std::bit_width(differing)) : -1;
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

template <class Sink>
void compare_blocks(block_comparison& c, const unsigned char* original,
                    const unsigned char* patched, std::size_t length, const Sink& sink) {
    // Worked on in a local copy, which the sink cannot touch.
    pending_run p = pending;
    const auto block_size = static_cast<std::size_t>(c.block_size);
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
            const std::uint64_t differing = differing_mask(original + at, patched + at);
            if (differing == ~std::uint64_t{0}) {
                // Every byte differs: after the first block, each block carries
                // the whole one before it, which is printed as it stands.
                take_block(p, c.address + static_cast<std::uint32_t>(at), original + at, patched + at,
                           rest, c.block_size, 0, c.block_size, sink);
                for (std::size_t b = block_size; b < window; b += block_size)
                    sink.take(c.address + static_cast<std::uint32_t>(at + b - block_size),
                              original + at + b - block_size, patched + at + b - block_size,
                              block_size, rest - (b - block_size));
                const std::size_t last_block = window - block_size;
                p = {0, c.block_size, c.block_size, c.address + static_cast<std::uint32_t>(at + last_block),
                     original + at + last_block, patched + at + last_block, rest - last_block};
                at += window;
                continue;
            }
            if (differing != 0) {
                for (std::size_t b = 0; b < window; b += block_size) {
                    const std::uint64_t bits = (differing >> b) & block_bits;
                    const int first = bits ? std::countr_zero(bits) : -1;
                    const int last = bits ? static_cast<int>(std::bit_width(bits)) : -1;
                    take_block(p, c.address + static_cast<std::uint32_t>(at + b), original + at + b,
                               patched + at + b, rest - b, c.block_size, first, last, sink);
                }
                at += window;
                continue;
            }
        }
        const std::size_t n = rest < block_size ? rest : block_size;
        int first = -1;
        int last = -1;
        find_run(original + at, patched + at, n, rest, first, last);
        const std::uint32_t address = c.address + static_cast<std::uint32_t>(at);
        take_block(p, address, original + at, patched + at, rest, static_cast<int>(n), first, last, sink);
        if (first != -1) {
            at += n;
            continue;
        }
        // After an equal block nothing is pending, so the equal blocks up to the
        // one holding the next difference print nothing and are passed over.
        std::size_t equal = n + first_difference(original + at + n, patched + at + n, rest - n);
        at += equal == rest ? rest : equal / block_size * block_size;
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
