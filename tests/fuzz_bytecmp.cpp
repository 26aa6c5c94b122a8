// libFuzzer target: the byte comparer at every level against its model, in
// reads of any size, in the style that the input chooses.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "byte_comparer.h"
#include "fuzz_input.h"
#include "memory_listing.h"
#include "models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_case c;
    if (!decode_fuzz_case(data, size, c)) return 0;
    const line_style style = c.block_size % 2 ? line_style::vkp6 : line_style::arrow;
    const std::string model = model_byte_listing(c.original, c.patched, c.block_address, style);
    const padded_pair pair = pad(c.original, c.patched);
    for (isa_level level : levels_here()) {
        memory_listing listing;
        byte_comparison comparison = start_byte_comparison(c.block_address, style, level);
        for (std::size_t at = 0; at < pair.length; at += c.read_size)
            compare_bytes(comparison, pair.original.data() + at, pair.patched.data() + at,
                          std::min(c.read_size, pair.length - at), listing.lines());
        end_byte_comparison(comparison, listing.lines());
        if (listing.text() != model) std::abort();
    }
    return 0;
}
