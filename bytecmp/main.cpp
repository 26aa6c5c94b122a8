// patchcmp1: lists the differences between an original file and its patched copy,
// byte by byte, in the arrow or the vkp line style.
#include <cstdlib>
#include <cstring>

#include "byte_comparer.h"
#include "command_line.h"
#include "failure.h"
#include "frame.h"
#include "platform.h"

namespace {

const char program[] = "patchcmp1";

const char usage[] =
    "Usage:  patchcmp [-v] <original file> <patched file> [block address]\n\n"
    "        -v   generate vkp patch\n\n";

// What --help shows after the usage text.
const char help[] =
    "        --help     show this text (as the only argument)\n"
    "        --version  show the version (as the only argument)\n"
    "\n"
    "Lists every place where the original file and the patched file differ, one\n"
    "line each: the address, the original bytes and the patched bytes in hex, in\n"
    "the arrow style (\"000010: 41  -> 42 \") or with -v the vkp style\n"
    "(\"000010: 41 42\"). The block address, in hex, is the address of the files'\n"
    "first byte (default 0).\n"
    "\n"
    "PATCHCMP_ISA=portable, sse2, ssse3 or avx2 in the environment picks the\n"
    "instruction set level of the engines.\n"
    "\n"
#ifdef _WIN32
    "The manual: patchcmp1.txt, beside the program\n";
#else
    "The manual: man patchcmp1\n";
#endif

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
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) show(usage, help);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) show(version_text(program));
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
    const isa_level level = choose_isa_level();
    input_files inputs = open_inputs(arguments[0], count >= 2 ? arguments[1] : nullptr);
    // Read once the program is sure to compare, so that a failure says only why.
    const std::uint32_t block_address = count >= 3 ? read_block_address(program, arguments[2]) : 0;
    warn_ignored_arguments(program, arguments + 3, count - 3);

    byte_comparison comparison = start_byte_comparison(block_address, style, level);
    listing lines = standard_output_listing();
    const compared_inputs compared = read_in_step(program, inputs, input_buffer_size, 1, compare_chunk, &comparison, lines);
    end_byte_comparison(comparison, lines);
    finish_listing(lines);
    warn_at_end(program, inputs, compared, block_address);
    close_inputs(inputs);
    return EXIT_SUCCESS;
}
