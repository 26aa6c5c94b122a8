// vkptool: reads vkp patches as the community writes them, shows what they
// write, checks them against an image, applies and undoes them.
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
    "        vkptool check [-b ADDRESS] [-v] [--only VERDICTS] [--json] <image> <patch>...\n"
    "        vkptool apply [-b ADDRESS] [--force] -o <output> <image> <patch>...\n"
    "        vkptool undo  [-b ADDRESS] [--force] -o <output> <image> <patch>...\n"
    "        vkptool -h | --help | --version\n";

// What --help shows after the usage text.
const char help[] =
    "\n"
    "  show   reads each vkp patch ('-' for standard input) and writes what it\n"
    "         writes in plain form: one \"AAAAAAAA: OLD NEW\" line per record, the\n"
    "         offsets applied, and the pragmas undo and warn_* where they change.\n"
    "  check  says of each patch whether it fits the image: applicable, applied,\n"
    "         partly applied or does not fit (-v: a line per record), then the\n"
    "         ranges where patches conflict, and with several patches a summary\n"
    "         on standard error.\n"
    "  apply  writes the image with the patches in it, in the order given, to\n"
    "         the output (which may be the image); nothing when a record does not\n"
    "         fit, unless --force.\n"
    "  undo   writes the image with the patches taken out again.\n"
    "\n"
    "  -b ADDRESS  the address of the image's first byte, in hex (default 0:\n"
    "              a full-flash dump; A0000000 for a dump that starts there)\n"
    "  -o OUTPUT   where apply and undo write the image, through a file beside it\n"
    "  --force     write what does not fit all the same, with a warning each\n"
    "  --only VERDICT[,VERDICT]  check: only the patches applied, applicable,\n"
    "              partly, unfit, errors or empty, and their conflicts\n"
    "  --json      check: JSON Lines on standard output (see man vkptool)\n"
    "  -h, --help  this text\n"
    "  --version   the version and the licence\n"
    "\n"
    "The command comes first; its options may stand anywhere after it, before or\n"
    "between the names, up to an argument \"--\", after which every argument is a\n"
    "name. \"-bA0000000\" and \"-oOUTPUT\" are the same as \"-b A0000000\" and\n"
    "\"-o OUTPUT\"; \"-v\" and \"-b\" may go together (\"-vb A0000000\").\n"
    "\n"
    "Errors and warnings in a patch go to standard error as\n"
    "FILE:LINE:COLUMN: error: ... Status: 0 when every patch reads (show) or fits,\n"
    "1 when a patch does not fit or two conflict (check) or a record stopped apply\n"
    "or undo, 2 on trouble: a patch with errors, a file that cannot be read or\n"
    "written, or a usage error.\n"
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
    const command_line line = read_command_line(argc, argv);
    switch (line.request) {
        case command_request::help:
            show(usage, help);
        case command_request::version:
            show(version_text(program));
        case command_request::usage:
            // Nothing given: the forms; something wrong: what, and where to look.
            if (line.wrong.empty()) fail(usage);
            tell(line.wrong);
            fail("Try 'vkptool --help'.");
        case command_request::show:
            return show_patches(line.names, line.name_count);
        case command_request::check:
            return check_patches(line.image);
        case command_request::apply:
            return apply_patches(line.image);
        case command_request::undo:
            return undo_patches(line.image);
    }
    return status_trouble;
}
