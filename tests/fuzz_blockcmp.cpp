// libFuzzer target: the block comparer at every level against its model, in reads
// of whole blocks.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "memory_listing.h"
#include "models.h"
#include "block_comparer.h"

// Decodes the input into two files and settings, builds the expected listing once, then streams
// the padded pair through a fresh comparison for each level and aborts on any difference in text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_case c;
    if (!decode_fuzz_case(data, size, c)) return 0;
    const std::string model = model_block_listing(c.original, c.patched, c.block_size, c.block_address);
    const padded_pair pair = pad(c.original, c.patched);
    // Maps read_size to 1 to 8 blocks: read_size 10 with 16-byte blocks gives 1 + 2 = 3 blocks, 48
    // bytes.
    const std::size_t read = (1 + c.read_size % 8) * static_cast<std::size_t>(c.block_size);
    for (isa_level level : levels_here()) {
        memory_listing listing;
        block_comparison comparison = start_block_comparison(c.block_address, c.block_size, level);
        // Only the last read may be cut short, by std::min, so every read starts on a block
        // boundary.
        for (std::size_t at = 0; at < pair.length; at += read)
            compare_blocks(comparison, pair.original.data() + at, pair.patched.data() + at,
                           std::min(read, pair.length - at), listing.lines());
        // Must come before the text is compared, since ending the comparison can still add lines.
        end_block_comparison(comparison, listing.lines());
        if (listing.text() != model) std::abort();
    }
    return 0;
}
