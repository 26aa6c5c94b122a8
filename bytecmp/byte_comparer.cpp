// The first edition's comparison engine. It knows nothing of files: the frame
// hands it the inputs' bytes and it hands settled runs to a sink.
#include "byte_comparer.h"

namespace {

bool pair_equal(const byte_comparison& c, std::size_t index) {
    return c.original[index] == c.patched[index];
}

void settle_run(byte_comparison& c, const run_sink& sink) {
    // The opening pair differs, so the trim always leaves at least one pair.
    while (pair_equal(c, c.run_length - 1)) --c.run_length;
    sink.take(sink.context, c.run_start, c.original, c.patched, c.run_length);
    c.run_open = false;
}

}  // namespace

byte_comparison start_byte_comparison(std::uint32_t block_address) {
    byte_comparison c{};
    c.address = block_address;
    return c;
}

void compare_bytes(byte_comparison& c, const unsigned char* original,
                   const unsigned char* patched, std::size_t length, const run_sink& sink) {
    std::size_t i = 0;
    while (i < length) {
        if (!c.run_open) {
            std::size_t skip = first_difference(original + i, patched + i, length - i);
            // Addresses are 32-bit and wrap; only the offset into the files is wide.
            c.address += static_cast<std::uint32_t>(skip);
            i += skip;
            if (i == length) return;
            c.run_open = true;
            c.run_start = c.address++;
            c.original[0] = original[i];
            c.patched[0] = patched[i];
            c.run_length = 1;
            ++i;
        }
        // The boundary test is made only on pairs taken after the opening one, so
        // a run that opens at an address ending in 7 reaches the next such address.
        while (i < length) {
            c.original[c.run_length] = original[i];
            c.patched[c.run_length] = patched[i];
            ++c.run_length;
            ++i;
            std::uint32_t taken = c.address++;
            bool resynchronised = pair_equal(c, c.run_length - 1) && pair_equal(c, c.run_length - 2);
            if (resynchronised || (taken & 7) == 7) {
                settle_run(c, sink);
                break;
            }
        }
    }
}

void end_byte_comparison(byte_comparison& c, const run_sink& sink) {
    if (c.run_open) settle_run(c, sink);
}
