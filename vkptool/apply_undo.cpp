// `vkptool apply` and `undo`: the patches are read whole (they are small
// beside an image), the image is read only where their records lie, and the
// image is copied in large pieces into a file beside the output, with the
// records' bytes written in as they pass, then that file is put in the
// output's place: the output is the old file or the whole new one.
#include "apply_undo.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "failure.h"
#include "image_file.h"
#include "image_patch.h"
#include "messages.h"
#include "pass_texts.h"
#include "patch_file.h"
#include "platform.h"
#include "text.h"

namespace {

// "NAME:LINE: AAAAAAAA: ": where a record stands, for messages.
std::string record_place_text(const patch& p, const patch_record& r) {
    std::string text = p.name;
    if (r.line != unknown_line) text.append(":").append(std::to_string(r.line));
    char address[8];
    put_hex_address(r.address, address);
    return text.append(": ").append(address, sizeof address).append(": ");
}

// "A.vkp:12": the record of an earlier patch that last wrote any of the
// bytes `r` of patch `pi` expects, or empty when none did.
std::string writer_text(const std::vector<patch>& patches, std::size_t pi, const patch_record& r) {
    std::size_t wp = 0, wr = 0;
    if (!last_writer(patches, pi, r, wp, wr)) return {};
    const patch_record& w = patches[wp].records[wr];
    return w.line == unknown_line ? patches[wp].name : patches[wp].name + ":" + std::to_string(w.line);
}

// Of each patch, whether its records within the image fit it as the plan
// found them: only those outside stop it (or undo --force leaves).
std::vector<bool> within_fit(const std::vector<patch>& patches, const patch_plan& plan) {
    std::vector<bool> fit(patches.size());
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch_notes& n = plan.notes[pi];
        fit[pi] = n.misfits == n.misfits_outside && warning_count(plan, pi, warning_kind::forced) == 0 &&
                  warning_count(plan, pi, warning_kind::left) == 0;
    }
    return fit;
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
    if (const std::string past = past_end_text(image, patches, within_fit(patches, plan)); !past.empty())
        tell(past);
    tell("nothing was written");
}

// What stops --force without --force-unfit: the patches none of whose
// records fit (the first ten, then how many more), each with the firmware
// its header names. False when there is none.
bool tell_fits_nowhere(const std::vector<patch>& patches, const patch_plan& plan) {
    std::size_t count = 0;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        if (!plan.notes[pi].fits_nowhere) continue;
        if (count++ >= misfits_kept) continue;
        const patch_firmware named = firmware_of(firmware_code{patches[pi].firmware});
        const char* firmware = named.name;
        tell(patches[pi].name + ": none of its " + std::to_string(records_with_old(patches[pi], plan.undo)) +
             " records fit this image" +
             (*firmware != '\0' ? std::string(": it was written for ") + firmware
                                 : std::string(", most likely a patch for another firmware")) +
             ": port it to this firmware with vkptool port");
    }
    if (count == 0) return false;
    if (count > misfits_kept) {
        const std::size_t more = count - misfits_kept;
        tell("and " + std::to_string(more) + (more == 1 ? " more patch like it" : " more patches like them"));
    }
    tell(plan.undo ? "nothing was written: --force-unfit leaves such a patch as it is all the same"
                   : "nothing was written: --force-unfit writes such a patch all the same");
    return true;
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
        int kinds[warning_kinds];
        int count = 0;
        for (int k = 0; k < warning_kinds; ++k)
            if (warning_count(plan, pi, static_cast<warning_kind>(k)) > 0) kinds[count++] = k;
        // In the order of their first records: a handful of kinds, sorted in
        // place (GCC 12 warns of std::sort's reach past so small an array).
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && first_note(plan, pi, static_cast<warning_kind>(kinds[j - 1])).record_index >
                                         first_note(plan, pi, static_cast<warning_kind>(kinds[j])).record_index;
                 --j)
                std::swap(kinds[j - 1], kinds[j]);
        for (int i = 0; i < count; ++i) {
            const record_note& note = first_note(plan, pi, static_cast<warning_kind>(kinds[i]));
            const patch_record& r = p.records[note.record_index];
            tell("warning: " + record_place_text(p, r) + warning_text(static_cast<warning_kind>(kinds[i]), r, note));
        }
        for (int i = 0; i < count; ++i) {
            const auto kind = static_cast<warning_kind>(kinds[i]);
            const std::uint32_t more = warning_count(plan, pi, kind) - 1;
            if (more == 0) continue;
            tell("warning: " + p.name + ": " + std::to_string(more) + " more like the one of line " +
                 std::to_string(p.records[first_note(plan, pi, kind).record_index].line));
        }
    }
}

// The line that ends a run that wrote its output: "3 patches applied to
// IMAGE, 1,234 bytes changed: written to OUTPUT; backup in FILE". The
// patches counted are those with records: one without is passed over.
void tell_written(const image_command& c, const std::vector<patch>& patches, bool undoing, std::uint64_t changed) {
    std::uint64_t count = 0;
    for (const patch& p : patches) count += !p.records.empty();
    std::string line = grouped_count(count) + (count == 1 ? " patch " : " patches ") +
                       (undoing ? "taken out of " : "applied to ") + shown_name(c.image) + ", " +
                       grouped_count(changed) + (changed == 1 ? " byte" : " bytes") + " changed: written to ";
    line += std::string(c.output) == "-" ? std::string("standard output") : shown_name(c.output);
    if (c.backup != nullptr) line += std::string("; backup in ") + shown_name(c.backup);
    tell(line);
}

// apply and undo: the plan, and the image written only when every record fits.
int carry_out(const image_command& c, patch_plan (*plan_for)(const image_access&, const std::vector<patch>&, bool)) {
    run_outputs outputs;
    if (!begin_outputs(c.output, c.backup, c.image, c.patches, c.patch_count, outputs)) return status_trouble;
    bool sound = false;
    patch_extras extras;
    std::vector<patch> patches = load_patches(c, sound, extras);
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
    } else if (!c.force_unfit && tell_fits_nowhere(patches, plan)) {
        status = status_misfit;
    } else {
        tell_warnings(patches, plan);
        // undo --force leaves what lies outside the image, which may be cut short.
        if (plan.undo) {
            const std::string past = past_end_text(image.access, patches, within_fit(patches, plan));
            if (!past.empty()) tell("warning: " + past);
        }
        const bool undoing = plan_for == plan_undo;
        const image_run run{undoing ? "undo" : "apply", &patches, &c.settings, !c.quiet};
        std::uint64_t changed = 0;
        if (!write_image(outputs, image, plan.writes, run, changed))
            status = status_trouble;
        else if (!c.quiet)
            tell_written(c, patches, undoing, changed);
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

}  // namespace

void stop_when_memory_runs_out() { std::set_new_handler(stop_for_memory); }

int apply_patches(const image_command& c) { return carry_out(c, plan_apply); }

int undo_patches(const image_command& c) { return carry_out(c, plan_undo); }
