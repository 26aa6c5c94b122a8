// The first edition's rules, each in its plain form, as the comparison takes
// one pair at a time, and beside it the mask form that the walk over windows of
// 64 pairs uses. In a mask, bit t stands for pair t of the window.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// A run holds its opening pair and at most the eight pairs up to the next
// address ending in 7 or F.
constexpr std::size_t max_byte_run = 9;

// 1. Resynchronisation: a run closes once it has taken two equal pairs in a row.
constexpr bool closes_on_equal_pairs(bool before_last_equal, bool last_equal) {
    return before_last_equal && last_equal;
}
//    Mask form: bit t is set when pairs t - 1 and t are both equal.
constexpr std::uint64_t closing_pairs(std::uint64_t equal) { return equal & (equal << 1); }

// 2. The boundary: a run closes once it has taken the pair at an address whose
//    low three bits are all set. It is reckoned on the address, so it moves
//    with the block address.
constexpr bool closes_at_boundary(std::uint32_t last_address) { return (last_address & 7) == 7; }
//    Mask form: bit t is set when pair t of a window whose first pair is at
//    `window_address` is at such an address.
constexpr std::uint64_t boundary_pairs(std::uint32_t window_address) {
    return std::uint64_t{0x0101010101010101} << ((7u - window_address) & 7u);
}

// 3. The boundary test is made only on the pairs after the opening one, so a run
//    opening at `start` may take this many (1 to 8) after it: one that opens at
//    an address ending in 7 reaches the next.
constexpr std::size_t reach_after(std::uint32_t start) { return 8 - ((start + 1) & 7); }

// 4. The trim: equal pairs at the end of a closed run are dropped; the opening
//    pair differs, so at least it stays.
constexpr std::size_t trimmed_length(const unsigned char* original, const unsigned char* patched,
                                     std::size_t length) {
    while (original[length - 1] == patched[length - 1]) --length;
    return length;
}
//    Mask form: one past the last pair that stays of a run that closed after
//    pair t. Two equal pairs closed it, or the boundary did, when only pair t
//    can be equal (had the one before it been equal too, the run would have
//    closed there).
constexpr unsigned trimmed_end(std::uint64_t equal, std::uint64_t closing, unsigned t) {
    return t + 1 - static_cast<unsigned>((equal >> t) & 1) - static_cast<unsigned>((closing >> t) & 1);
}

// All four in the mask form for one run: its length, trimmed, where bit t of
// `differing` is set when pair t + 1 after the opening one differs and `reach`
// pairs may follow it.
constexpr std::size_t run_length(unsigned differing, std::size_t reach) {
    const unsigned within_reach = (1u << reach) - 1;
    differing &= within_reach;
    const unsigned equal = ~differing & within_reach;
    // Here bit t stands for pair t + 1: two equal pairs close the run after
    // pair t + 1, and what follows is not taken.
    const unsigned closing = equal & (equal << 1);
    if (closing) differing &= (1u << std::countr_zero(closing)) - 1;
    return 1 + static_cast<std::size_t>(std::bit_width(differing));
}
