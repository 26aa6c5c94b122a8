// libFuzzer target: the byte comparer against its model, in reads of any size.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "byte_comparer.h"
#include "collect_runs.h"
#include "fuzz_input.h"
#include "models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_case c;
    if (!decode_fuzz_case(data, size, c)) return 0;
    collected_lines lines{line_style::arrow, {}};
    run_sink sink = collecting_sink(lines);
    byte_comparison comparison = start_byte_comparison(c.block_address);
    const std::size_t length = std::min(c.original.size(), c.patched.size());
    for (std::size_t at = 0; at < length; at += c.read_size)
        compare_bytes(comparison, c.original.data() + at, c.patched.data() + at,
                      std::min(c.read_size, length - at), sink);
    end_byte_comparison(comparison, sink);
    if (lines.text != model_byte_listing(c.original, c.patched, c.block_address, line_style::arrow))
        std::abort();
    return 0;
}
