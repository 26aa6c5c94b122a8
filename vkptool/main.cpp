// vkptool: reads vkp patches as the community writes them, shows what they
// write, checks them against an image, applies and undoes them.
#include <cstdlib>
#include <cstring>


#include "command_line.h"
#include "command_options.h"
#include "failure.h"
#include "image_commands.h"
#include "messages.h"
#include "platform.h"
#include "show.h"

namespace {

const char program[] = "vkptool";

const char usage[] =
    "Usage:  vkptool show <patch>...\n"
    "        vkptool check [-b ADDRESS] [-v] <image> <patch>...\n"
    "        vkptool apply [-b ADDRESS] [--force] -o <output> <image> <patch>...\n"
    "        vkptool undo  [-b ADDRESS] [--force] -o <output> <image> <patch>...\n"
    "        vkptool --help | --version\n";

// What --help shows after the usage text.
const char help[] =
    "\n"
    "  show   reads each vkp patch ('-' for standard input) and writes what it\n"
    "         writes in plain form: one \"AAAAAAAA: OLD NEW\" line per record, the\n"
    "         offsets applied, and the pragmas undo and warn_* where they change.\n"
    "  check  says of each patch whether it fits the image: applicable, applied,\n"
    "         partly applied or does not fit (-v: a line per record).\n"
    "  apply  writes the image with the patches in it, in the order given, to\n"
    "         the output (which may be the image); nothing when a record does not\n"
    "         fit, unless --force.\n"
    "  undo   writes the image with the patches taken out again.\n"
    "\n"
    "  -b ADDRESS  the address of the image's first byte, in hex (default 0)\n"
    "  -o OUTPUT   where apply and undo write the image, through a file beside it\n"
    "  --force     write what does not fit all the same, with a warning each\n"
    "\n"
    "Errors and warnings in a patch go to standard error as\n"
    "FILE:LINE:COLUMN: error: ... Status: 0 when every patch reads (show) or fits,\n"
    "1 when a patch does not fit, 2 on trouble: a patch with errors, a file that\n"
    "cannot be read or written, or a usage error.\n"
    "\n"
#ifdef _WIN32
    "The manual: vkptool.txt, beside the program\n";
#else
    "The manual: man vkptool\n";
#endif

}  // namespace

int main(int argc, char** argv) {
    take_command_line(argc, argv);
    // A usage error and every failure are trouble, as a patch with errors is.
    set_failure_status(status_trouble);
    stop_when_memory_runs_out();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) show(usage, help);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) show(version_text(program));
    if (argc >= 3 && std::strcmp(argv[1], "show") == 0) return show_patches(argv + 2, argc - 2);
    const bool check = argc >= 2 && std::strcmp(argv[1], "check") == 0;
    const bool apply = argc >= 2 && std::strcmp(argv[1], "apply") == 0;
    const bool undo = argc >= 2 && std::strcmp(argv[1], "undo") == 0;
    if (!check && !apply && !undo) fail(usage);
    image_command command;
    if (const char* wrong = read_image_command(!check, argv + 2, argc - 2, command)) {
        tell(wrong);
        fail(usage);
    }
    return check ? check_patches(command) : apply ? apply_patches(command) : undo_patches(command);
}
