// vkptool: reads vkp patches as the community writes them and shows what they
// write.
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "failure.h"
#include "platform.h"
#include "show.h"

namespace {

const char program[] = "vkptool";

const char usage[] =
    "Usage:  vkptool show <patch>...\n"
    "        vkptool --help | --version\n";

// What --help shows after the usage text.
const char help[] =
    "\n"
    "  show   reads each vkp patch ('-' for standard input) and writes what it\n"
    "         writes in plain form: one \"AAAAAAAA: OLD NEW\" line per record, the\n"
    "         offsets applied, and the pragmas undo and warn_* where they change.\n"
    "\n"
    "Errors and warnings go to standard error as FILE:LINE:COLUMN: error: ...\n"
    "Status: 0 when no patch has an error, 2 when one has or a file cannot be read\n"
    "or on a usage error.\n"
    "\n"
    "The manual: man vkptool\n";

}  // namespace

int main(int argc, char** argv) {
    take_command_line(argc, argv);
    // A usage error and every failure are trouble, as a patch with errors is.
    set_failure_status(2);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) show(usage, help);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) show(version_text(program));
    if (argc >= 3 && std::strcmp(argv[1], "show") == 0) return show_patches(argv + 2, argc - 2);
    fail(usage);
}
