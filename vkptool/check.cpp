// `vkptool check`: the patches are read whole, the image only where their
// records lie; each patch is judged alone, and the findings go to the form of
// output asked for, then the conflicts between the patches as they are found.
#include "check.h"

#include <cstdio>
#include <string>
#include <vector>

#include "check_report.h"
#include "conflicts.h"
#include "failure.h"
#include "image_file.h"
#include "messages.h"
#include "pass_texts.h"
#include "patch_file.h"
#include "platform.h"

namespace {

check_verdict verdict_of(const patch& p, const patch_verdict& v) {
    if (!p.read || !p.sound) return verdict_errors;
    // Nothing to judge: neither applied nor applicable.
    if (p.records.empty()) return verdict_empty;
    return v.differ > 0 ? verdict_unfit : !v.changes ? verdict_applied : v.only_applied == 0 ? verdict_applicable
                                                                                             : verdict_partly;
}

// The conflicts check found, and of them those it wrote: each is a range of
// addresses, a line of the text and an object of the JSON.
struct conflict_count {
    std::size_t found = 0;
    std::size_t shown = 0;
};

// "2000 patches: 12 applied, 40 applicable, 3 partly applied, 1925 do not
// fit, 20 with errors or unreadable, 0 without records; 5 conflicting
// ranges", and ", 2 of them shown" when --only leaves some out.
std::string summary_text(const std::vector<check_verdict>& judged, const conflict_count& conflicts) {
    std::size_t counts[verdict_count] = {};
    for (const check_verdict v : judged) ++counts[v];
    const std::size_t unfit = counts[verdict_unfit];
    std::string text = std::to_string(judged.size()) + " patches: " + std::to_string(counts[verdict_applied]) +
                       " applied, " + std::to_string(counts[verdict_applicable]) + " applicable, " +
                       std::to_string(counts[verdict_partly]) + " partly applied, " + std::to_string(unfit) +
                       (unfit == 1 ? " does not fit, " : " do not fit, ") + std::to_string(counts[verdict_errors]) +
                       " with errors or unreadable, " + std::to_string(counts[verdict_empty]) + " without records; " +
                       std::to_string(conflicts.found) +
                       (conflicts.found == 1 ? " conflicting range" : " conflicting ranges");
    if (conflicts.shown < conflicts.found) text += ", " + std::to_string(conflicts.shown) + " of them shown";
    return text;
}

// Where the conflicts go as they are found: the form's writer.
struct conflict_writer {
    const check_form& form;
    check_output& out;
    const check_findings& found;
    std::size_t shown;
};

void write_conflict(void* context, const conflict_range& range) {
    auto& w = *static_cast<conflict_writer*>(context);
    if (!range_shown(w.found, range)) return;
    ++w.shown;
    pass_on(w.out);
    w.form.add_conflict(w.out, w.found, range);
}

// What check writes on standard output in the form given: the patches that
// --only shows, then the conflicts one of them takes part in, written as the
// search finds them. False when a write failed.
bool write_check_output(const check_form& form, const check_findings& found, const conflict_search& search,
                        conflict_count& conflicts) {
    check_output out;
    for (std::size_t pi = 0; pi < found.patches.size(); ++pi) {
        pass_on(out);
        if (shown(found.command, found.judged[pi])) form.add_patch(out, found, pi);
    }
    conflict_writer writer{form, out, found, 0};
    conflicts.found = find_conflicts(search, {write_conflict, &writer});
    conflicts.shown = writer.shown;
    pass_on(out, true);
    return !out.failed;
}

// Whether a patch of this verdict can be in the image, and so takes part in
// the conflicts that check reports without --all-conflicts.
bool can_be_in_image(check_verdict verdict) {
    return verdict == verdict_applied || verdict == verdict_applicable || verdict == verdict_partly;
}

// Whether --only shows patch `pi`, for its held diagnostics.
bool patch_shown(const void* context, std::size_t pi) {
    const auto& found = *static_cast<const check_findings*>(context);
    return shown(found.command, found.judged[pi]);
}

// The status the verdicts and the conflicts give.
int status_of(const std::vector<check_verdict>& judged, std::size_t conflicts) {
    int status = status_fits;
    for (const check_verdict v : judged) {
        if (v == verdict_errors) status = status_trouble;
        if ((v == verdict_unfit || v == verdict_empty) && status == status_fits) status = status_misfit;
    }
    if (conflicts > 0 && status == status_fits) status = status_misfit;
    return status;
}

}  // namespace

const char* verdict_keyword(check_verdict verdict) {
    static const char* const keywords[verdict_count] = {"applied", "applicable", "partly", "unfit", "errors", "empty"};
    return keywords[verdict];
}

int check_patches(const image_command& c) {
    const check_form& form = c.json ? json_lines_form : text_form;
    open_image image;
    if (!open_image_file(c.image, c.base, image)) return status_trouble;
    bool sound = false;
    patch_extras extras;
    extras.keep_headers = form.takes_headers;
    extras.shown_only = c.only;
    const std::vector<patch> patches = load_patches(c, sound, extras);
    std::vector<patch_verdict> verdicts;
    const bool judged_all = judge_patches(image.access, patches, c.verbose, verdicts);
    std::vector<check_verdict> judged;
    judged.reserve(patches.size());
    std::vector<unsigned char> taking_part;
    if (judged_all) {
        for (std::size_t pi = 0; pi < patches.size(); ++pi) judged.push_back(verdict_of(patches[pi], verdicts[pi]));
        if (!c.all_conflicts)
            for (const check_verdict v : judged) taking_part.push_back(can_be_in_image(v) ? 1 : 0);
    }
    conflict_search search;
    if (!judged_all || !prepare_conflicts(image.access, patches, search, c.all_conflicts ? nullptr : &taking_part)) {
        tell_unreadable_image(image);
        close_input(image.fd);
        return status_trouble;
    }
    // The image is read whole by now, the bytes where patches meet kept for
    // the conflicts: whether it changed meanwhile is known before a line is
    // written.
    if (!end_reading_image(image)) return status_trouble;
    const check_findings found{c, image.access, patches, verdicts, judged, extras.headers};
    write_held_diagnostics(extras, patch_shown, &found);
    conflict_count conflicts;
    if (!write_check_output(form, found, search, conflicts)) {
        tell("cannot write standard output");
        return status_trouble;
    }
    std::vector<bool> within_fit(patches.size());
    for (std::size_t pi = 0; pi < patches.size(); ++pi) within_fit[pi] = verdicts[pi].differ == verdicts[pi].outside;
    if (const std::string past = past_end_text(image.access, patches, within_fit); !past.empty()) tell(past);
    tell_hidden_diagnostics(extras);
    if (patches.size() > 1) std::fprintf(stderr, "%s\n", summary_text(judged, conflicts).c_str());
    return status_of(judged, conflicts.found);
}
