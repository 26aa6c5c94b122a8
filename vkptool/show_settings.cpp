// `vkptool show --settings`: the choices a patch leaves to its user. Each
// record that holds placeholders is a line with the length of each run, and
// under it the comments that describe the choices: the comment lines right
// before it (no other line, not even a blank one, between) and the comment on
// its own line. Then, for each placeholder name, how many runs of which
// lengths the patch holds and the --set that fills them. The reader hands on
// at most vkp_comment_room characters of a comment, and only the last
// comments_kept lines before a record are kept, so that a patch of megabytes
// of comments takes no more memory than one of a few lines.
#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "messages.h"
#include "patch_file.h"
#include "platform.h"
#include "show.h"

namespace {

// The lines go out once this many characters are waiting.
constexpr std::size_t output_piece = 256 * 1024;

// The comment lines right before a record that are shown, the last ones.
constexpr std::size_t comments_kept = 16;

struct kept_comment {
    std::uint64_t line = 0;
    std::string text;  // as the reader gave it, at most vkp_comment_bytes
    bool cut = false;
};

// How a patch uses one placeholder name.
struct name_use {
    std::uint64_t runs = 0;
    std::size_t shortest = 0;
    std::size_t longest = 0;
};

struct listing {
    patch_diagnostics diagnostics;
    std::string name;
    // The comment lines alone on their lines, of consecutive lines, the last
    // comments_kept of them in a ring from `first`; `block` counts them all.
    kept_comment before[comments_kept];
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint64_t block = 0;
    // The record whose line is not yet written: the comment on its line may
    // still come, as the next thing the reader tells.
    bool pending = false;
    bool own_comment_next = false;
    std::uint64_t end_line = 0;  // the line its data end on
    std::uint64_t line = 0;
    std::string runs_text;
    std::string comments_text;
    bool any = false;  // the patch holds a placeholder
    name_use uses[vkp_placeholder_count];
    std::string out;
};

void pass_on(std::string& out) {
    if (!out.empty() && !write_output(out.data(), out.size())) fail("vkptool: cannot write standard output");
    out.clear();
}

// "    ; 00 - Standard, 01 - Helicopter", escaped as names are, so that a
// comment cannot drive the terminal; " ..." after one that was cut.
std::string comment_line(const std::string& text, bool cut) {
    return "    " + shown_name(text.c_str()) + (cut ? " ..." : "") + "\n";
}

void flush_pending(listing& l) {
    if (!l.pending) return;
    l.pending = false;
    l.out += l.name + ":" + std::to_string(l.line) + ": " + l.runs_text + "\n" + l.comments_text;
    if (l.out.size() >= output_piece) pass_on(l.out);
}

void take_comment(void* context, std::uint64_t line, const char* text, std::size_t length, bool alone, bool cut) {
    auto& l = *static_cast<listing*>(context);
    if (!alone) {
        // The comment on the line of the record just read describes it.
        if (l.own_comment_next && line == l.end_line) l.comments_text += comment_line(std::string(text, length), cut);
        l.own_comment_next = false;
        l.count = 0;
        l.block = 0;
        return;
    }
    l.own_comment_next = false;
    flush_pending(l);
    if (l.count > 0 && l.before[(l.first + l.count - 1) % comments_kept].line + 1 != line) {
        l.count = 0;
        l.block = 0;
    }
    if (l.count == comments_kept) {
        l.first = (l.first + 1) % comments_kept;
        --l.count;
    }
    kept_comment& k = l.before[(l.first + l.count) % comments_kept];
    k.line = line;
    k.text.assign(text, length);
    k.cut = cut;
    ++l.count;
    ++l.block;
}

void take_placeholders(void* context, std::uint64_t line, std::uint64_t end_line, const vkp_placeholder_run* runs,
                       std::size_t count) {
    auto& l = *static_cast<listing*>(context);
    flush_pending(l);
    l.pending = true;
    l.own_comment_next = true;
    l.end_line = end_line;
    l.any = true;
    l.line = line;
    l.runs_text.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const vkp_placeholder_run& run = runs[i];
        if (i > 0) l.runs_text += ", ";
        l.runs_text += std::string(vkp_placeholder_names[run.name]) + ": a run of " + std::to_string(run.count);
        name_use& use = l.uses[run.name];
        if (use.runs == 0 || run.count < use.shortest) use.shortest = run.count;
        if (run.count > use.longest) use.longest = run.count;
        ++use.runs;
    }
    // The comment lines that end right before the record's line are its own.
    l.comments_text.clear();
    const bool adjacent = l.count > 0 && l.before[(l.first + l.count - 1) % comments_kept].line + 1 == line;
    if (adjacent) {
        if (l.block > l.count)
            l.comments_text += "    (" + grouped_count(l.block - l.count) + " comment lines before these)\n";
        for (std::size_t i = 0; i < l.count; ++i) {
            const kept_comment& k = l.before[(l.first + i) % comments_kept];
            l.comments_text += comment_line(k.text, k.cut);
        }
    }
    l.count = 0;
    l.block = 0;
}

// The records are not shown: their bytes are the choices' outcome.
void pass_record(void* context, const vkp_record&) { static_cast<listing*>(context)->own_comment_next = false; }

void pass_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                     const char* message) {
    write_diagnostic(&static_cast<listing*>(context)->diagnostics, severity, line, column, message);
}

// "NAME: NN: 2 runs of 4: --set NN=HHHHHHHH": what fills a name's runs. A
// value of k bytes fills the runs of exactly k; one byte fills every run,
// with that byte in each place, which is what a run of one wants only.
std::string name_summary(const std::string& patch, int name, const name_use& use) {
    const std::string placeholder = vkp_placeholder_names[name];
    std::string text =
        patch + ": " + placeholder + ": " + grouped_count(use.runs) + (use.runs == 1 ? " run of " : " runs of ");
    if (use.shortest == use.longest)
        text += std::to_string(use.shortest);
    else
        text += std::to_string(use.shortest) + " to " + std::to_string(use.longest);
    if (use.shortest == use.longest && use.longest <= vkp_setting_room) {
        std::string digits;
        for (std::size_t i = 0; i < use.longest; ++i) digits += "HH";
        return text + ": --set " + placeholder + "=" + digits + "\n";
    }
    return text + ": no one value fills each run with its own bytes; --set " + placeholder +
           "=HH puts that byte in every place\n";
}

}  // namespace

int show_settings(const image_command& command) {
    guard_output();
    int status = status_fits;
    static vkp_reader reader;
    static listing l;
    placeholder_use use;
    for (int i = 0; i < command.patch_count; ++i) {
        const char* file = command.patches[i];
        l = listing{};
        l.name = patch_display_name(file);
        l.diagnostics.name = l.name.c_str();
        vkp_sink sink{pass_record, pass_diagnostic, &l};
        sink.comment = take_comment;
        sink.placeholders = take_placeholders;
        const bool read = read_patch_file(file, reader, sink, command.settings);
        use.used |= reader.settings_used;
        use.written |= reader.placeholders_written;
        flush_pending(l);
        if (!l.any) l.out += l.name + ": no placeholders\n";
        for (int k = 0; k < vkp_placeholder_count; ++k)
            if (l.uses[k].runs > 0) l.out += name_summary(l.name, k, l.uses[k]);
        // What each patch holds stands on the output before the next one's
        // diagnostics.
        pass_on(l.out);
        if (!read || reader.errors > 0) status = status_trouble;
    }
    tell_unused_settings(command.settings, use);
    return status;
}
