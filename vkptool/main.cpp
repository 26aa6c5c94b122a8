// vkptool: reads vkp patches as the community writes them, shows what they
// write, checks them against an image, applies and undoes them.
#include "apply_undo.h"
#include "command_line.h"
#include "command_options.h"
#include "commands.h"
#include "failure.h"
#include "messages.h"
#include "patch_arguments.h"
#include "platform.h"

namespace {

// Handed to version_text by main; the usage text and tell spell the name out themselves.
const char program[] = "vkptool";

[[noreturn]] void fail_usage(const std::string& wrong) {
    // Nothing given: the forms; something wrong: what, and where to look.
    if (wrong.empty()) fail(usage_text().c_str());
    tell(wrong);
    fail("Try 'vkptool --help'.");
}

// Runs the command on its patches with the folders among them expanded
// (find's names are patterns, taken as they are). A folder without a patch is
// a usage error. A folder that cannot be read is
// trouble: a command that writes then writes nothing, the others go on with
// the patches found and end with status 2.
int run_on_patches(const command_line& line) {
    if (line.command->takes_patterns) return line.command->run(line.image);
    patch_arguments patches = expand_patch_arguments(line.image.patches, line.image.patch_count);
    if (!patches.wrong.empty()) fail_usage(patches.wrong);
    if (patches.unreadable && line.command->writes) {
        tell("a folder cannot be read: nothing was written");
        return status_trouble;
    }
    if (patches.texts.empty()) return status_trouble;
    image_command image = line.image;
    image.arguments = line.image.patches;
    image.argument_count = line.image.patch_count;
    image.patches = patches.texts.data();
    image.patch_count = static_cast<int>(patches.texts.size());
    const int status = line.command->run(image);
    return patches.unreadable ? status_trouble : status;
}

}  // namespace

int main(int argc, char** argv) {
    take_command_line(argc, argv);
    // A usage error and every failure are trouble, as a patch with errors is.
    set_failure_status(status_trouble);
    stop_when_memory_runs_out();
    const command_line line = read_command_line(argc, argv);
    switch (line.request) {
        case command_request::help:
            show(usage_text().c_str(), help_text().c_str());
        case command_request::version:
            show(version_text(program));
        case command_request::usage:
            fail_usage(line.wrong);
        case command_request::run:
            return run_on_patches(line);
    }
    return status_trouble;
}
