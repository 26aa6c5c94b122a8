// The first edition's comparison, written once over the kernels of a level and
// compiled once for each level by the build (fast-paths.md). It knows nothing of
// files: it takes the bytes that the frame hands it and builds each run's line
// on the listing.
#include "byte_comparer.h"

// The level this copy is built for, named by the build; opened on its own, the
// file reads as the portable level.
#ifndef PATCHCMP_LEVEL_HEADER
#define PATCHCMP_LEVEL_HEADER "level_portable.h"
#endif
#include PATCHCMP_LEVEL_HEADER
#include "line_writer.h"

// Pairs looked at together through a mask of those that differ.
constexpr std::size_t window = 64;

template <line_style style>
void settle_open_run(byte_comparison& c, listing& lines) {
    c.run_taken = trimmed_length(c.original, c.patched, c.run_taken);
    list_line<style>(lines, c.run_start, c.original, c.patched, c.run_taken);
    c.run_open = false;
}

// Takes pairs into the open run until it closes or the stretch ends, one pair
// at a time: the run may go on in the next stretch. Gives the index after the
// last pair taken.
template <line_style style>
std::size_t continue_open_run(byte_comparison& c, const unsigned char* original,
                              const unsigned char* patched, std::size_t i, std::size_t length,
                              listing& lines) {
    while (i < length) {
        c.original[c.run_taken] = original[i];
        c.patched[c.run_taken] = patched[i];
        const std::size_t taken = ++c.run_taken;
        ++i;
        const std::uint32_t last_address = c.address++;
        if (closes_on_equal_pairs(c.original, c.patched, taken) || closes_at_boundary(last_address)) {
            settle_open_run<style>(c, lines);
            break;
        }
    }
    return i;
}

// The windows of a stretch from `i` on, while a window and a step remain, with
// the addresses from `base`; gives where they end. A window of 64 pairs and the
// sixteen after it, for the writer's steps: runs opening in the window's first
// 56 pairs end within it, as a run takes at most a period (8) of pairs after its
// opening one, so each is measured from masks of the window alone and listed where it
// lies, with one room check for the window's lines.
template <line_style style>
std::size_t list_windows(std::uint32_t base, const unsigned char* original,
                         const unsigned char* patched, std::size_t i, std::size_t length,
                         listing& lines) {
    constexpr std::size_t opening_span = window - boundary_period;
    static_assert(lines_length(opening_span, window + boundary_period) <= max_patch_line);
    static_assert(max_byte_run <= line_step);
    // The pairs that a window's last run may take past it, as one word's mask.
    static_assert(boundary_period <= 8);
    constexpr unsigned period_past_window = (1u << boundary_period) - 1;
    char* out = lines.next;
    while (length - i >= window + line_step) {
        const std::uint64_t differing = kernels::window_mask(original + i, patched + i);
        if (differing == 0) {
            i += window + first_difference(original + i + window, patched + i + window,
                                           length - i - window);
            continue;
        }
        out = room_for_lines(lines, out);
        if (differing == ~std::uint64_t{0} &&
            (word_difference_mask(original + i + window, patched + i + window) & period_past_window) ==
                period_past_window) {
            // Every pair differs, up to a period past the window: no run closes
            // on equal pairs, so each reaches the next boundary.
            const unsigned char* const window_original = original + i;
            const unsigned char* const window_patched = patched + i;
            const std::uint32_t window_address = base + static_cast<std::uint32_t>(i);
            std::size_t k = 0;
            do {
                const std::uint32_t start = window_address + static_cast<std::uint32_t>(k);
                const std::size_t run = 1 + reach_after(start);
                out = put_step_line<style>(out, start, window_original + k, window_patched + k, run);
                k += run;
            } while (k < window);
            i += k;
            continue;
        }
        const std::uint64_t equal = ~differing;
        const std::uint64_t closing = closing_pairs(equal);
        const std::uint64_t ends = closing | boundary_pairs(base + static_cast<std::uint32_t>(i));
        std::uint64_t opening = differing & ((std::uint64_t{1} << opening_span) - 1);
        std::size_t next = opening_span;
        while (opening) {
            const auto k = static_cast<unsigned>(std::countr_zero(opening));
            // The last pair taken: the first end after the opening pair, which a
            // boundary within a period makes sure of.
            const auto t = static_cast<unsigned>(std::countr_zero(ends & (~std::uint64_t{1} << k)));
            const unsigned end = trimmed_end(equal, closing, t);
            const std::uint32_t start = base + static_cast<std::uint32_t>(i + k);
            out = put_step_line<style>(out, start, original + i + k, patched + i + k, end - k);
            opening &= ~std::uint64_t{1} << t;
            next = std::max<std::size_t>(next, t + 1);
        }
        i += next;
    }
    lines_end(lines, out);
    return i;
}

template <line_style style>
void compare(byte_comparison& c, const unsigned char* original, const unsigned char* patched,
             std::size_t length, listing& lines) {
    std::size_t i = c.run_open ? continue_open_run<style>(c, original, patched, 0, length, lines) : 0;
    if (c.run_open) return;
    // Addresses are 32-bit and wrap; only the offset into the stretch is wide.
    const std::uint32_t base = c.address - static_cast<std::uint32_t>(i);
    i = list_windows<style>(base, original, patched, i, length, lines);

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
            c.run_taken = 1;
            c.address = start + 1;
            i = continue_open_run<style>(c, original, patched, i + 1, length, lines);
            if (c.run_open) return;
            continue;
        }
        unsigned following = 0;
        for (std::size_t t = 0; t < reach; ++t)
            following |= static_cast<unsigned>(original[i + 1 + t] != patched[i + 1 + t]) << t;
        const std::size_t run = trimmed_run_length(following, reach);
        list_line<style>(lines, start, original + i, patched + i, run);
        i += run;
    }
    c.address = base + static_cast<std::uint32_t>(length);
}

template <line_style style>
void finish(byte_comparison& c, listing& lines) {
    if (c.run_open) settle_open_run<style>(c, lines);
}

// This level's comparisons, in the order of line_style: arrow, vkp6.
extern const byte_engine level_byte_engines[2];
const byte_engine level_byte_engines[2] = {{compare<line_style::arrow>, finish<line_style::arrow>},
                                     {compare<line_style::vkp6>, finish<line_style::vkp6>}};

#include "level_end.h"
