// The first edition's comparison engine. It knows nothing of files: the frame
// hands it the inputs' bytes and it hands settled runs to a sink, which in the
// program builds the line on the spot.
#include "byte_comparer.h"

#include <algorithm>
#include <bit>

namespace {

// Pairs looked at together through a mask of those that differ.
constexpr std::size_t window = 64;

bool pair_equal(const byte_comparison& c, std::size_t index) {
    return c.original[index] == c.patched[index];
}

template <class Sink>
void settle_open_run(byte_comparison& c, const Sink& sink) {
    // The opening pair differs, so the trim always leaves at least one pair.
    while (pair_equal(c, c.run_length - 1)) --c.run_length;
    sink.take(c.run_start, c.original, c.patched, c.run_length, sizeof c.original);
    c.run_open = false;
}

// Takes pairs into the open run until it closes or the stretch ends, one pair
// at a time: the run may go on in the next stretch. Returns the index after the
// last pair taken.
template <class Sink>
std::size_t continue_open_run(byte_comparison& c, const unsigned char* original,
                              const unsigned char* patched, std::size_t i, std::size_t length,
                              const Sink& sink) {
    while (i < length) {
        c.original[c.run_length] = original[i];
        c.patched[c.run_length] = patched[i];
        ++c.run_length;
        ++i;
        std::uint32_t taken = c.address++;
        bool resynchronised = pair_equal(c, c.run_length - 1) && pair_equal(c, c.run_length - 2);
        if (resynchronised || (taken & 7) == 7) {
            settle_open_run(c, sink);
            break;
        }
    }
    return i;
}

// How many pairs a run opening at `start` may take after its opening pair: the
// boundary test is made only on those, so a run that opens at an address ending
// in 7 reaches the next such address.
std::size_t reach_after(std::uint32_t start) { return 8 - ((start + 1) & 7); }

// The length of a run, trimmed, from the pairs that may follow its opening pair.
// Bit t of `differing` is set when the pair t + 1 after the opening one differs;
// `reach` pairs may be taken before the address ending in 7 closes the run.
std::size_t run_length(unsigned differing, std::size_t reach) {
    const unsigned within_reach = (1u << reach) - 1;
    differing &= within_reach;
    unsigned equal = ~differing & within_reach;
    // Bit t: the pairs t - 1 and t after the opening one are both equal, which
    // closes the run after pair t.
    unsigned closing = equal & (equal << 1);
    if (closing) differing &= (1u << std::countr_zero(closing)) - 1;
    return 1 + static_cast<std::size_t>(std::bit_width(differing));
}

}  // namespace

byte_comparison start_byte_comparison(std::uint32_t block_address) {
    byte_comparison c{};
    c.address = block_address;
    return c;
}

namespace {

// The windows of a stretch from `i` on, while a window and a step remain, with
// the addresses from `base`; gives where they end. The lines go straight to the
// sink, a window's at a time, AVX2 ones where `avx2` is set.
template <bool avx2, class Sink>
std::size_t take_windows(std::uint32_t base, const unsigned char* original,
                         const unsigned char* patched, std::size_t i, std::size_t length,
                         const Sink& sink) {
    // A window of 64 pairs and the sixteen after it, for the writer's steps. Runs
    // opening in the window's first 56 pairs end within it, as a run takes at
    // most eight pairs after its opening one, so each is measured from masks of
    // the window alone and handed on where it lies.
    constexpr std::size_t opening_span = window - 8;
    // The lines of a window fit the room the sink makes for them: at most one
    // opens at each pair, and they show at most the window's pairs and eight more.
    static_assert(opening_span * (8 + 2 + 4 + 1) + 6 * (window + 8) + line_overshoot <= max_patch_line);
    static_assert(max_byte_run <= line_step);
    char* out = sink.open_lines();
    while (length - i >= window + line_step) {
        // Found with AVX2 only where the lines are built with it too: a line
        // built out of line, for SSE, is a call before which the upper halves of
        // the AVX2 registers must be cleared.
        const std::uint64_t differing = window_mask<avx2 && Sink::avx2_lines>(original + i, patched + i);
        if (differing == 0) {
            i += window + first_difference(original + i + window, patched + i + window,
                                           length - i - window);
            continue;
        }
        out = sink.room_for_lines(out);
        if (differing == ~std::uint64_t{0} &&
            differing_bytes(original + i + window, patched + i + window) == 0xFF) {
            // Every pair differs, up to eight past the window: no run closes on
            // equal pairs, so each reaches the next address ending in 7.
            std::size_t k = 0;
            do {
                const std::uint32_t start = base + static_cast<std::uint32_t>(i + k);
                const std::size_t run = 1 + reach_after(start);
                out = sink.template take_line<avx2>(out, start, original + i + k, patched + i + k, run);
                k += run;
            } while (k < window);
            i += k;
            continue;
        }
        const std::uint64_t equal = ~differing;
        // Bit t: pairs t - 1 and t are equal, which closes a run after pair t.
        const std::uint64_t closing = equal & (equal << 1);
        // Bit t: pair t is at an address ending in 7, the last that a run may take.
        const unsigned phase = (7u - (base + static_cast<std::uint32_t>(i))) & 7u;
        const std::uint64_t boundary = std::uint64_t{0x0101010101010101} << phase;
        const std::uint64_t ends = closing | boundary;
        std::uint64_t opening = differing & ((std::uint64_t{1} << opening_span) - 1);
        std::size_t next = opening_span;
        while (opening) {
            const auto k = static_cast<unsigned>(std::countr_zero(opening));
            // The last pair taken: the first end after the opening pair, which a
            // boundary within eight pairs makes sure of.
            const auto t = static_cast<unsigned>(std::countr_zero(ends & (~std::uint64_t{1} << k)));
            // Trimmed: two equal pairs when closed by them, else the last pair when
            // equal (one before it differs, or the run would have closed there).
            const unsigned last = t - static_cast<unsigned>((equal >> t) & 1) - static_cast<unsigned>((closing >> t) & 1);
            const std::uint32_t start = base + static_cast<std::uint32_t>(i + k);
            out = sink.template take_line<avx2>(out, start, original + i + k, patched + i + k, last - k + 1);
            opening &= ~std::uint64_t{1} << t;
            next = std::max<std::size_t>(next, t + 1);
        }
        i += next;
    }
    sink.close_lines(out);
    return i;
}

#if PATCHCMP_SSE2
// A copy of take_windows built for AVX2, with everything it calls in this file
// built into it, the listing's AVX2 lines among them; run only where with_avx2
// is set.
template <class Sink>
__attribute__((target("avx2"), flatten)) std::size_t take_windows_with_avx2(
    std::uint32_t base, const unsigned char* original, const unsigned char* patched, std::size_t i,
    std::size_t length, const Sink& sink) {
    return take_windows<true>(base, original, patched, i, length, sink);
}
#endif

}  // namespace

template <class Sink>
void compare_bytes(byte_comparison& c, const unsigned char* original,
                   const unsigned char* patched, std::size_t length, const Sink& sink) {
    std::size_t i = c.run_open ? continue_open_run(c, original, patched, 0, length, sink) : 0;
    if (c.run_open) return;
    // Addresses are 32-bit and wrap; only the offset into the stretch is wide.
    const std::uint32_t base = c.address - static_cast<std::uint32_t>(i);
#if PATCHCMP_SSE2
    if (with_avx2)
        i = take_windows_with_avx2(base, original, patched, i, length, sink);
    else
#endif
        i = take_windows<false>(base, original, patched, i, length, sink);

    // The last pairs of the stretch, where a run may go on into the next one.
    for (;;) {
        i += first_difference(original + i, patched + i, length - i);
        if (i == length) break;
        const std::uint32_t start = base + static_cast<std::uint32_t>(i);
        const std::size_t reach = reach_after(start);
        if (length - i - 1 < reach) {
            c.run_open = true;
            c.run_start = start;
            c.original[0] = original[i];
            c.patched[0] = patched[i];
            c.run_length = 1;
            c.address = start + 1;
            i = continue_open_run(c, original, patched, i + 1, length, sink);
            if (c.run_open) return;
            continue;
        }
        unsigned following = 0;
        for (std::size_t t = 0; t < reach; ++t)
            following |= static_cast<unsigned>(original[i + 1 + t] != patched[i + 1 + t]) << t;
        const std::size_t run = run_length(following, reach);
        sink.take(start, original + i, patched + i, run, length - i);
        i += run;
    }
    c.address = base + static_cast<std::uint32_t>(length);
}

template <class Sink>
void end_byte_comparison(byte_comparison& c, const Sink& sink) {
    if (c.run_open) settle_open_run(c, sink);
}

template void compare_bytes(byte_comparison&, const unsigned char*, const unsigned char*,
                            std::size_t, const run_sink&);
template void compare_bytes(byte_comparison&, const unsigned char*, const unsigned char*,
                            std::size_t, const listing_sink<line_style::arrow>&);
template void compare_bytes(byte_comparison&, const unsigned char*, const unsigned char*,
                            std::size_t, const listing_sink<line_style::vkp6>&);
template void end_byte_comparison(byte_comparison&, const run_sink&);
template void end_byte_comparison(byte_comparison&, const listing_sink<line_style::arrow>&);
template void end_byte_comparison(byte_comparison&, const listing_sink<line_style::vkp6>&);
