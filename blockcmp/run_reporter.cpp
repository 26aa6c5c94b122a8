// The run reporter: finds each block's run and decides, one block late, how far
// the pending run reaches before it is printed.
#include "run_reporter.h"

#include <cstring>

namespace {

// The pending run: indexes into the previous block, -1 when nothing is pending.
int run_start = -1;
int run_end = -1;
int prev_len = 0;
std::uint32_t prev_address = 0;
unsigned char prev_original[max_block_size];
unsigned char prev_patched[max_block_size];

// Equal bytes between two runs that are still carried over the block boundary.
constexpr int max_carried_gap = 4;

}  // namespace

void report_block(std::uint32_t address, const unsigned char* original,
                  const unsigned char* patched, int n, const run_sink& sink) {
    int first = 0;
    while (first < n && original[first] == patched[first]) ++first;
    int last = n;
    while (last > first && original[last - 1] == patched[last - 1]) --last;
    if (first == n) first = last = -1;

    bool pending = run_start != -1;
    if (first != -1 && pending && (prev_len - run_end) + first <= max_carried_gap) {
        run_end = prev_len;
        first = 0;
    }
    if (pending) {
        // Also at the final call, and never changing a run carried just now.
        if (prev_len - run_end == 1) run_end = prev_len;
        sink.take(sink.context, prev_address + static_cast<std::uint32_t>(run_start),
                  prev_original + run_start, prev_patched + run_start,
                  static_cast<std::size_t>(run_end - run_start));
    }

    run_start = first;
    run_end = last;
    prev_len = n;
    prev_address = address;
    if (n > 0) {
        std::memcpy(prev_original, original, static_cast<std::size_t>(n));
        std::memcpy(prev_patched, patched, static_cast<std::size_t>(n));
    }
}

void compare_blocks(block_comparison& c, const unsigned char* original,
                    const unsigned char* patched, std::size_t length, const run_sink& sink) {
    const auto block_size = static_cast<std::size_t>(c.block_size);
    std::size_t at = 0;
    while (at < length) {
        std::size_t rest = length - at;
        std::size_t n = rest < block_size ? rest : block_size;
        std::size_t difference = first_difference(original + at, patched + at, rest);
        std::uint32_t address = c.address + static_cast<std::uint32_t>(at);
        report_block(address, original + at, patched + at, static_cast<int>(n), sink);
        // After an equal block nothing is pending, so the equal blocks up to the
        // one holding the next difference print nothing and are passed over.
        std::size_t step = difference < n ? n : difference == rest ? rest : difference / block_size * block_size;
        at += step;
    }
    c.address += static_cast<std::uint32_t>(length);
}

void end_block_comparison(block_comparison& c, const run_sink& sink) {
    report_block(c.address, nullptr, nullptr, 0, sink);
}
