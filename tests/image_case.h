// A patch and an image made from a row of choices: what the image fuzzer and
// the property test share. Each record takes a size class (so that records
// at and around the store's block edges come often), a place (inside the
// image, right after or over the record before it, or outside), and old data
// from the image, from the image as the records before it leave it, from
// elsewhere, or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image_patch.h"
#include "patch_text.h"

using image_bytes = std::vector<unsigned char>;

// The sizes of record data that matter to the store and the pass: none, one
// byte, the first block's edge, a shared block's limit, past a read.
inline constexpr std::size_t record_size_classes[] = {0, 1, 1023, 1024, 1025, 16383, 16384, 16385, 65537};
constexpr int record_size_class_count = sizeof record_size_classes / sizeof record_size_classes[0];

// The choices for one record.
struct record_choice {
    std::size_t new_length;
    int old_kind;            // 0 none, 1 the image's, 2 the image's as the records before leave it, 3 other
    std::size_t old_extra;   // old data longer than the new by this much
    int place;               // 0 inside, 1 just after or over the record before, 2 outside
    std::uint32_t position;  // where inside (scaled to the image) or how far after
    bool undo_off;           // under "#pragma disable undo"
    unsigned char fill;      // the new data's first byte, the rest counting up from it
};

struct image_case {
    image_bytes image;
    std::uint32_t base = 0;
    std::string text;
    bool every_record_undoable = true;  // every record has old data and undo on
};

inline void build_image_case(image_case& c, const std::vector<record_choice>& choices) {
    image_bytes state = c.image;
    std::uint64_t previous = c.base;
    std::size_t previous_length = 0;
    bool undo_off = false;
    for (const record_choice& r : choices) {
        std::uint64_t address = c.base;
        if (r.place == 0 && !c.image.empty())
            address = c.base + std::uint64_t{r.position} % c.image.size();
        else if (r.place == 1)
            address = previous + std::uint64_t{r.position} % (previous_length + 2);
        else if (r.place == 2)
            address = c.base + c.image.size() + r.position % 64;
        if (address > 0xFFFFFFFFu) address = c.base;
        std::vector<unsigned char> fresh(r.new_length);
        for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<unsigned char>(r.fill + i * 7);
        const std::size_t old_length = r.old_kind == 0 ? 0 : r.new_length + r.old_extra;
        std::vector<unsigned char> old(old_length);
        const std::uint64_t offset = address - c.base;
        for (std::size_t i = 0; i < old_length; ++i) {
            const bool inside = offset + i < c.image.size();
            if (r.old_kind == 1 && inside)
                old[i] = c.image[static_cast<std::size_t>(offset + i)];
            else if (r.old_kind == 2 && inside)
                old[i] = state[static_cast<std::size_t>(offset + i)];
            else
                old[i] = static_cast<unsigned char>(0x5A ^ i);
        }
        if (address + std::max(old_length, fresh.size()) > std::uint64_t{1} << 32) continue;
        if (r.undo_off != undo_off) {
            c.text += r.undo_off ? "#pragma disable undo\n" : "#pragma enable undo\n";
            undo_off = r.undo_off;
        }
        if (r.old_kind == 0 || r.undo_off) c.every_record_undoable = false;
        put_record_text(c.text, static_cast<std::uint32_t>(address), old.data(), old.size(), r.old_kind != 0,
                        fresh.data(), fresh.size());
        for (std::size_t i = 0; i < fresh.size() && offset + i < state.size(); ++i)
            state[static_cast<std::size_t>(offset + i)] = fresh[i];
        previous = address;
        previous_length = fresh.size();
    }
    if (undo_off) c.text += "#pragma enable undo\n";
}

inline bool read_bytes(void* context, std::uint64_t offset, unsigned char* out, std::size_t count) {
    const auto& image = *static_cast<const image_bytes*>(context);
    if (offset > image.size() || count > image.size() - offset) return false;
    if (count > 0) std::memcpy(out, image.data() + offset, count);
    return true;
}

inline image_access access_to(const image_bytes& image, std::uint32_t base) {
    return {base, image.size(), read_bytes, const_cast<image_bytes*>(&image)};
}

inline image_bytes with_writes(image_bytes image, const patch_plan& plan) {
    put_writes(plan.writes, 0, image.data(), image.size());
    return image;
}

// What undo gives back: the image with each record's old data, over its new
// data's length, written from the last record to the first.
inline image_bytes with_old_data(image_bytes image, std::uint32_t base, const patch& p) {
    for (std::size_t i = p.records.size(); i-- > 0;) {
        const patch_record& r = p.records[i];
        for (std::size_t b = 0; b < r.new_length; ++b) image[r.address - base + b] = r.bytes[b];
    }
    return image;
}

// What the property finds wrong with the case, or nothing: check's verdict
// against apply without --force, "applied" after it, and undo back where
// every record has old data and undo is on.
inline std::string property_breach(const image_case& c) {
    patch p;
    p.name = "case.vkp";
    read_patch_text(c.text, p);
    if (!p.sound) return "";
    const std::vector<patch> patches{p};
    std::vector<patch_verdict> verdicts;
    if (!judge_patches(access_to(c.image, c.base), patches, false, verdicts)) return "check failed to read";
    const patch_plan applied = plan_apply(access_to(c.image, c.base), patches, false);
    const bool fits = verdicts[0].differ == 0;
    if (fits != (applied.misfit_count == 0)) return fits ? "check fits, apply does not" : "apply fits, check does not";
    if (!fits) return "";
    const image_bytes after = with_writes(c.image, applied);
    if (verdicts[0].changes != (after != c.image)) return "check's applied is not apply's changing nothing";
    std::vector<patch_verdict> again;
    judge_patches(access_to(after, c.base), patches, false, again);
    if (again[0].differ != 0 || again[0].changes) return "the applied image is not applied";
    if (!c.every_record_undoable || p.records.empty()) return "";
    const patch_plan undone = plan_undo(access_to(after, c.base), patches, false);
    if (undone.misfit_count != 0) return "undo of the applied image does not fit";
    if (with_writes(after, undone) != with_old_data(after, c.base, p)) return "undo does not give the old data back";
    return "";
}
