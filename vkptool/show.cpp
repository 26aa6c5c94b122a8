// `vkptool show`: the reader's records, as they arrive, in their plain form on
// standard output, in pieces of whole lines.
#include "show.h"

#include <string>

#include "failure.h"
#include "messages.h"
#include "patch_file.h"
#include "plain_form.h"
#include "platform.h"

namespace {

// The lines go out once this many characters are waiting.
constexpr std::size_t output_piece = 256 * 1024;

struct showing {
    patch_diagnostics diagnostics;
    plain_form form;
    std::string out;
};

void pass_on(std::string& out) {
    if (!out.empty() && !write_output(out.data(), out.size())) fail("vkptool: cannot write standard output");
    out.clear();
}

void show_record(void* context, const vkp_record& record) {
    auto& s = *static_cast<showing*>(context);
    put_plain_record(s.form, record, s.out);
    if (s.out.size() >= output_piece) pass_on(s.out);
}

void show_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                     const char* message) {
    write_diagnostic(&static_cast<showing*>(context)->diagnostics, severity, line, column, message);
}

}  // namespace

int show_patches(const image_command& command) {
    if (command.list_settings) return show_settings(command);
    const vkp_settings& settings = command.settings;
    guard_output();
    int status = status_fits;
    showing s{};
    s.out.reserve(output_piece + 4096);
    static vkp_reader reader;
    placeholder_use use;
    for (int i = 0; i < command.patch_count; ++i) {
        const char* file = command.patches[i];
        const std::string name = patch_display_name(file);
        s.diagnostics.name = name.c_str();
        s.form = start_plain_form();
        const bool read = read_patch_file(file, reader, vkp_sink{show_record, show_diagnostic, &s}, settings);
        use.used |= reader.settings_used;
        use.written |= reader.placeholders_written;
        end_plain_form(s.form, s.out);
        // What each patch wrote stands on the output before the next one's
        // diagnostics.
        pass_on(s.out);
        if (!read || reader.errors > 0) status = status_trouble;
    }
    tell_unused_settings(settings, use);
    return status;
}
