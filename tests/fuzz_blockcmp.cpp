// libFuzzer target: the run reporter against its model, in reads of whole blocks.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "collect_runs.h"
#include "fuzz_input.h"
#include "models.h"
#include "run_reporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_case c;
    if (!decode_fuzz_case(data, size, c)) return 0;
    collected_lines lines{line_style::vkp8, {}};
    run_sink sink = collecting_sink(lines);
    block_comparison comparison{c.block_address, c.block_size};
    const std::size_t length = std::min(c.original.size(), c.patched.size());
    const std::size_t read = (1 + c.read_size % 8) * static_cast<std::size_t>(c.block_size);
    for (std::size_t at = 0; at < length; at += read)
        compare_blocks(comparison, c.original.data() + at, c.patched.data() + at,
                       std::min(read, length - at), sink);
    end_block_comparison(comparison, sink);
    if (lines.text != model_block_listing(c.original, c.patched, c.block_size, c.block_address))
        std::abort();
    return 0;
}
