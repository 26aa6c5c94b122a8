// The second edition's rules, each in its plain form, as the reporter takes one
// block after another, and beside it the branch-free form that the walk over
// windows of short blocks uses.
#pragma once

#include <bit>
#include <cstdint>

// The largest block: the reporter keeps a copy of the previous block this long.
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

// One step of the reporter in the plain form: a run [run_start, run_end) in the
// previous block of prev_len bytes (-1 and -1 when nothing is pending) meets
// the new block's run [first, last) (-1 and -1 when it holds no difference).
// Gives the previous block's line, [line_start, line_end) or -1 and -1 when
// none is due, and the new block's pending run.
struct block_step {
    int line_start;
    int line_end;
    int run_start;
    int run_end;
};

constexpr block_step plain_block_step(int run_start, int run_end, int prev_len, int first, int last) {
    block_step step{-1, -1, first, last};
    if (run_start == -1) return step;
    if (first != -1 && carried_over(prev_len - run_end, first)) {
        run_end = prev_len;
        step.run_start = 0;
    }
    if (stretched(prev_len - run_end)) run_end = prev_len;
    step.line_start = run_start;
    step.line_end = run_end;
    return step;
}

// All ones when `condition` holds, else zero: a choice made with it is masked
// arithmetic, which the compiler does not turn back into a branch.
constexpr int all_if(bool condition) { return -static_cast<int>(condition); }

// The same step without a branch, for blocks of `size` (4, 8 or 16) in a
// window, with the new block's differing bytes in `bits`. Here a pending run
// [start, end) always ends past 0, and none pending is 0 and 0. The decision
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
