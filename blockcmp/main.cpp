// patchcmp2: lists the differences between an original file and its patched copy
// in fixed blocks, in the vkp line style with eight-digit addresses.
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "failure.h"
#include "frame.h"
#include "platform.h"
#include "block_comparer.h"

namespace {

const char program[] = "patchcmp2";

const char usage[] =
    "Usage:  patchcmp [-NN] <original file> <patched file> [block address]\n\n"
    "        -NN  output NN bytes at line (NN>=4)\n\n";

// What --help shows after the usage text.
const char help[] =
    "        -v   accepted and ignored: the style is always vkp\n"
    "        --help     show this text\n"
    "        --version  show the version\n"
    "\n"
    "Lists the places where the original file and the patched file differ, in\n"
    "blocks of NN bytes (1 to 256, default 16), one vkp line per block at most\n"
    "(\"00000010: 41 42\"). The block address, in hex, is the address of the\n"
    "files' first byte (default 0).\n"
    "\n"
    "PATCHCMP_ISA=portable, sse2, ssse3 or avx2 in the environment picks the\n"
    "instruction set level of the engines.\n"
    "\n"
#ifdef _WIN32
    "The manual: patchcmp2.txt, beside the program\n";
#else
    "The manual: man patchcmp2\n";
#endif

// The digits after the minus sign, up to the first other character; a number
// too large for any block gives one just past the largest, so it is refused
// rather than wrapped.
int parse_block_size(const char* digits) {
    int value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        value = value * 10 + (*digits - '0');
        if (value > max_block_size) return max_block_size + 1;
    }
    return value;
}

void compare_chunk(void* context, const unsigned char* original, const unsigned char* patched,
                   std::size_t length, listing& lines) {
    compare_blocks(*static_cast<block_comparison*>(context), original, patched, length, lines);
}

}  // namespace

int main(int argc, char** argv) {
    take_command_line(argc, argv);
    int block_size = 16;
    int next = 1;
    // Options come first, one argument at a time, while an argument remains.
    for (; next < argc && argv[next][0] == '-'; ++next) {
        if (std::strcmp(argv[next], "--help") == 0) show(usage, help);
        if (std::strcmp(argv[next], "--version") == 0) show(version_text(program));
        char second = argv[next][1];
        if (second == 'v' || second == 'V') continue;  // always the vkp line style
        if (second >= '0' && second <= '9')
            block_size = parse_block_size(argv[next] + 1);
        else
            fail("Unknown parameter\n");
    }
    if (argc - next < 2) fail(usage);
    if (block_size < 1 || block_size > max_block_size) fail("NN must be from 1 to 256");
    const isa_level level = choose_isa_level();
    input_files inputs = open_inputs(argv[next], argv[next + 1]);
    // Read once the program is sure to compare, so that a failure says only why.
    const std::uint32_t block_address = argc - next >= 3 ? read_block_address(program, argv[next + 2]) : 0;
    warn_ignored_arguments(program, argv + next + 3, argc - next - 3);

    // Chunks of whole blocks, so that no block is split between two reads.
    const auto size = static_cast<std::size_t>(block_size);
    block_comparison comparison = start_block_comparison(block_address, block_size, level);
    listing lines = standard_output_listing();
    const compared_inputs compared =
        read_in_step(program, inputs, input_buffer_size / size * size, size, compare_chunk, &comparison, lines);
    end_block_comparison(comparison, lines);
    finish_listing(lines);
    warn_at_end(program, inputs, compared, block_address);
    close_inputs(inputs);
    return EXIT_SUCCESS;
}
