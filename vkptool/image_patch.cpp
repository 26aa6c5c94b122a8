// Patches against an image, record by record.
#include "image_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string hex_bytes(const unsigned char* bytes, std::size_t count) {
    // A long run is shown by its start.
    constexpr std::size_t shown = 16;
    std::string out;
    char digits[4];
    for (std::size_t i = 0; i < count && i < shown; ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        out += digits;
    }
    if (count > shown) out += " ...";
    return out;
}

void write_bytes(image_writes& writes, std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) writes[offset + i] = bytes[i];
}

std::string record_message(const patch& p, const patch_record& r, const std::string& what) {
    return p.name + ": " + address_text(r.address) + ": " + what;
}

}  // namespace

namespace {

byte_span keep_bytes(patch& p, const unsigned char* bytes, std::size_t count) {
    // Blocks grow from 1 KiB to 64 KiB, so that a small patch takes little.
    constexpr std::size_t largest_block = 64 * 1024;
    if (count == 0) return {};
    unsigned char* at = nullptr;
    if (count > largest_block / 4) {
        // A large record's bytes have a block of their own.
        p.blocks.emplace_back(new unsigned char[count]);
        at = p.blocks.back().get();
    } else {
        if (count > p.room) {
            p.block_size = std::min(largest_block, std::max<std::size_t>(1024, 2 * p.block_size));
            p.blocks.emplace_back(new unsigned char[p.block_size]);
            p.next = p.blocks.back().get();
            p.room = p.block_size;
        }
        at = p.next;
        p.next += count;
        p.room -= count;
    }
    std::memcpy(at, bytes, count);
    return {at, count};
}

}  // namespace

void add_record(patch& p, const vkp_record& record) {
    patch_record r{};
    r.address = record.address;
    r.has_old = record.has_old;
    r.old_data = keep_bytes(p, record.old_data, record.old_length);
    r.new_data = keep_bytes(p, record.new_data, record.new_length);
    r.undo = record.pragmas[undo];
    r.warn_no_old = record.pragmas[warn_no_old_on_apply];
    r.warn_if_new_exists = record.pragmas[warn_if_new_exist_on_apply];
    r.warn_if_old_exists = record.pragmas[warn_if_old_exist_on_undo];
    p.records.push_back(r);
}

std::uint64_t next_written(const image_writes& writes, std::uint64_t from) {
    const auto w = writes.lower_bound(from);
    return w == writes.end() ? UINT64_MAX : w->first;
}

void put_writes(const image_writes& writes, std::uint64_t offset, unsigned char* piece, std::size_t length) {
    for (auto w = writes.lower_bound(offset); w != writes.end() && w->first < offset + length; ++w)
        piece[static_cast<std::size_t>(w->first - offset)] = w->second;
}

std::string address_text(std::uint32_t address) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(address));
    return text;
}

record_view view_record(const image_access& image, const image_writes& writes, const patch_record& record) {
    record_view view{};
    view_record_into(image, writes, record, view);
    return view;
}

void view_record_into(const image_access& image, const image_writes& writes, const patch_record& record,
                      record_view& view) {
    view.applied = view.applicable = view.unchecked = view.read_failed = false;
    const std::size_t length = std::max(record.has_old ? record.old_data.size() : 0, record.new_data.size());
    const std::uint64_t offset = std::uint64_t{record.address} - image.base;
    view.inside = record.address >= image.base && offset + length <= image.size;
    view.held.clear();
    if (!view.inside) return;
    view.held.resize(length);
    if (length > 0 && !image.read(image.context, offset, view.held.data(), length)) {
        view.read_failed = true;
        return;
    }
    for (auto w = writes.lower_bound(offset); w != writes.end() && w->first < offset + length; ++w)
        view.held[static_cast<std::size_t>(w->first - offset)] = w->second;
    judge_record(record, view.held.data(), view);
}

void judge_record(const patch_record& record, const unsigned char* held, record_view& view) {
    view.inside = true;
    view.applied = std::equal(record.new_data.begin(), record.new_data.end(), held);
    view.applicable = record.has_old && std::equal(record.old_data.begin(), record.old_data.end(), held);
    view.unchecked = !record.has_old && !view.applied;
}

std::string why_record_differs(const record_view& view, byte_span expected) {
    if (!view.inside) return "it lies outside the image";
    return "the image holds " + hex_bytes(view.held.data(), expected.size()) + ", the patch expects " +
           hex_bytes(expected.data(), expected.size());
}

patch_verdict check_patch(const image_access& image, const patch& p, std::vector<record_view>* views) {
    patch_verdict verdict;
    const image_writes none;
    record_view view;
    for (std::size_t i = 0; i < p.records.size(); ++i) {
        view_record_into(image, none, p.records[i], view);
        if (view.read_failed) {
            verdict.read_failed = true;
            return verdict;
        }
        tally_record(verdict, i, view);
        if (views) views->push_back(view);
    }
    return verdict;
}

void tally_record(patch_verdict& verdict, std::size_t index, const record_view& view) {
    ++verdict.records;
    if (!view.inside || !(view.applied || view.applicable || view.unchecked)) {
        // The records may come in any order: the first is the one of lowest index.
        if (verdict.differ++ == 0 || index < verdict.first_differing) {
            verdict.first_differing = index;
            verdict.first_differing_view = view;
        }
    } else if (view.applied) {
        ++verdict.applied;
        if (!view.applicable) ++verdict.only_applied;
    } else {
        ++verdict.pending;
        if (view.unchecked) ++verdict.unchecked;
    }
}

patch_plan plan_apply(const image_access& image, const std::vector<patch>& patches, bool force) {
    patch_plan plan;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch& p = patches[pi];
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) {
            const patch_record& r = p.records[ri];
            const record_view view = view_record(image, plan.writes, r);
            if (view.read_failed) {
                plan.read_failed = true;
                return plan;
            }
            const std::uint64_t offset = std::uint64_t{r.address} - image.base;
            if (!view.inside) {
                // Not even --force writes outside the image.
                plan.misfits.push_back({pi, ri, why_record_differs(view, r.old_data)});
            } else if (view.applied) {
                if (!view.applicable && r.warn_if_new_exists)
                    plan.warnings.push_back(record_message(p, r, "applied already, left as it is"));
            } else if (view.applicable || view.unchecked) {
                if (view.unchecked && r.warn_no_old)
                    plan.warnings.push_back(record_message(p, r, "no old data to check: written unchecked"));
                write_bytes(plan.writes, offset, r.new_data.data(), r.new_data.size());
            } else if (force) {
                plan.warnings.push_back(
                    record_message(p, r, "written although it does not fit: " + why_record_differs(view, r.old_data)));
                write_bytes(plan.writes, offset, r.new_data.data(), r.new_data.size());
            } else {
                plan.misfits.push_back({pi, ri, why_record_differs(view, r.old_data)});
            }
        }
    }
    return plan;
}

patch_plan plan_undo(const image_access& image, const std::vector<patch>& patches, bool force) {
    patch_plan plan;
    for (std::size_t pi = patches.size(); pi-- > 0;) {
        const patch& p = patches[pi];
        for (std::size_t ri = p.records.size(); ri-- > 0;) {
            const patch_record& r = p.records[ri];
            if (!r.undo) continue;
            const record_view view = view_record(image, plan.writes, r);
            if (view.read_failed) {
                plan.read_failed = true;
                return plan;
            }
            std::string problem;
            if (!view.inside) {
                problem = why_record_differs(view, r.new_data);
            } else if (!r.has_old) {
                problem = "no old data to write back";
            } else if (view.applied && !view.applicable) {
                // What applying changed: the new data's bytes.
                write_bytes(plan.writes, std::uint64_t{r.address} - image.base, r.old_data.data(), r.new_data.size());
                continue;
            } else if (view.applicable) {
                if (!view.applied && r.warn_if_old_exists)
                    plan.warnings.push_back(record_message(p, r, "undone already, left as it is"));
                continue;
            } else {
                problem = why_record_differs(view, r.new_data);
            }
            if (force)
                plan.warnings.push_back(record_message(p, r, "left as it is: " + problem));
            else
                plan.misfits.push_back({pi, ri, problem});
        }
    }
    return plan;
}
