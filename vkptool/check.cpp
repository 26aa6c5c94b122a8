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

// "2000 patches: 12 applied, 40 applicable, 3 partly applied, 1925 do not
// fit, 20 with errors or unreadable, 0 without records; 5 conflicts".
std::string summary_text(const std::vector<check_verdict>& judged, std::size_t conflicts) {
    std::size_t counts[verdict_count] = {};
    for (const check_verdict v : judged) ++counts[v];
    return std::to_string(judged.size()) + " patches: " + std::to_string(counts[verdict_applied]) + " applied, " +
           std::to_string(counts[verdict_applicable]) + " applicable, " + std::to_string(counts[verdict_partly]) +
           " partly applied, " + std::to_string(counts[verdict_unfit]) + " do not fit, " +
           std::to_string(counts[verdict_errors]) + " with errors or unreadable, " +
           std::to_string(counts[verdict_empty]) + " without records; " + std::to_string(conflicts) +
           (conflicts == 1 ? " conflict" : " conflicts");
}

// Where the conflicts go as they are found: the form's writer.
struct conflict_writer {
    const check_form& form;
    check_output& out;
    const check_findings& found;
};

void write_conflict(void* context, const conflict_range& range) {
    auto& w = *static_cast<conflict_writer*>(context);
    if (!range_shown(w.found, range)) return;
    pass_on(w.out);
    w.form.add_conflict(w.out, w.found, range);
}

// What check writes on standard output in the form given: the patches that
// --only shows, then the conflicts one of them takes part in, written as the
// search finds them. False when a write failed; `conflicts` is the count of
// ranges, whatever --only shows.
bool write_check_output(const check_form& form, const check_findings& found, const conflict_search& search,
                        std::size_t& conflicts) {
    check_output out;
    for (std::size_t pi = 0; pi < found.patches.size(); ++pi) {
        pass_on(out);
        if (shown(found.command, found.judged[pi])) form.add_patch(out, found, pi);
    }
    conflict_writer writer{form, out, found};
    conflicts = find_conflicts(search, {write_conflict, &writer});
    pass_on(out, true);
    return !out.failed;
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
    std::vector<patch_header> headers;
    const std::vector<patch> patches = load_patches(c, sound, form.takes_headers ? &headers : nullptr);
    std::vector<patch_verdict> verdicts;
    conflict_search search;
    if (!judge_patches(image.access, patches, c.verbose, verdicts) || !prepare_conflicts(image.access, patches, search)) {
        tell_unreadable_image(image);
        close_input(image.fd);
        return status_trouble;
    }
    std::vector<check_verdict> judged;
    judged.reserve(patches.size());
    for (std::size_t pi = 0; pi < patches.size(); ++pi) judged.push_back(verdict_of(patches[pi], verdicts[pi]));
    // The image is read whole by now, the bytes where patches meet kept for
    // the conflicts: whether it changed meanwhile is known before a line is
    // written.
    if (!end_reading_image(image)) return status_trouble;
    std::size_t conflicts = 0;
    if (!write_check_output(form, {c, image.access, patches, verdicts, judged, headers}, search, conflicts)) {
        tell("cannot write standard output");
        return status_trouble;
    }
    std::vector<bool> within_fit(patches.size());
    for (std::size_t pi = 0; pi < patches.size(); ++pi) within_fit[pi] = verdicts[pi].differ == verdicts[pi].outside;
    if (const std::string past = past_end_text(image.access, patches, within_fit); !past.empty()) tell(past);
    if (patches.size() > 1) std::fprintf(stderr, "%s\n", summary_text(judged, conflicts).c_str());
    return status_of(judged, conflicts);
}
