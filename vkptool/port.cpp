// `vkptool port`: both images read whole (the plan looks at them over and
// over), each patch read whole (its text is written anew), the plan made,
// the ported text proven by reading it back, then written whole.
#include "port.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_file.h"
#include "json_lines.h"
#include "messages.h"
#include "patch_file.h"
#include "platform.h"
#include "port_plan.h"
#include "port_text.h"
#include "record_store.h"
#include "run_files.h"
#include "system.h"
#include "text.h"

namespace {

// An image read whole; false, with the reason told, when it cannot be.
// An image held whole, at the first 2 MiB boundary of a block from malloc
// (which Windows has no aligned_alloc for).
struct held_image {
    void* block = nullptr;
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    held_image() = default;
    held_image(const held_image&) = delete;
    held_image& operator=(const held_image&) = delete;
    ~held_image() { std::free(block); }
};

constexpr std::size_t large_page = std::size_t{2} << 20;

// Opens an image to port from or to; false, with the reason told, when it
// cannot be opened or is larger than any patch reaches.
bool open_port_image(const char* name, std::uint32_t base, open_image& image) {
    if (!open_image_file(name, base, image)) return false;
    if (image.access.size > (std::uint64_t{1} << 32) || image.access.size >= SIZE_MAX / 2) {
        tell(quoted_name(name) + " is larger than 4 GiB, which no patch reaches past");
        close_input(image.fd);
        return false;
    }
    return true;
}

// An image that the plan reads as it goes, and whether a read of it failed.
struct read_as_planned {
    open_image file;
    bool failed = false;
};

bool read_for_plan(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    read_as_planned& r = *static_cast<read_as_planned*>(context);
    r.failed = r.failed || !r.file.access.read(r.file.access.context, offset, bytes, count);
    return !r.failed;
}

// False, with the reason told, when a read of the image failed or it changed
// since it was opened.
bool read_well(const read_as_planned& r) {
    if (r.failed) {
        tell_unreadable_image(r.file);
        return false;
    }
    return image_stayed(r.file);
}

bool read_whole_image(const char* name, std::uint32_t base, held_image& held) {
    open_image image;
    if (!open_port_image(name, base, image)) return false;
    // Not zeroed (the read fills every byte; zeroing 64 MiB first took a
    // tenth of a port), and in large pages where the system has them.
    const std::size_t size = static_cast<std::size_t>(image.access.size);
    const std::size_t room = (size + large_page) / large_page * large_page;
    held.block = std::malloc(room + large_page);
    if (held.block == nullptr) {
        tell("not enough memory to hold " + quoted_name(name));
        close_input(image.fd);
        return false;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(held.block);
    held.bytes = static_cast<unsigned char*>(held.block) + (large_page - start % large_page) % large_page;
    held.size = size;
    advise_large_pages(held.bytes, room);
    unsigned char* const bytes = held.bytes;
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t count = std::min(piece, size - at);
        if (!image.access.read(image.access.context, at, bytes + at, count)) {
            tell_unreadable_image(image);
            close_input(image.fd);
            return false;
        }
    }
    return end_reading_image(image);
}

// The patch's text, whole; false, with the reason told, when it cannot be
// read.
bool read_patch_text(const char* name, std::string& text) {
    const bool from_standard_input = std::strcmp(name, "-") == 0;
    std::uint64_t size = 0;
    bool regular = false;
    const int fd = from_standard_input ? standard_input() : open_for_reading(name, size, regular);
    if (fd < 0) {
        tell_failure("open", name);
        return false;
    }
    unsigned char piece[65536];
    text.clear();
    for (;;) {
        const long got = read_some(fd, piece, sizeof piece);
        if (got < 0) {
            tell_failure("read", name);
            if (!from_standard_input) close_input(fd);
            return false;
        }
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
    }
    if (!from_standard_input) close_input(fd);
    return true;
}

const char* how_words(port_how how) {
    switch (how) {
        case port_how::context:
            return "context";
        case port_how::old_data:
            return "old data";
        case port_how::neighbours:
            return "neighbours";
        case port_how::note:
            return "note";
        case port_how::free_area:
            return "free area";
        case port_how::not_placed:
            break;
    }
    return "";
}

std::string hex_address(std::uint32_t address) {
    char digits[9] = {};
    put_hex_address(address, digits);
    return digits;
}

// "+9F4" or "-A0": how far a record moved.
std::string shift_words(std::uint32_t from, std::uint32_t to) {
    const std::int64_t shift = static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
    char digits[hex_number_room];
    const std::size_t n = put_hex_number(static_cast<std::uint64_t>(shift < 0 ? -shift : shift), 1, digits);
    return (shift < 0 ? "-" : "+") + std::string(digits, n);
}

// What the run writes for one patch: the text's name and the report.
struct ported_patch {
    std::string text;
    std::string report;  // the lines of standard error, or the JSON lines
    bool all_ported = true;
};

// The plan of one patch read from `text`, its ported text and its report;
// false when the patch has errors or its ported text does not read back as
// planned (then nothing of it is written).
// `read` holds OLD and IMAGE when the plan reads them rather than holds them.
bool port_one(const image_command& c, const char* name, const std::string& text,
              const port_images& images, const std::vector<read_as_planned*>& read,
              const std::string& first_comment, ported_patch& out) {
    vkp_encoding_scan scan{};
    scan_vkp_encoding(scan, text.data(), text.size());
    const vkp_encoding encoding = scanned_vkp_encoding(scan);
    patch p;
    p.name = patch_display_name(name);
    static vkp_reader reader;
    patch_loading l{{p.name.c_str()}, &p, &reader};
    start_vkp(reader, patch_loading_sink(l), encoding, &c.settings);
    read_vkp(reader, text.data(), text.size());
    end_vkp(reader);
    if (reader.errors > 0) return false;
    const std::size_t count = p.records.size();
    std::vector<port_record> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        const patch_record& r = p.records[i];
        records[i] = {r.address, r.has_old != 0, old_data(r).bytes, old_length(r), new_data(r).bytes, new_length(r)};
    }
    std::vector<port_place> plan;
    port_images with_text = images;
    with_text.patch_text = text.data();
    with_text.text_length = text.size();
    const bool planned = plan_port(with_text, records.data(), count, plan);
    bool well = true;
    for (const read_as_planned* r : read) well = read_well(*r) && well;
    if (!planned || !well) return false;
    std::vector<port_text_record> lines(count);
    for (std::size_t i = 0; i < count; ++i) {
        const port_place& place = plan[i];
        const patch_record& r = p.records[i];
        port_text_record& t = lines[i];
        t = {r.line == unknown_line ? 0 : r.line, r.address, r.has_old != 0, place.how != port_how::not_placed,
             place.to, place.new_data.empty() ? nullptr : place.new_data.data(), place.new_data.size(),
             port_reason_text(place)};
        if (r.line == unknown_line && t.ported) {
            t.ported = false;
            t.reason = "its line is past the lines counted";
        }
    }
    std::string ported;
    write_ported_text(text.data(), text.size(), first_comment, lines, ported);
    std::vector<port_record> expected;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!lines[i].ported) continue;
        ++kept;
        const patch_record& r = p.records[i];
        const bool rewritten = lines[i].new_data != nullptr;
        expected.push_back({lines[i].to, r.has_old != 0, old_data(r).bytes, old_length(r),
                            rewritten ? lines[i].new_data : new_data(r).bytes, new_length(r)});
    }
    if (!reads_back_as(ported, encoding, &c.settings, expected)) {
        tell(p.name + ": the ported text does not read back as planned: nothing was written for it");
        return false;
    }
    out.text = std::move(ported);
    out.all_ported = kept == count;
    std::string& report = out.report;
    if (!c.json)
        report += p.name + ": " + std::to_string(kept) + " of " + std::to_string(count) + " records ported\n";
    for (std::size_t i = 0; i < count; ++i) {
        const port_place& place = plan[i];
        const port_text_record& t = lines[i];
        const patch_record& r = p.records[i];
        const std::string where = p.name + ":" + std::to_string(t.line) + ": " + hex_address(r.address);
        if (c.json) {
            report += "{\"name\": ";
            add_json_name(report, p.name);
            report += ", \"line\": " + std::to_string(t.line) + ", \"from\": " + std::to_string(r.address) +
                      ", \"to\": " + (t.ported ? std::to_string(t.to) : "null") + ", \"how\": ";
            if (t.ported)
                add_json_string(report, how_words(place.how));
            else
                report += "null";
            report += std::string(", \"already\": ") + (t.ported && place.already_there ? "true" : "false");
            report += ", \"retargeted\": [";
            for (std::size_t k = 0; t.ported && k < place.retargeted.size(); ++k) {
                const port_reference& ref = place.retargeted[k];
                report += (k == 0 ? "[" : ", [") + std::to_string(ref.offset) + ", " + std::to_string(ref.old_target) +
                          ", " + std::to_string(ref.new_target) + "]";
            }
            report += "], \"reason\": ";
            if (t.ported)
                report += "null";
            else
                add_json_string(report, t.reason);
            report += "}\n";
            continue;
        }
        if (!t.ported) {
            report += where + " not ported: " + t.reason + "\n";
            continue;
        }
        if (c.verbose)
            report += where + " -> " + hex_address(t.to) + " (" + shift_words(r.address, t.to) + ", " +
                      how_words(place.how) + (place.already_there ? ", already there" : "") + ")\n";
        for (const port_reference& ref : place.retargeted)
            report += where + ": reference at +" + std::to_string(ref.offset) + " retargeted from " +
                      hex_address(ref.old_target) + " to " + hex_address(ref.new_target) + "\n";
    }
    return true;
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The name of the ported patch under an output folder: its name relative to
// the folder argument it came from, or its file name for a patch given by
// itself.
std::string name_under_folder(const image_command& c, const char* name) {
    const std::size_t length = std::strlen(name);
    for (int k = 0; k < c.argument_count; ++k) {
        const char* folder = c.arguments[k];
        const std::size_t n = std::strlen(folder);
        if (n == 0 || n >= length || std::strncmp(folder, name, n) != 0) continue;
        if (!is_separator(folder[n - 1]) && !is_separator(name[n])) continue;
        std::size_t at = n;
        while (at < length && is_separator(name[at])) ++at;
        return name + at;
    }
    if (std::strcmp(name, "-") == 0) return "stdin.vkp";
    std::size_t leaf = length;
    while (leaf > 0 && !is_separator(name[leaf - 1])) --leaf;
    return name + leaf;
}

// Makes the folders on the way to `path` below `folder`.
bool make_folders(const std::string& folder, const std::string& relative) {
    if (!make_folder(folder)) {
        tell_failure("make folder", folder.c_str());
        return false;
    }
    for (std::size_t at = 0; at < relative.size(); ++at) {
        if (!is_separator(relative[at])) continue;
        const std::string sub = folder + "/" + relative.substr(0, at);
        if (!make_folder(sub)) {
            tell_failure("make folder", sub.c_str());
            return false;
        }
    }
    return true;
}

// The text written whole to `name` through a temporary and a rename, its
// folder's lock taken once a run (`locked` holds the folders locked so far).
bool write_text_file(const image_command& c, const std::string& name, const std::string& text,
                     std::vector<std::string>& locked) {
    replacement r;
    if (!settle_replacement(r, name.c_str(), false, c.patches, c.patch_count)) return false;
    // The ported text never replaces an image it was made from.
    for (const char* image : {c.image, c.from})
        if (image != nullptr && !r.to_standard_output && same_file(r.target, image)) {
            tell("refusing to write the ported patch over the image " + quoted_name(image));
            return false;
        }
    bool held = false;
    for (const std::string& f : locked) held = held || f == r.folder;
    if (!held) {
        replacement* const files[] = {&r};
        if (!lock_replacements(files, 1)) return false;
        locked.push_back(r.folder);
    }
    if (!open_replacement(r)) return false;
    if (!write_all(r.fd, reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
        tell_unwritable(r);
        drop_replacement(r);
        return false;
    }
    return commit_replacement(r, 0644);
}

bool is_folder(const char* name) {
    entry_kind kind{};
    file_key key{};
    return std::strcmp(name, "-") != 0 && look_up_name(name, kind, key) && kind == entry_kind::folder;
}

}  // namespace

int port_patches(const image_command& c) {
    bool folder_given = false;
    for (int k = 0; k < c.argument_count; ++k) folder_given = folder_given || is_folder(c.arguments[k]);
    const bool to_folder = c.patch_count > 1 || folder_given;
    const bool to_standard_output =
        !c.json && (c.output == nullptr || std::strcmp(c.output, "-") == 0);
    if (to_folder && (c.output == nullptr ? !c.json : std::strcmp(c.output, "-") == 0)) {
        tell("port of several patches or a folder needs -o FOLDER");
        return status_trouble;
    }
    // A single output is settled before anything is read, so that a refusal
    // comes first; a folder's files are each settled as they are written.
    if (c.output != nullptr && !to_folder && std::strcmp(c.output, "-") != 0)
        for (const char* given : {c.image, c.from})
            if (given != nullptr && same_file(c.output, given)) {
                tell("refusing to write the ported patch over the image " + quoted_name(given));
                return status_trouble;
            }
    // With OLD, both images are read as the plan goes rather than held: the
    // searches read them in pieces that stay in the processor's cache, and
    // their 128 MiB need not be made room for (the room's first touch cost
    // as much as the searches). Without OLD, or with an empty one, the
    // placing by shifts needs IMAGE whole.
    read_as_planned read_old;
    read_as_planned read_image;
    std::vector<read_as_planned*> read;
    held_image image;
    if (c.from != nullptr) {
        if (!open_port_image(c.from, c.base, read_old.file)) return status_trouble;
        read.push_back(&read_old);
    }
    port_images images{nullptr, 0, nullptr, 0, c.base, c.map, nullptr, 0};
    if (!read.empty() && read_old.file.access.size > 0) {
        if (!open_port_image(c.image, c.base, read_image.file)) {
            close_input(read_old.file.fd);
            return status_trouble;
        }
        read.push_back(&read_image);
        images.old_size = static_cast<std::size_t>(read_old.file.access.size);
        images.read_old = read_for_plan;
        images.read_old_context = &read_old;
        images.image_size = static_cast<std::size_t>(read_image.file.access.size);
        images.read_image = read_for_plan;
        images.read_context = &read_image;
    } else if (!read_whole_image(c.image, c.base, image)) {
        for (read_as_planned* r : read) close_input(r->file.fd);
        return status_trouble;
    } else {
        images.image = image.bytes;
        images.image_size = image.size;
    }
    const std::string first_comment =
        c.from != nullptr ? "ported by vkptool from " + shown_name(c.from) + " to " + shown_name(c.image)
                          : "ported by vkptool to " + shown_name(c.image) + " by the records' old data";
    guard_output();
    int status = status_fits;
    std::vector<std::string> locked;
    std::vector<std::string> written;
    for (int k = 0; k < c.patch_count; ++k) {
        const char* name = c.patches[k];
        std::string text;
        ported_patch ported;
        if (!read_patch_text(name, text) ||
            !port_one(c, name, text, images, read, first_comment, ported)) {
            status = status_trouble;
            continue;
        }
        if (!ported.all_ported && status == status_fits) status = status_misfit;
        bool wrote = true;
        if (to_standard_output) {
            keep_standard_output_bytes();
            wrote = write_output(ported.text.data(), ported.text.size());
            if (!wrote) tell("cannot write standard output");
        } else if (c.output != nullptr && !to_folder) {
            wrote = write_text_file(c, c.output, ported.text, locked);
        } else if (c.output != nullptr) {
            const std::string relative = name_under_folder(c, name);
            const std::string target = std::string(c.output) + "/" + relative;
            bool twice = false;
            for (const std::string& w : written) twice = twice || w == target;
            if (twice) {
                tell("two patches are ported to " + quoted_name(target.c_str()) + ": the second was not written");
                wrote = false;
            } else {
                written.push_back(target);
                wrote = make_folders(c.output, relative) && write_text_file(c, target, ported.text, locked);
            }
        }
        if (!wrote) status = status_trouble;
        if (c.json) {
            if (!write_output(ported.report.data(), ported.report.size())) {
                tell("cannot write standard output");
                status = status_trouble;
            }
        } else {
            std::fputs(ported.report.c_str(), stderr);
        }
    }
    for (read_as_planned* r : read) close_input(r->file.fd);
    return status;
}
