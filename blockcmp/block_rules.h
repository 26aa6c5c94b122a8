// The second edition's rules, each in its plain form, as the comparer takes one
// block after another, and beside it the branch-free form that the walk over
// windows of short blocks uses.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "block_rules.h is plain code, shared by every level: include it before the level begins"
#endif

#include <bit>
#include <cstdint>

// The largest block: the comparer keeps a copy of the previous block this long.
constexpr int max_block_size = 256;

// 1. The carry-over: when the new block holds a difference and the equal bytes
//    between the pending run's end and the new run's first byte, `gap` of them
//    in the pending run's block and `first` in the new one, number at most 4,
//    the pending run is pulled out to its block's end and the new one back to
//    its block's start, so that the two lines meet at the boundary.
constexpr int max_carried_gap = 4;
constexpr bool carried_over(int gap, int first) { return gap + first <= max_carried_gap; }

// 2. The stretch: a pending run that ends one byte before its block's end is
//    printed to the end. Tested after the carry-over, which leaves no gap.
constexpr bool stretched(int gap) { return gap == 1; }

// In the plain form, a run's bounds are no_run and no_run where there is none:
// nothing pending, a block without a difference, no line due.
constexpr int no_run = -1;

// One decision of the comparer in the plain form: a run [run_start, run_end) in
// the previous block of prev_len bytes meets the new block's run [first, last).
// Gives the previous block's line, [line_start, line_end), and the new block's
// pending run.
struct block_decision {
    int line_start;
    int line_end;
    int run_start;
    int run_end;
};

constexpr block_decision plain_block_decision(int run_start, int run_end, int prev_len, int first, int last) {
    block_decision decision{no_run, no_run, first, last};
    if (run_start == no_run) return decision;
    if (first != no_run && carried_over(prev_len - run_end, first)) {
        run_end = prev_len;
        decision.run_start = 0;
    }
    if (stretched(prev_len - run_end)) run_end = prev_len;
    decision.line_start = run_start;
    decision.line_end = run_end;
    return decision;
}

// All ones when `condition` holds, else zero: a choice made with it is masked
// arithmetic, which the compiler does not turn back into a branch.
constexpr int all_if(bool condition) { return -static_cast<int>(condition); }

// A bound of the plain form in the window form, where no_run is 0; and back,
// for a bound of a run that ends at `end` (0 for none).
constexpr int window_bound(int plain) { return plain & all_if(plain != no_run); }
constexpr int plain_bound(int bound, int end) { return bound | all_if(end == 0); }

// The same decision without a branch, for blocks of `size` (4, 8 or 16) in a
// window, with the new block's differing bytes in `bits`. Here a pending run
// [start, end) always ends past 0, so none pending is 0 and 0 (window_bound and
// plain_bound translate). The decision
// comes first; the previous block's line then starts at `start` and ends at
// window_line_end (holding no bytes when none is due), and the new pending run
// is [window_run_start, window_run_end). (In this order the compiler keeps the
// new run out of registers while the line is built: 9% faster on a 5% pair.)
struct window_decision {
    int first;  // the new block's first difference, `size` when there is none
    int gap;    // equal bytes after the pending run in its block
    bool carried;
};

template <int size>
constexpr window_decision window_decide(int end, std::uint32_t bits) {
    static_assert(size == 4 || size == 8 || size == 16);
    const int first = std::countr_zero(bits | (1u << size));
    const int gap = size - end;
    // Without a run on both sides the gap is at least `size`, too wide to carry
    // over unless the blocks are short.
    const bool carried = (size > max_carried_gap || ((end != 0) & (first < size))) & carried_over(gap, first);
    return {first, gap, carried};
}

// Carried or stretched, the line reaches its block's end.
constexpr int window_line_end(int end, window_decision d) {
    return end + (d.gap & all_if(d.carried | stretched(d.gap)));
}

// 0 when carried, or when there is no run.
template <int size>
constexpr int window_run_start(window_decision d) {
    return d.first & (size - 1) & ~all_if(d.carried);
}

// One past the last difference, 0 for none.
constexpr int window_run_end(std::uint32_t bits) { return 31 ^ std::countl_zero((bits << 1) | 1); }

// The check: the window form against the plain form over its whole domain, for
// blocks of 4, 8 and 16 bytes: no run pending or every pending run end, and a
// new block with no difference or with every first and last difference (the
// bytes between them do not count). A pending run's start only passes through
// to its line, so the first and last starts stand for the others.
namespace block_rule_checks {

template <int size>
constexpr bool window_form_agrees(int start, int end) {
    for (int first = no_run; first < size; ++first)
        for (int last = first == no_run ? no_run : first + 1; last <= (first == no_run ? no_run : size); ++last) {
            const std::uint32_t bits = first == no_run ? 0 : (1u << first) | (1u << (last - 1));
            const block_decision plain = plain_block_decision(start, end, size, first, last);
            const window_decision decision = window_decide<size>(window_bound(end), bits);
            // No line due is a line of no bytes from the pending run's start.
            const bool due = plain.line_start != no_run;
            if ((due && window_bound(start) != plain.line_start) ||
                window_line_end(window_bound(end), decision) != (due ? plain.line_end : window_bound(start)) ||
                window_run_start<size>(decision) != window_bound(plain.run_start) ||
                window_run_end(bits) != window_bound(plain.run_end) ||
                plain_bound(window_run_start<size>(decision), window_run_end(bits)) != plain.run_start ||
                plain_bound(window_run_end(bits), window_run_end(bits)) != plain.run_end)
                return false;
        }
    return true;
}

template <int size>
constexpr bool window_form_agrees() {
    if (!window_form_agrees<size>(no_run, no_run)) return false;
    for (int end = 1; end <= size; ++end)
        if (!window_form_agrees<size>(0, end) || !window_form_agrees<size>(end - 1, end)) return false;
    return true;
}

static_assert(window_form_agrees<4>(), "the window form of a block's decision differs from plain_block_decision");
static_assert(window_form_agrees<8>(), "the window form of a block's decision differs from plain_block_decision");
static_assert(window_form_agrees<16>(), "the window form of a block's decision differs from plain_block_decision");

}  // namespace block_rule_checks
