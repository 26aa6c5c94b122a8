// vkptool: reads vkp patches as the community writes them, shows what they
// write, checks them against an image, applies and undoes them.
#include "command_line.h"
#include "command_options.h"
#include "failure.h"
#include "image_commands.h"
#include "messages.h"
#include "patch_arguments.h"
#include "platform.h"
#include "show.h"

namespace {

// Handed to version_text by main; the usage text and tell spell the name out themselves.
const char program[] = "vkptool";

// Serves two ends: fail_usage gives it alone as the failure message when there is no particular
// error to name, and main puts it in front of the help text. The literals join into one string, so
// each form needs its own line end.
const char usage[] =
    "Usage:  vkptool show [--set NAME=HH]... <patch>...\n"
    "        vkptool check [-b ADDRESS] [-v] [--only VERDICTS] [--json]\n"
    "                      [--set NAME=HH]... <image> <patch>...\n"
    "        vkptool apply [-b ADDRESS] [--force] [--backup FILE] [--set NAME=HH]...\n"
    "                      -o <output> <image> <patch>...\n"
    "        vkptool undo  [-b ADDRESS] [--force] [--backup FILE] [--set NAME=HH]...\n"
    "                      -o <output> <image> <patch>...\n"
    "        vkptool -h | --help | --version\n";

// What --help shows after the usage text.
const char help[] =
    "\n"
    "  show   reads each vkp patch ('-' for standard input) and writes what it\n"
    "         writes in plain form: one \"AAAAAAAA: OLD NEW\" line per record, the\n"
    "         offsets applied, and the pragmas undo and warn_* where they change.\n"
    "  check  says of each patch whether it fits the image as apply of it alone\n"
    "         would take it, its records in order: applicable, applied (apply\n"
    "         would change no byte), partly applied, does not fit or has no\n"
    "         records (-v: a line per record); then the ranges where patches\n"
    "         conflict, and with several patches a summary on standard error.\n"
    "  apply  writes the image with the patches in it, in the order given, to\n"
    "         the output (which may be the image); nothing when a record does not\n"
    "         fit, unless --force.\n"
    "  undo   writes the image with the patches taken out again.\n"
    "\n"
    "A patch may be a folder: every *.vkp file under it (any case, in its\n"
    "subfolders too, names that start with a dot passed over), in byte order of\n"
    "their names; a file that a folder brings is taken once.\n"
    "\n"
    "  -b ADDRESS  the address of the image's first byte, in hex (default 0:\n"
    "              a full-flash dump; A0000000 for a dump that starts there)\n"
    "  -o OUTPUT   where apply and undo write the image, whole, through a file\n"
    "              beside it and with a lock there (.vkptool.lock); a link is\n"
    "              followed, a FIFO, a device or a patch refused; '-' for\n"
    "              standard output (not a terminal)\n"
    "  --force     write what does not fit all the same, with a warning (each\n"
    "              kind once a patch, then how many more)\n"
    "  --backup FILE\n"
    "              also write FILE, a vkp patch that turns the output back into\n"
    "              the image (apply it to the output), in place before the\n"
    "              output is replaced; \"--backup=FILE\" is the same\n"
    "  --set NAME=HH  the byte in hex of the patches' placeholder NAME (NN, XX,\n"
    "              '?\?' ...), as the patch writes it; HHHH... for a run of as many\n"
    "              (NNNN); one --set for each name\n"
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
    "FILE:LINE:COLUMN: error: ... (each kind of warning once a patch, at most 100\n"
    "errors, then how many more). Status: 0 when every patch reads (show) or fits,\n"
    "1 when a patch does not fit, has no records or two conflict (check) or a\n"
    "record stopped apply or undo, 2 on trouble: a patch with errors, a file\n"
    "that cannot be read or written, an output refused, another run's lock held\n"
    "too long, an image that changed while it was read, or a usage error.\n"
    "\n"
#ifdef _WIN32
    "The manual: vkptool.txt, beside the program\n";
#else
    "The manual: man vkptool\n";
#endif

// Called by main with what read_command_line found wrong, and by run_on_patches for a folder
// without a patch. Being noreturn, it relies on fail to end the process: if fail came back after
// the usage text, an empty message would be told next.
[[noreturn]] void fail_usage(const std::string& wrong) {
    // Nothing given: the forms; something wrong: what, and where to look.
    if (wrong.empty()) fail(usage);
    // A line of its own, so that the reason, such as "no patch in folder 'x'", stands before the
    // pointer to --help.
    tell(wrong);
    fail("Try 'vkptool --help'.");
}

// Runs the command on its patches with the folders among them expanded. A
// folder without a patch is a usage error. A folder that cannot be read is
// trouble: apply and undo then write nothing, show and check go on with the
// patches found and end with status 2.
int run_on_patches(const command_line& line) {
    // Show has its patches in line.names, the other three commands in line.image, so the request
    // decides which list is expanded.
    const bool shows = line.request == command_request::show;
    // The texts in `patches` point into its own names, so it has to live, with its names
    // unchanged, until the command has returned.
    patch_arguments patches = shows ? expand_patch_arguments(line.names, line.name_count)
                                    : expand_patch_arguments(line.image.patches, line.image.patch_count);
    // Tested first, since the expansion stops at a folder without a patch and returns before it
    // fills `texts`: the names collected until then must not be run.
    if (!patches.wrong.empty()) fail_usage(patches.wrong);
    const bool writes = line.request == command_request::apply || line.request == command_request::undo;
    // Which patches lie in the unread folder is unknown here, and an image written without them
    // would look finished. Show and check write no image, so they pass on.
    if (patches.unreadable && writes) {
        tell("a folder cannot be read: nothing was written");
        return status_trouble;
    }
    // Show or check gets here with no texts when, say, the one argument is a folder that could not
    // be read. The walk has told the reason, so only the status is left to give.
    if (patches.texts.empty()) return status_trouble;
    // A copy, because `line` is const: its other fields stay as read, and the two lines below
    // replace the patch list, folders and all, with the expanded one.
    image_command image = line.image;
    image.patches = patches.texts.data();
    image.patch_count = static_cast<int>(patches.texts.size());
    // Stands for the requests that main answers itself, which fall to the default below.
    int status = status_trouble;
    switch (line.request) {
        case command_request::show:
            status = show_patches(image.patches, image.patch_count, image.settings);
            break;
        case command_request::check:
            status = check_patches(image);
            break;
        case command_request::apply:
            status = apply_patches(image);
            break;
        case command_request::undo:
            status = undo_patches(image);
            break;
        default:
            break;
    }
    // An unread folder outweighs the command's own result: a check whose patches all fit gives 0,
    // yet the run ends with 2, since a patch that was not seen may not fit.
    return patches.unreadable ? status_trouble : status;
}

}  // namespace

int main(int argc, char** argv) {
    take_command_line(argc, argv);
    // A usage error and every failure are trouble, as a patch with errors is.
    set_failure_status(status_trouble);
    // Set up ahead of read_command_line and the folder walk, whose strings and vectors take
    // memory.
    stop_when_memory_runs_out();
    const command_line line = read_command_line(argc, argv);
    switch (line.request) {
        case command_request::help:
            // No break follows here or after the version: both cases count on show not coming
            // back. If it did, --help would run on into the version text and then into fail_usage.
            show(usage, help);
        case command_request::version:
            show(version_text(program));
        case command_request::usage:
            fail_usage(line.wrong);
        case command_request::show:
        case command_request::check:
        case command_request::apply:
        case command_request::undo:
            return run_on_patches(line);
    }
    return status_trouble;
}
