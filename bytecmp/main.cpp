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

// The comparison of one run of the program, with the listing's style settled
// at compile time.
template <line_style style>
void compare_chunk(void* context, const unsigned char* original, const unsigned char* patched,
                   std::size_t length) {
    compare_bytes(*static_cast<byte_comparison*>(context), original, patched, length,
                  listing_sink<style>{});
}

template <line_style style>
void compare_inputs(input_pair inputs, std::uint32_t block_address) {
    byte_comparison comparison = start_byte_comparison(block_address);
    read_in_step(inputs, input_buffer_size, compare_chunk<style>, &comparison);
    end_byte_comparison(comparison, listing_sink<style>{});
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
    input_pair inputs = open_inputs(arguments[0], count >= 2 ? arguments[1] : nullptr);

    if (style == line_style::vkp6)
        compare_inputs<line_style::vkp6>(inputs, block_address);
    else
        compare_inputs<line_style::arrow>(inputs, block_address);
    finish_listing();
    close_inputs(inputs);
    return EXIT_SUCCESS;
}
