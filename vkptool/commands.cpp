// The table of vkptool's commands and the help text made from it.
#include "commands.h"

#include "apply_undo.h"
#include "check.h"
#include "find.h"
#include "port.h"
#include "show.h"

const command_kind command_kinds[] = {
    {"show", option_set | option_settings, false, false, "vkptool show [--settings] [--set NAME=HH]... <patch>...\n",
     "reads each vkp patch ('-' for standard input) and writes what it\n"
     "writes in plain form: one \"AAAAAAAA: OLD NEW\" line per record, the\n"
     "offsets applied, and the pragmas undo and warn_* where they change\n"
     "(--settings: each run of placeholders and the comments around it).\n",
     show_patches},
    {"check", option_base | option_verbose | option_only | option_json | option_all_conflicts | option_set, true, false,
     "vkptool check [-b ADDRESS] [-v] [--only VERDICTS] [--json]\n"
     "              [--all-conflicts] [--set NAME=HH]... <image> <patch>...\n",
     "says of each patch whether it fits the image as apply of it alone\n"
     "would take it, its records in order: applicable, applied (apply\n"
     "would change no byte), partly applied, does not fit or has no\n"
     "records (-v: a line per record); then the ranges where patches\n"
     "that fit conflict, and with several patches a summary on standard\n"
     "error.\n",
     check_patches},
    {"find", option_base | option_json, true, false, "vkptool find [-b ADDRESS] [--json] <image> <pattern>...\n",
     "says where in the image each byte pattern matches, all of them\n"
     "searched in one pass: hex bytes, ?? for any byte, A? and ?F for a\n"
     "nibble, +N or -N after the last byte to name a place beyond the\n"
     "match (N in hex); a line a pattern, its first ten matches.\n",
     find_patterns, true},
    {"apply", option_base | option_force | option_force_unfit | option_backup | option_set | option_output |
                  option_quiet,
     true, true,
     "vkptool apply [-b ADDRESS] [-q] [--force | --force-unfit] [--backup FILE]\n"
     "              [--set NAME=HH]... -o <output> <image> <patch>...\n",
     "writes the image with the patches in it, in the order given, to\n"
     "the output (which may be the image); nothing when a record does not\n"
     "fit, unless --force; then says what it wrote where.\n",
     apply_patches},
    {"undo", option_base | option_force | option_force_unfit | option_backup | option_set | option_output |
                 option_quiet,
     true, true,
     "vkptool undo  [-b ADDRESS] [-q] [--force | --force-unfit] [--backup FILE]\n"
     "              [--set NAME=HH]... -o <output> <image> <patch>...\n",
     "writes the image with the patches taken out again.\n", undo_patches},
    {"port", option_base | option_map | option_from | option_output | option_json | option_verbose | option_set, true,
     false,
     "vkptool port  [-b ADDRESS] [--map ADDRESS] [--from OLD-IMAGE] [-o OUTPUT]\n"
     "              [--json] [-v] [--set NAME=HH]... <image> <patch>...\n",
     "writes each patch anew for the image (a dump of the phone's own\n"
     "firmware): each record placed by the bytes around it in OLD-IMAGE, an\n"
     "image the patch fits, where they are unique in both, and its branches\n"
     "and pointers retargeted; a record without such evidence is left as a\n"
     "comment that says why.\n",
     port_patches},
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
    "              beside it and with its folder locked; a link is followed, a\n"
    "              FIFO, a device or a patch refused; '-' for standard output\n"
    "              (not a terminal); port: the ported patch (standard output\n"
    "              without -o), or with several patches or a folder the folder\n"
    "              they are written under\n"
    "  --force     apply: write what does not fit all the same; undo: leave\n"
    "              what does not fit as it is and undo the rest; with a warning\n"
    "              (each kind once a patch, then how many more)\n"
    "  --force-unfit  --force, and a patch none of whose records fit too (two or\n"
    "              more with old data), which --force refuses: most likely a\n"
    "              patch for another firmware\n"
    "  --backup FILE\n"
    "              also write FILE, a vkp patch that turns the output back into\n"
    "              the image (apply it to the output), in place before the\n"
    "              output is replaced; \"--backup=FILE\" is the same\n"
    "  --set NAME=HH  the byte in hex of the patches' placeholder NAME (NN, XX,\n"
    "              '?\?' ...), as the patch writes it; HHHH... for a run of as many\n"
    "              (NNNN); one --set for each name\n"
    "  --only VERDICT[,VERDICT]  check: only the patches applied, applicable,\n"
    "              partly, unfit, errors or empty, and their conflicts\n"
    "  --json      check, find and port: JSON Lines on standard output (see man\n"
    "              vkptool)\n"
    "  --all-conflicts  check: the conflicts of every patch; by default only\n"
    "              those between patches applied, applicable or partly applied\n"
    "  --settings  show: each run of placeholders of the patches, its length\n"
    "              and the comments before it and on its line\n"
    "  -q, --quiet apply and undo: no progress line and no closing line\n"
    "  --from OLD-IMAGE  port: the image the patches fit, whose bytes around each\n"
    "              record tell where it goes\n"
    "  --map ADDRESS  port: where the phone maps its flash, for pointers (default\n"
    "              A0000000)\n"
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
