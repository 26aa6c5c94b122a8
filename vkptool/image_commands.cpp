// `vkptool check`, `apply` and `undo`: the patches are read whole (they are
// small beside an image), the image is read only where their records lie, and
// an apply or undo copies the image in large pieces into a file beside the
// output, with the records' bytes written in as they pass, then puts that file
// in the output's place: the output is the old file or the whole new one.
#include "image_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "conflicts.h"
#include "failure.h"
#include "image_file.h"
#include "image_patch.h"
#include "json_lines.h"
#include "messages.h"
#include "pass_texts.h"
#include "patch_header.h"
#include "patch_file.h"
#include "platform.h"

namespace {

std::vector<patch> load_patches(const image_command& c, bool& sound) {
    std::vector<patch> patches(static_cast<std::size_t>(c.patch_count));
    sound = true;
    std::uint32_t settings_used = 0;
    for (int i = 0; i < c.patch_count; ++i) {
        load_patch(c.patches[i], patches[static_cast<std::size_t>(i)], c.settings, settings_used);
        trim_patch(patches[static_cast<std::size_t>(i)]);
        if (!patches[static_cast<std::size_t>(i)].sound) sound = false;
    }
    tell_unused_settings(c.settings, settings_used);
    return patches;
}

const char* state_name(const record_view& view) {
    switch (view.state) {
    case record_state::outside: return "does not fit: it lies outside the image";
    case record_state::applied_and_applicable: return "applied and applicable (its old and new data are the same)";
    case record_state::applied: return "applied";
    case record_state::applicable: return "applicable";
    case record_state::unchecked: return "unchecked: no old data";
    default: return nullptr;
    }
}

// "N records" or "1 record".
std::string records_text(std::size_t count, const char* after = "") {
    return std::to_string(count) + (count == 1 ? " record" : " records") + after;
}

// The line of one patch that `check` writes: `applied` when apply of the
// patch alone would change no byte, `applicable` or `partly applied` when it
// would change some and succeed, `does not fit` when it would fail.
std::string verdict_line(const image_access& image, const patch& p, const patch_verdict& v) {
    if (v.differ > 0) {
        if (v.outside == v.records) return p.name + ": does not fit: " + outside_text(image, p);
        // Most likely a patch for another firmware; one record says more by
        // its bytes.
        if (v.with_old >= 2 && v.with_old_differ == v.with_old)
            return p.name + ": does not fit: none of its " + std::to_string(v.with_old) + " records match this image";
        const patch_record& first = p.records[v.first_differing];
        return p.name + ": does not fit: " + std::to_string(v.differ) + " of " + records_text(v.records) +
               (v.differ == 1 ? " differs" : " differ") + "; the first at " + address_text(first.address) + ": " +
               why_record_differs(v.first_differing_view, expected_data(first));
    }
    if (!v.changes) return p.name + ": applied";
    if (v.only_applied == 0) {
        if (v.unchecked == 0) return p.name + ": applicable";
        return p.name + ": applicable, " + records_text(v.unchecked, " without old data");
    }
    return p.name + ": partly applied: " + std::to_string(v.applied) + " of " + records_text(v.records);
}

// "NAME:LINE: AAAAAAAA: ": where a record stands, for messages.
std::string record_place_text(const patch& p, const patch_record& r) {
    char place[32];
    if (r.line == unknown_line)
        std::snprintf(place, sizeof place, ": %08X: ", static_cast<unsigned>(r.address));
    else
        std::snprintf(place, sizeof place, ":%u: %08X: ", static_cast<unsigned>(r.line), static_cast<unsigned>(r.address));
    return p.name + place;
}

// "A.vkp:12": the record of an earlier patch that last wrote any of the
// bytes `r` of patch `pi` expects, or empty when none did.
std::string writer_text(const std::vector<patch>& patches, std::size_t pi, const patch_record& r) {
    std::size_t wp = 0, wr = 0;
    if (!last_writer(patches, pi, r, wp, wr)) return {};
    const patch_record& w = patches[wp].records[wr];
    return w.line == unknown_line ? patches[wp].name : patches[wp].name + ":" + std::to_string(w.line);
}

// What stops an apply or an undo, in the patches' order: the first ten
// records that do not fit (a patch whose every record lies outside the image
// as one line), then how many more.
void tell_misfits(const image_access& image, const std::vector<patch>& patches, const patch_plan& plan,
                  bool undoing) {
    std::size_t listed = 0, told = 0;
    std::size_t next = 0;  // of plan.misfits
    for (std::size_t pi = 0; pi < patches.size() && listed < misfits_kept; ++pi) {
        const patch& p = patches[pi];
        if (plan.notes[pi].every_record_outside) {
            tell(p.name + ": does not fit: " + outside_text(image, p));
            ++listed;
            told += p.records.size();
            continue;
        }
        for (; next < plan.misfits.size() && plan.misfits[next].patch_index == pi && listed < misfits_kept; ++next) {
            const patch_record& r = p.records[plan.misfits[next].note.record_index];
            tell(record_place_text(p, r) + misfit_text(r, plan.misfits[next].note, undoing,
                                                       undoing ? std::string() : writer_text(patches, pi, r)));
            ++listed;
            ++told;
        }
    }
    if (plan.misfit_count > told) {
        const std::size_t more = plan.misfit_count - told;
        tell("and " + std::to_string(more) + (more == 1 ? " more record that does not fit" : " more records that do not fit"));
    }
    tell("nothing was written");
}

// The warnings of apply and undo, patch by patch: each kind's first record in
// full, and at the patch's end how many more of each kind there are.
void tell_warnings(const std::vector<patch>& patches, const patch_plan& plan) {
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch& p = patches[pi];
        if (p.records.empty()) {
            tell("warning: " + p.name + ": has no records: passed over");
            continue;
        }
        const patch_notes& n = plan.notes[pi];
        int kinds[warning_kinds];
        int count = 0;
        for (int k = 0; k < warning_kinds; ++k)
            if (n.count[k] > 0) kinds[count++] = k;
        std::sort(kinds, kinds + count,
                  [&](int a, int b) { return n.first[a].record_index < n.first[b].record_index; });
        for (int i = 0; i < count; ++i) {
            const record_note& note = n.first[kinds[i]];
            const patch_record& r = p.records[note.record_index];
            tell("warning: " + record_place_text(p, r) + warning_text(static_cast<warning_kind>(kinds[i]), r, note));
        }
        for (int i = 0; i < count; ++i) {
            if (n.count[kinds[i]] < 2) continue;
            tell("warning: " + p.name + ": " + std::to_string(n.count[kinds[i]] - 1) + " more like the one of line " +
                 std::to_string(p.records[n.first[kinds[i]].record_index].line));
        }
    }
}

// apply and undo: the plan, and the image written only when every record fits.
int carry_out(const image_command& c, patch_plan (*plan_for)(const image_access&, const std::vector<patch>&, bool)) {
    run_outputs outputs;
    if (!begin_outputs(c.output, c.backup, c.image, c.patches, c.patch_count, outputs)) return status_trouble;
    bool sound = false;
    std::vector<patch> patches = load_patches(c, sound);
    if (!sound) {
        tell("a patch has errors: nothing was written");
        return status_trouble;
    }
    open_image image;
    if (!open_image_file(c.image, c.base, image)) return status_trouble;
    const patch_plan plan = plan_for(image.access, patches, c.force);
    int status = status_fits;
    if (plan.read_failed) {
        tell_unreadable_image(image);
        status = status_trouble;
    } else if (plan.misfit_count > 0) {
        tell_misfits(image.access, patches, plan, plan_for == plan_undo);
        status = status_misfit;
    } else {
        tell_warnings(patches, plan);
        if (!write_image(outputs, image, plan.writes, plan_for == plan_apply ? "apply" : "undo", patches))
            status = status_trouble;
    }
    if (image.fd >= 0) close_input(image.fd);
    return status;
}

// The end of a run that an allocation failed in: the failure path, which lets
// the exit handlers remove what the run left. It is called once: an
// allocation that fails on the way out is not caught again.
void stop_for_memory() {
    std::set_new_handler(nullptr);
    fail("vkptool: out of memory");
}

// One patch as check judged it: its verdict and its line.
struct checked {
    check_verdict verdict;
    std::string line;
};

checked check_one(const image_access& image, const patch& p, const patch_verdict& v) {
    if (!p.read) return {verdict_errors, p.name + ": cannot be read"};
    if (!p.sound) return {verdict_errors, p.name + ": has errors, which are shown above"};
    // Nothing to judge: neither applied nor applicable.
    if (p.records.empty()) return {verdict_empty, p.name + ": has no records"};
    const check_verdict verdict = v.differ > 0        ? verdict_unfit
                                  : !v.changes         ? verdict_applied
                                  : v.only_applied == 0 ? verdict_applicable
                                                        : verdict_partly;
    return {verdict, verdict_line(image, p, v)};
}

bool shown(const image_command& c, check_verdict verdict) { return c.only == 0 || (c.only >> verdict & 1u) != 0; }

// check -v: each record's state.
void add_record_lines(std::string& out, const patch& p, const patch_verdict& verdict) {
    for (std::size_t r = 0; r < p.records.size(); ++r) {
        const patch_record& record = p.records[r];
        const record_view& view = verdict.views[r];
        const char* state = state_name(view);
        out += "  " + address_text(record.address) + ": " +
               (state ? std::string(state) : "differs: " + why_record_differs(view, expected_data(record))) + "\n";
    }
}

std::string long_address_text(std::uint64_t address) {
    char text[20];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(address));
    return text;
}

// check -v under a conflict: what each patch leaves or needs over the
// range's first bytes, needed ones in brackets where it does both.
std::string side_text(const patch& p, const conflict_side& side, std::uint64_t length) {
    const std::uint16_t all = static_cast<std::uint16_t>((1u << side.count) - 1);
    const char* verb = side.needed == 0 ? " leaves " : side.needed == all ? " needs " : " leaves and [needs] ";
    std::string text = "  " + p.name + verb;
    char digits[8];
    for (unsigned i = 0; i < side.count; ++i) {
        const bool bracket = side.needed != 0 && side.needed != all && (side.needed >> i & 1u) != 0;
        std::snprintf(digits, sizeof digits, bracket ? "%s[%02X]" : "%s%02X", i ? " " : "", side.bytes[i]);
        text += digits;
    }
    if (length > side.count) text += " ...";
    return text + "\n";
}

// check's standard output, passed on a piece at a time, so that the lines of
// thousands of patches and conflicts are never held whole.
struct check_writer {
    std::string text;
    bool failed = false;
};

void pass_on(check_writer& w, bool last = false) {
    constexpr std::size_t piece = 1024 * 1024;
    if (!last && w.text.size() < piece) return;
    if (!w.failed && !write_output(w.text.data(), w.text.size())) w.failed = true;
    w.text.clear();
}

bool range_shown(const image_command& c, const conflict_range& range, const std::vector<checked>& judged) {
    for (const conflict_side& side : range.sides)
        if (shown(c, judged[side.patch_index].verdict)) return true;
    return false;
}

void add_conflict_lines(check_writer& w, const image_command& c, const std::vector<patch>& patches,
                        const patch_conflicts& conflicts, const std::vector<checked>& judged) {
    std::string& out = w.text;
    for (const conflict_range& range : conflicts.ranges) {
        if (!range_shown(c, range, judged)) continue;
        pass_on(w);
        // Appended piece by piece: a string made for each name was a copy
        // and an allocation for each of 150,000 sides in a check of 10,000
        // patches.
        out += "conflict: ";
        out += long_address_text(range.first);
        out += " to ";
        out += long_address_text(range.last);
        out += ":";
        for (std::size_t i = 0; i < range.sides.size(); ++i) {
            out += i ? ", " : " ";
            out += patches[range.sides[i].patch_index].name;
        }
        out += "\n";
        if (!c.verbose) continue;
        for (const conflict_side& side : range.sides)
            out += side_text(patches[side.patch_index], side, range.last - range.first + 1);
    }
}

void add_json_count(std::string& out, const char* key, std::size_t count) {
    out += std::string(",\"") + key + "\":" + std::to_string(count);
}

// check --json: the object of one patch.
void add_json_patch(std::string& out, const std::string& name, const patch& p, const patch_verdict& v,
                    const checked& judged, const patch_header& header) {
    out += "{\"name\":";
    add_json_string(out, name);
    out += std::string(",\"verdict\":\"") + verdict_keyword(judged.verdict) + "\"";
    if (judged.verdict != verdict_errors) {
        add_json_count(out, "records", p.records.size());
        add_json_count(out, "applied", v.applied);
        add_json_count(out, "applicable", v.pending - v.unchecked);
        add_json_count(out, "unchecked", v.unchecked);
        add_json_count(out, "differ", v.differ - v.outside);
        add_json_count(out, "outside", v.outside);
    }
    if (judged.verdict == verdict_unfit) {
        const patch_record& r = p.records[v.first_differing];
        out += ",\"first_misfit\":{\"address\":\"" + address_text(r.address) + "\"";
        if (r.line != unknown_line) add_json_count(out, "line", r.line);
        if (v.first_differing_view.state == record_state::outside) {
            out += ",\"outside\":true}";
        } else {
            const byte_span expected = expected_data(r);
            out += ",\"holds\":\"" + hex_text(v.first_differing_view.held.bytes, expected.size()) + "\",\"expects\":\"" +
                   hex_text(expected.data(), expected.size()) + "\"}";
        }
    }
    out += ",\"header\":";
    add_json_string(out, header.text);
    if (!header.author.empty()) {
        out += ",\"author\":";
        add_json_string(out, header.author);
    }
    out += "}\n";
}

void add_json_conflicts(check_writer& w, const image_command& c, const std::vector<std::string>& names,
                        const patch_conflicts& conflicts, const std::vector<checked>& judged) {
    std::string& out = w.text;
    for (const conflict_pair& pair : conflicts.pairs) {
        if (!shown(c, judged[pair.first_patch].verdict) && !shown(c, judged[pair.second_patch].verdict)) continue;
        pass_on(w);
        out += "{\"conflict\":[";
        add_json_string(out, names[pair.first_patch]);
        out += ",";
        add_json_string(out, names[pair.second_patch]);
        out += "],\"ranges\":[";
        for (std::size_t i = 0; i < pair.ranges.size(); ++i)
            out += std::string(i ? "," : "") + "[\"" + long_address_text(pair.ranges[i].first) + "\",\"" +
                   long_address_text(pair.ranges[i].last) + "\"]";
        out += "]}\n";
    }
}

// The first bytes of a patch file, read again for its header; a file that
// is not regular (a FIFO, standard input) has given its bytes already and
// has none.
patch_header header_of_file(const char* name) {
    constexpr std::size_t header_room = 4096;
    static unsigned char bytes[header_room + 1];
    image_stamp stamp{};
    const char* kind = nullptr;
    if (std::strcmp(name, "-") == 0) return {};
    const int fd = open_image_descriptor(name, stamp, kind);
    if (fd < 0) return {};
    std::size_t count = 0;
    while (count < sizeof bytes) {
        const long got = read_some(fd, bytes + count, sizeof bytes - count);
        if (got <= 0) break;
        count += static_cast<std::size_t>(got);
    }
    close_input(fd);
    const bool whole = count <= header_room;
    return header_of(bytes, std::min(count, header_room), whole);
}

// "2000 patches: 12 applied, 40 applicable, 3 partly applied, 1925 do not
// fit, 20 with errors or unreadable, 0 without records; 5 conflicts".
std::string summary_text(const std::vector<checked>& judged, std::size_t conflicts) {
    std::size_t counts[verdict_count] = {};
    for (const checked& j : judged) ++counts[j.verdict];
    return std::to_string(judged.size()) + " patches: " + std::to_string(counts[verdict_applied]) + " applied, " +
           std::to_string(counts[verdict_applicable]) + " applicable, " + std::to_string(counts[verdict_partly]) +
           " partly applied, " + std::to_string(counts[verdict_unfit]) + " do not fit, " +
           std::to_string(counts[verdict_errors]) + " with errors or unreadable, " +
           std::to_string(counts[verdict_empty]) + " without records; " + std::to_string(conflicts) +
           (conflicts == 1 ? " conflict" : " conflicts");
}

// What check writes on standard output: a line a patch (with -v one a
// record) then a line a conflict, or with --json an object each; only the
// patches --only shows, and the conflicts one of them takes part in. False
// when a write failed.
bool write_check_output(const image_command& c, const std::vector<patch>& patches,
                        const std::vector<patch_verdict>& verdicts, const std::vector<checked>& judged,
                        const patch_conflicts& conflicts) {
    check_writer w;
    std::string& out = w.text;
    std::vector<std::string> names;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        pass_on(w);
        if (c.json) {
            const char* name = c.patches[pi];
            names.push_back(std::strcmp(name, "-") == 0 ? "<stdin>" : utf8_or_escaped(name));
        }
        if (!shown(c, judged[pi].verdict)) continue;
        if (c.json) {
            add_json_patch(out, names.back(), patches[pi], verdicts[pi], judged[pi], header_of_file(c.patches[pi]));
            continue;
        }
        out += judged[pi].line + "\n";
        const check_verdict v = judged[pi].verdict;
        if (c.verbose && v != verdict_errors && v != verdict_empty) add_record_lines(out, patches[pi], verdicts[pi]);
    }
    if (c.json)
        add_json_conflicts(w, c, names, conflicts, judged);
    else
        add_conflict_lines(w, c, patches, conflicts, judged);
    pass_on(w, true);
    return !w.failed;
}

}  // namespace

const char* verdict_keyword(check_verdict verdict) {
    static const char* const keywords[verdict_count] = {"applied", "applicable", "partly", "unfit", "errors", "empty"};
    return keywords[verdict];
}

int check_patches(const image_command& c) {
    open_image image;
    if (!open_image_file(c.image, c.base, image)) return status_trouble;
    bool sound = false;
    const std::vector<patch> patches = load_patches(c, sound);
    std::vector<patch_verdict> verdicts;
    const bool judged_all = judge_patches(image.access, patches, c.verbose, verdicts);
    if (!judged_all) {
        tell_unreadable_image(image);
        close_input(image.fd);
        return status_trouble;
    }
    std::vector<checked> judged;
    int status = status_fits;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        judged.push_back(check_one(image.access, patches[pi], verdicts[pi]));
        const check_verdict v = judged.back().verdict;
        if (v == verdict_errors) status = status_trouble;
        if ((v == verdict_unfit || v == verdict_empty) && status == status_fits) status = status_misfit;
    }
    const patch_conflicts conflicts = find_conflicts(patches, c.json);
    if (!conflicts.ranges.empty() && status == status_fits) status = status_misfit;
    // The image is read whole by now: whether it changed meanwhile is known
    // before a line is written.
    if (!end_reading_image(image)) return status_trouble;
    if (!write_check_output(c, patches, verdicts, judged, conflicts)) {
        tell("cannot write standard output");
        return status_trouble;
    }
    if (patches.size() > 1) std::fprintf(stderr, "%s\n", summary_text(judged, conflicts.ranges.size()).c_str());
    return status;
}

void stop_when_memory_runs_out() { std::set_new_handler(stop_for_memory); }

int apply_patches(const image_command& c) { return carry_out(c, plan_apply); }

int undo_patches(const image_command& c) { return carry_out(c, plan_undo); }
