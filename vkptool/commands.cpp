// The table of vkptool's commands and the help text made from it.
#include "commands.h"

#include "apply_undo.h"
#include "check.h"
#include "find.h"
#include "show.h"

const command_kind command_kinds[] = {
    {"show", option_set, false, false, "vkptool show [--set NAME=HH]... <patch>...\n",
     "reads each vkp patch ('-' for standard input) and writes what it\n"
     "writes in plain form: one \"AAAAAAAA: OLD NEW\" line per record, the\n"
     "offsets applied, and the pragmas undo and warn_* where they change.\n",
     show_patches},
    {"check", option_base | option_verbose | option_only | option_json | option_set, true, false,
     "vkptool check [-b ADDRESS] [-v] [--only VERDICTS] [--json]\n"
     "              [--set NAME=HH]... <image> <patch>...\n",
     "says of each patch whether it fits the image as apply of it alone\n"
     "would take it, its records in order: applicable, applied (apply\n"
     "would change no byte), partly applied, does not fit or has no\n"
     "records (-v: a line per record); then the ranges where patches\n"
     "conflict, and with several patches a summary on standard error.\n",
     check_patches},
    {"find", option_base | option_json, true, false, "vkptool find [-b ADDRESS] [--json] <image> <pattern>...\n",
     "says where in the image each byte pattern matches, all of them\n"
     "searched in one pass: hex bytes, ?? for any byte, A? and ?F for a\n"
     "nibble, +N or -N after the last byte to name a place beyond the\n"
     "match (N in hex); a line a pattern, its first ten matches.\n",
     find_patterns, true},
    {"apply", option_base | option_force | option_backup | option_set | option_output, true, true,
     "vkptool apply [-b ADDRESS] [--force] [--backup FILE] [--set NAME=HH]...\n"
     "              -o <output> <image> <patch>...\n",
     "writes the image with the patches in it, in the order given, to\n"
     "the output (which may be the image); nothing when a record does not\n"
     "fit, unless --force.\n",
     apply_patches},
    {"undo", option_base | option_force | option_backup | option_set | option_output, true, true,
     "vkptool undo  [-b ADDRESS] [--force] [--backup FILE] [--set NAME=HH]...\n"
     "              -o <output> <image> <patch>...\n",
     "writes the image with the patches taken out again.\n", undo_patches},
};

const std::size_t command_count = sizeof command_kinds / sizeof command_kinds[0];

std::string commands_taking(unsigned option) {
    std::string names[sizeof command_kinds / sizeof command_kinds[0]];
    std::size_t count = 0;
    for (const command_kind& k : command_kinds)
        if ((k.options & option) != 0) names[count++] = k.name;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + names[i];
    return text;
}

namespace {

// `lines`, each after `first` on the first line and after as many spaces on
// the others.
void add_indented(std::string& out, const std::string& first, const char* lines) {
    const std::string rest(first.size(), ' ');
    bool starts = true;
    for (const char* at = lines; *at; ++at) {
        if (starts) out += at == lines ? first : rest;
        out += *at;
        starts = *at == '\n';
    }
}

// The options, the statuses and where the manual is: what --help shows
// after the commands.
const char options_text[] =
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
    "  --json      check and find: JSON Lines on standard output (see man\n"
    "              vkptool)\n"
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
    "record stopped apply or undo; for find, 0 when every pattern matched exactly\n"
    "once, 1 when one matched no time or several times; 2 on trouble: a patch with\n"
    "errors, a file that cannot be read or written, an output refused, another\n"
    "run's lock held too long, an image that changed while it was read, or a usage\n"
    "error.\n"
    "\n"
#ifdef _WIN32
    "The manual: vkptool.txt, beside the program\n";
#else
    "The manual: man vkptool\n";
#endif

}  // namespace

std::string usage_text() {
    std::string text;
    for (const command_kind& k : command_kinds) add_indented(text, text.empty() ? "Usage:  " : "        ", k.usage);
    return text + "        vkptool -h | --help | --version\n";
}

std::string help_text() {
    std::string text = "\n";
    for (const command_kind& k : command_kinds) {
        std::string first = std::string("  ") + k.name;
        first.resize(9, ' ');
        add_indented(text, first, k.about);
    }
    return text + options_text;
}
