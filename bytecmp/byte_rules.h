// The first edition's rules, each in its plain form, as the comparison takes
// one pair at a time, and beside it the mask form that the walk over windows of
// 64 pairs uses. In a mask, bit t stands for pair t of the window. Each mask
// form is derived from the two numbers below and checked against its plain
// form over its whole small domain when this header is compiled, so that
// changing one form alone fails the build.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "byte_rules.h is plain code, shared by every level: include it before the level begins"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

// A run ends at the latest with the pair at the last address of each period of
// eight (an address ending in 7 or F), and at the first with this many equal
// pairs in a row.
constexpr unsigned boundary_period = 8;
constexpr unsigned closing_equal_pairs = 2;
static_assert(std::has_single_bit(boundary_period) && boundary_period <= 16);
static_assert(closing_equal_pairs >= 1 && closing_equal_pairs < boundary_period);

// A run holds its opening pair and at most the pairs up to the next boundary.
constexpr std::size_t max_byte_run = 1 + boundary_period;

// 1. Resynchronisation: a run closes once it has taken closing_equal_pairs
//    equal pairs in a row, of the `taken` pairs at original and patched.
constexpr bool closes_on_equal_pairs(const unsigned char* original, const unsigned char* patched,
                                     std::size_t taken) {
    unsigned in_a_row = 0;
    while (in_a_row < taken && in_a_row < closing_equal_pairs &&
           original[taken - 1 - in_a_row] == patched[taken - 1 - in_a_row])
        ++in_a_row;
    return in_a_row == closing_equal_pairs;
}
//    Mask form: bit t is set when pair t and the ones before it close a run.
constexpr std::uint64_t closing_pairs(std::uint64_t equal) {
    std::uint64_t closing = equal;
    for (unsigned back = 1; back < closing_equal_pairs; ++back) closing &= equal << back;
    return closing;
}

// 2. The boundary: a run closes once it has taken the pair at the last address
//    of a period. It is reckoned on the address, so it moves with the block
//    address.
constexpr bool closes_at_boundary(std::uint32_t last_address) {
    return (last_address & (boundary_period - 1)) == boundary_period - 1;
}
//    Mask form: bit t is set when pair t of a window whose first pair is at
//    `window_address` is at such an address.
constexpr std::uint64_t boundary_pairs(std::uint32_t window_address) {
    std::uint64_t every_period = 0;
    for (unsigned t = 0; t < 64; t += boundary_period) every_period |= std::uint64_t{1} << t;
    return every_period << ((boundary_period - 1 - window_address) & (boundary_period - 1));
}

// 3. The boundary test is made only on the pairs after the opening one, so a run
//    opening at `start` may take this many (1 to boundary_period) after it: one
//    that opens at a boundary reaches the next.
constexpr std::size_t reach_after(std::uint32_t start) {
    return boundary_period - ((start + 1) & (boundary_period - 1));
}

// 4. The trim: equal pairs at the end of a closed run are dropped; the opening
//    pair differs, so at least it stays.
constexpr std::size_t trimmed_length(const unsigned char* original, const unsigned char* patched,
                                     std::size_t length) {
    while (original[length - 1] == patched[length - 1]) --length;
    return length;
}
//    Mask form: one past the last pair that stays of a run that closed after
//    pair t. Equal pairs closed it, all dropped, or the boundary did, when
//    fewer can end it: with runs closed by two, only pair t can be equal (had
//    the one before it been equal too, the run would have closed there), so a
//    bit of each mask tells the trim without a loop.
static_assert(closing_equal_pairs <= 2, "trimmed_end reads one equal pair at the end of a run");
constexpr unsigned trimmed_end(std::uint64_t equal, std::uint64_t closing, unsigned t) {
    return t + 1 - static_cast<unsigned>((equal >> t) & 1) -
           (closing_equal_pairs - 1) * static_cast<unsigned>((closing >> t) & 1);
}

// All four in the mask form for one run: its length, trimmed, where bit t of
// `differing` is set when pair t + 1 after the opening one differs and `reach`
// pairs may follow it.
constexpr std::size_t trimmed_run_length(unsigned differing, std::size_t reach) {
    const unsigned within_reach = (1u << reach) - 1;
    differing &= within_reach;
    // Here bit t stands for pair t + 1: the pairs that close the run after pair
    // t + 1, and what follows is not taken.
    const auto closing = static_cast<unsigned>(closing_pairs(~differing & within_reach));
    if (closing) differing &= (1u << std::countr_zero(closing)) - 1;
    return 1 + static_cast<std::size_t>(std::bit_width(differing));
}

// The checks: each mask form against the plain rules, pair by pair.
namespace byte_rule_checks {

// The plain comparison of one run that opens at `start`, where bit t of
// `equal_after` is set when pair t + 1 after the opening one is equal: the
// pairs taken until a rule closes the run, then trimmed.
constexpr std::size_t plain_run_length(std::uint32_t start, unsigned equal_after) {
    unsigned char original[max_byte_run] = {1};
    unsigned char patched[max_byte_run] = {2};
    std::size_t taken = 1;
    for (std::uint32_t address = start + 1;; ++address) {
        original[taken] = 0;
        patched[taken] = (equal_after >> (taken - 1)) & 1 ? 0 : 1;
        ++taken;
        if (closes_on_equal_pairs(original, patched, taken) || closes_at_boundary(address)) break;
    }
    return trimmed_length(original, patched, taken);
}

// Every opening address of two periods (and the last ones before the
// addresses wrap), every pattern of the pairs that may follow.
constexpr std::uint32_t starts[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFF};

constexpr bool boundary_forms_agree() {
    for (std::uint32_t start : starts) {
        for (unsigned t = 0; t < 64; ++t)
            if (((boundary_pairs(start) >> t) & 1) != closes_at_boundary(start + t)) return false;
        std::size_t reach = 1;
        while (!closes_at_boundary(start + static_cast<std::uint32_t>(reach))) ++reach;
        if (reach_after(start) != reach) return false;
    }
    return true;
}

constexpr bool closing_forms_agree() {
    constexpr unsigned pairs = 12;
    for (unsigned equal = 0; equal < 1u << pairs; ++equal) {
        unsigned char original[pairs] = {};
        unsigned char patched[pairs] = {};
        for (unsigned t = 0; t < pairs; ++t) patched[t] = (equal >> t) & 1 ? 0 : 1;
        for (unsigned t = 0; t < pairs; ++t)
            if (((closing_pairs(equal) >> t) & 1) != closes_on_equal_pairs(original, patched, t + 1)) return false;
    }
    return true;
}

// A run opening at pair 0 of a window at `start`: trimmed_end at the first end
// after it, as the walk reads it, and trimmed_run_length, as the stretch's
// last pairs read it, both against the plain comparison.
constexpr bool run_forms_agree() {
    for (std::uint32_t start : starts)
        for (unsigned equal_after = 0; equal_after < 1u << boundary_period; ++equal_after) {
            const std::size_t plain = plain_run_length(start, equal_after);
            const std::uint64_t equal = std::uint64_t{equal_after} << 1;
            const std::uint64_t closing = closing_pairs(equal);
            const std::uint64_t ends = (closing | boundary_pairs(start)) & ~std::uint64_t{1};
            const auto t = static_cast<unsigned>(std::countr_zero(ends));
            if (trimmed_end(equal, closing, t) != plain) return false;
            const unsigned differing = ~equal_after & ((1u << boundary_period) - 1);
            if (trimmed_run_length(differing, reach_after(start)) != plain) return false;
        }
    return true;
}

static_assert(boundary_forms_agree(), "boundary_pairs or reach_after differs from closes_at_boundary");
static_assert(closing_forms_agree(), "closing_pairs differs from closes_on_equal_pairs");
static_assert(run_forms_agree(), "trimmed_end or trimmed_run_length differs from the plain rules");

}  // namespace byte_rule_checks
