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
#include <string>
#include <vector>

#include "image_file.h"
#include "image_patch.h"
#include "messages.h"
#include "patch_file.h"
#include "platform.h"

namespace {

// Every record of many patches judged in one pass over the image: the records'
// places sorted, each read of the image reaching from a record as far as the
// records within the next 128 KiB go (a read that stays in the processor's
// cache), and each record judged where it lies in the read and counted into
// its patch's verdict. A check of thousands of patches then makes a few large
// reads rather than one per record (75,000 reads of the image were 86% of the
// system time of 2,000 patches), reads only where records lie, and keeps no
// image bytes but for one read.
struct record_place {
    std::uint64_t offset;
    std::uint64_t end;
    std::uint32_t patch_index;
    std::uint32_t record_index;
};

// Sorts the places by offset, which is below 2^32 (the image's address and
// the records' are 32-bit): three passes of 11 bits, where a comparison sort
// took 6% of a check of 2,000 patches.
void sort_by_offset(std::vector<record_place>& places) {
    std::vector<record_place> other(places.size());
    for (unsigned shift = 0; shift < 33; shift += 11) {
        std::size_t counts[2049] = {};
        for (const record_place& p : places) ++counts[((p.offset >> shift) & 2047) + 1];
        for (std::size_t d = 1; d < 2049; ++d) counts[d] += counts[d - 1];
        for (const record_place& p : places) other[counts[(p.offset >> shift) & 2047]++] = p;
        places.swap(other);
    }
}

// Each sound patch's verdict, by the patches' order, and with `views` (for
// -v) each record's view; false when a read of the image failed.
bool judge_records(const open_image& image, const std::vector<patch>& patches, std::vector<patch_verdict>& verdicts,
                   std::vector<std::vector<record_view>>* views) {
    verdicts.assign(patches.size(), patch_verdict{});
    if (views) views->assign(patches.size(), {});
    std::vector<record_place> places;
    record_view view;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch& p = patches[pi];
        if (!p.sound) continue;
        if (views) (*views)[pi].resize(p.records.size());
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) {
            const patch_record& record = p.records[ri];
            const std::uint64_t length = std::max(record.has_old ? record.old_data.size() : 0, record.new_data.size());
            const std::uint64_t offset = std::uint64_t{record.address} - image.access.base;
            if (record.address >= image.access.base && offset + length <= image.access.size) {
                places.push_back({offset, offset + length, static_cast<std::uint32_t>(pi),
                                  static_cast<std::uint32_t>(ri)});
                continue;
            }
            // Outside the image: it differs.
            view.inside = false;
            tally_record(verdicts[pi], ri, view);
            if (views) (*views)[pi][ri] = view;
        }
    }
    sort_by_offset(places);
    constexpr std::uint64_t reach = 128 * 1024;
    static unsigned char window[reach];
    std::vector<unsigned char> own;  // a record longer than a read
    for (std::size_t i = 0; i < places.size();) {
        const std::uint64_t start = places[i].offset;
        std::uint64_t end = places[i].end;
        std::size_t j = i + 1;
        for (; j < places.size() && places[j].end <= start + reach; ++j) end = std::max(end, places[j].end);
        unsigned char* bytes = window;
        if (end - start > reach) {
            own.resize(static_cast<std::size_t>(end - start));
            bytes = own.data();
        }
        if (!read_at(image.fd, start, bytes, static_cast<std::size_t>(end - start))) return false;
        for (std::size_t k = i; k < j; ++k) {
            const record_place& place = places[k];
            judge_record(patches[place.patch_index].records[place.record_index], bytes + (place.offset - start), view);
            tally_record(verdicts[place.patch_index], place.record_index, view);
            if (views) (*views)[place.patch_index][place.record_index] = view;
        }
        i = j;
    }
    return true;
}

std::vector<patch> load_patches(const image_command& c, bool& sound) {
    std::vector<patch> patches(static_cast<std::size_t>(c.patch_count));
    sound = true;
    for (int i = 0; i < c.patch_count; ++i) {
        load_patch(c.patches[i], patches[static_cast<std::size_t>(i)]);
        if (!patches[static_cast<std::size_t>(i)].sound) sound = false;
    }
    return patches;
}

const char* state_name(const record_view& view) {
    if (!view.inside) return "does not fit: it lies outside the image";
    if (view.applied && view.applicable) return "applied and applicable (its old and new data are the same)";
    if (view.applied) return "applied";
    if (view.applicable) return "applicable";
    if (view.unchecked) return "unchecked: no old data";
    return nullptr;
}

// The line of one patch that `check` writes, and whether the patch fits.
std::string verdict_line(const patch& p, const patch_verdict& v) {
    char text[160];
    if (v.differ > 0) {
        const patch_record& first = p.records[v.first_differing];
        std::snprintf(text, sizeof text, "does not fit: %zu of %zu records differ; the first at %s: ", v.differ,
                      v.records, address_text(first.address).c_str());
        return p.name + ": " + text +
               why_record_differs(v.first_differing_view, first.has_old ? first.old_data : first.new_data);
    }
    if (v.pending == 0) return p.name + ": applied";
    if (v.only_applied == 0) {
        if (v.unchecked == 0) return p.name + ": applicable";
        std::snprintf(text, sizeof text, ": applicable, %zu records without old data", v.unchecked);
        return p.name + text;
    }
    std::snprintf(text, sizeof text, ": partly applied: %zu of %zu records", v.applied, v.records);
    return p.name + text;
}

// apply and undo: the plan, and the image written only when every record fits.
int carry_out(const image_command& c, patch_plan (*plan_for)(const image_access&, const std::vector<patch>&, bool)) {
    replacement output;
    backup_output backup;
    if (!begin_outputs(c, output, backup)) return status_trouble;
    bool sound = false;
    const std::vector<patch> patches = load_patches(c, sound);
    backup.source.command = plan_for == plan_apply ? "apply" : "undo";
    for (const patch& p : patches) backup.source.patches.push_back(p.name);
    if (!sound) {
        tell("a patch has errors: nothing was written");
        return status_trouble;
    }
    open_image image;
    if (!open_image_file(c, image)) return status_trouble;
    const patch_plan plan = plan_for(image.access, patches, c.force);
    int status = status_fits;
    if (plan.read_failed) {
        tell_unreadable_image(image);
        status = status_trouble;
    } else if (!plan.misfits.empty()) {
        constexpr std::size_t listed = 10;
        for (std::size_t i = 0; i < plan.misfits.size() && i < listed; ++i) {
            const misfit& m = plan.misfits[i];
            const patch& p = patches[m.patch_index];
            tell(p.name + ": " + address_text(p.records[m.record_index].address) + ": " + m.why);
        }
        if (plan.misfits.size() > listed)
            tell("and " + std::to_string(plan.misfits.size() - listed) + " more records that do not fit");
        tell("nothing was written");
        status = status_misfit;
    } else {
        for (const std::string& warning : plan.warnings) tell("warning: " + warning);
        if (!write_image(output, image, plan.writes, backup)) status = status_trouble;
    }
    if (image.fd >= 0) close_input(image.fd);
    return status;
}

}  // namespace

int check_patches(const image_command& c) {
    open_image image;
    if (!open_image_file(c, image)) return status_trouble;
    bool sound = false;
    const std::vector<patch> patches = load_patches(c, sound);
    std::vector<patch_verdict> verdicts;
    std::vector<std::vector<record_view>> views;
    if (!judge_records(image, patches, verdicts, c.verbose ? &views : nullptr)) {
        tell_unreadable_image(image);
        close_input(image.fd);
        return status_trouble;
    }
    int status = status_fits;
    std::string out;
    const image_writes none;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch& p = patches[pi];
        if (!p.read) {
            out += p.name + ": cannot be read\n";
            status = status_trouble;
            continue;
        }
        if (!p.sound) {
            out += p.name + ": has errors, which are shown above\n";
            status = status_trouble;
            continue;
        }
        patch_verdict& verdict = verdicts[pi];
        // The bytes of a record that does not fit, for what is said of it.
        auto held_view = [&](std::size_t r) { return view_record(image.access, none, p.records[r]); };
        if (verdict.differ > 0) verdict.first_differing_view = held_view(verdict.first_differing);
        if (verdict.first_differing_view.read_failed) {
            tell_unreadable_image(image);
            close_input(image.fd);
            return status_trouble;
        }
        out += verdict_line(p, verdict) + "\n";
        if (verdict.differ > 0 && status == status_fits) status = status_misfit;
        if (!c.verbose) continue;
        for (std::size_t r = 0; r < p.records.size(); ++r) {
            const patch_record& record = p.records[r];
            const char* state = state_name(views[pi][r]);
            out += "  " + address_text(record.address) + ": " +
                   (state ? std::string(state)
                          : "differs: " +
                                why_record_differs(held_view(r), record.has_old ? record.old_data : record.new_data)) +
                   "\n";
        }
    }
    if (!end_reading_image(image)) return status_trouble;
    if (!write_output(out.data(), out.size())) {
        tell("cannot write standard output");
        return status_trouble;
    }
    return status;
}

int apply_patches(const image_command& c) { return carry_out(c, plan_apply); }

int undo_patches(const image_command& c) { return carry_out(c, plan_undo); }
