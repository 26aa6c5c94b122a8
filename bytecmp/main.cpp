// patchcmp1: lists the differences between an original file and its patched copy,
// byte by byte, in the arrow or the vkp line style.
#include <cstdlib>

#include "byte_comparer.h"
#include "frame.h"

namespace {

const char usage[] =
    "Usage:  patchcmp [-v] <original file> <patched file> [block address]\n\n"
    "        -v   generate vkp patch\n\n";

// "-v" or "-V" and nothing else.
bool is_vkp_option(const char* argument) {
    return argument[0] == '-' && (argument[1] == 'v' || argument[1] == 'V') &&
           argument[2] == '\0';
}

void compare_chunk(void* context, const unsigned char* original, const unsigned char* patched,
                   std::size_t length, listing& lines) {
    compare_bytes(*static_cast<byte_comparison*>(context), original, patched, length, lines);
}

}  // namespace

int main(int argc, char** argv) {
    take_command_line(argc, argv);
    // The count includes the option, so "-v" with one file name gets past it and
    // fails on the missing patched file instead.
    if (argc < 3) fail(usage);
    char** arguments = argv + 1;
    int count = argc - 1;
    line_style style = line_style::arrow;
    if (is_vkp_option(arguments[0])) {
        style = line_style::vkp6;
        ++arguments;
        --count;
    }
    std::uint32_t block_address = count >= 3 ? parse_block_address(arguments[2]) : 0;
    const isa_level level = choose_isa_level();
    input_pair inputs = open_inputs(arguments[0], count >= 2 ? arguments[1] : nullptr);

    byte_comparison comparison = start_byte_comparison(block_address, style, level);
    listing lines = standard_output_listing();
    read_in_step(inputs, input_buffer_size, 1, compare_chunk, &comparison, lines);
    end_byte_comparison(comparison, lines);
    finish_listing(lines);
    close_inputs(inputs);
    return EXIT_SUCCESS;
}
