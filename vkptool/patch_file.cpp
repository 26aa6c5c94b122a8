// Reading a patch file through the vkp reader.
#include "patch_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.h"
#include "platform.h"
#include "text.h"

namespace {

// A piece of the patch per read: large, so that a patch of 100 MB takes few
// calls, and small beside what the records may hold.
constexpr std::size_t piece_size = 1024 * 1024;
unsigned char piece[piece_size];

// Whether two placeholder names are the same letters in any case ("NN", "nn"
// and "Nn").
bool same_letters(const char* a, const char* b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a[0]) == lower(b[0]) && lower(a[1]) == lower(b[1]);
}

}  // namespace

void write_diagnostic(void* diagnostics, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                      const char* message) {
    const auto* d = static_cast<const patch_diagnostics*>(diagnostics);
    const char* kind = severity == vkp_severity::error ? "error" : "warning";
    if (d->held == nullptr) {
        std::fprintf(stderr, "%s:%llu:%llu: %s: %s\n", d->name, static_cast<unsigned long long>(line),
                     static_cast<unsigned long long>(column), kind, message);
        return;
    }
    d->held->append(d->name).append(":").append(std::to_string(line)).append(":").append(std::to_string(column));
    d->held->append(": ").append(kind).append(": ").append(message).append("\n");
}

std::string patch_display_name(const char* name) { return std::strcmp(name, "-") == 0 ? "<stdin>" : shown_name(name); }

namespace {

// Keeps what of `count` bytes read at `offset` of the file belongs to its
// first bytes.
void keep_start(patch_start* start, std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
    if (start == nullptr || offset > start->count || start->count == sizeof start->bytes) return;
    const auto skip = static_cast<std::size_t>(start->count - offset);
    if (skip >= count) return;
    const std::size_t taken = std::min(count - skip, sizeof start->bytes - start->count);
    std::memcpy(start->bytes + start->count, bytes + skip, taken);
    start->count += taken;
}

// The encoding of a regular file of `size` bytes, from a pass over it that
// only checks UTF-8, and whether its one read brought the whole file into
// the piece; false, with the failure told, when it cannot be read.
bool choose_encoding(const char* name, int fd, std::uint64_t size, vkp_encoding& encoding, bool& whole,
                     patch_start* start) {
    vkp_encoding_scan scan{};
    for (std::uint64_t taken = 0; taken < size;) {
        const std::uint64_t left = size - taken;
        const long got = read_some(fd, piece, left < piece_size ? static_cast<std::size_t>(left) : piece_size);
        if (got < 0) {
            tell_failure("read", name);
            return false;
        }
        if (got == 0) break;
        whole = taken == 0 && static_cast<std::uint64_t>(got) == size;
        keep_start(start, taken, piece, static_cast<std::size_t>(got));
        taken += static_cast<std::uint64_t>(got);
        scan_vkp_encoding(scan, reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
        // A byte that is not UTF-8 decides: the rest need not be read.
        if (scan.invalid) break;
    }
    encoding = scanned_vkp_encoding(scan);
    return true;
}

// The file read again from its start, to the size it had.
bool read_again(const char* name, int fd, std::uint64_t size, vkp_reader& reader, patch_start* start) {
    for (std::uint64_t taken = 0; taken < size;) {
        const std::uint64_t left = size - taken;
        const std::size_t count = left < piece_size ? static_cast<std::size_t>(left) : piece_size;
        errno = 0;
        if (!read_at(fd, taken, piece, count)) {
            if (errno == 0)
                tell(std::string("cannot read ") + quoted_name(name) + ": it changed while it was read");
            else
                tell_failure("read", name);
            return false;
        }
        keep_start(start, taken, piece, count);
        taken += count;
        read_vkp(reader, reinterpret_cast<const char*>(piece), count);
    }
    return true;
}

// Anything but a regular file, read once to its end.
bool read_stream(const char* name, int fd, vkp_reader& reader, patch_start* start) {
    for (std::uint64_t taken = 0;;) {
        const long got = read_some(fd, piece, piece_size);
        if (got < 0) {
            tell_failure("read", name);
            return false;
        }
        if (got == 0) return true;
        keep_start(start, taken, piece, static_cast<std::size_t>(got));
        taken += static_cast<std::uint64_t>(got);
        read_vkp(reader, reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
    }
}

// What the reader counted and did not tell, on standard error or into `held`.
void tell_untold(const char* name, const vkp_reader& reader, std::string* held) {
    const std::string shown = patch_display_name(name);
    std::string lines;
    for (int k = 0; k < reader.warning_kinds; ++k) {
        const std::size_t more = reader.warnings_of_kind[reader.warning_order[k]] - 1;
        if (more > 0) lines += shown + ": warning: " + std::to_string(more) + " more like this\n";
    }
    if (reader.errors > reader.errors_told)
        lines += shown + ": " + std::to_string(reader.errors - reader.errors_told) + " more errors\n";
    if (held != nullptr)
        *held += lines;
    else if (!lines.empty())
        std::fputs(lines.c_str(), stderr);
}

}  // namespace

bool read_patch_file(const char* name, vkp_reader& reader, vkp_sink sink, const vkp_settings& settings,
                     patch_start* start, std::string* held) {
    const bool from_standard_input = std::strcmp(name, "-") == 0;
    std::uint64_t size = 0;
    bool regular = false;
    const int fd = from_standard_input ? standard_input() : open_for_reading(name, size, regular);
    if (fd < 0) {
        tell_failure("open", name);
        return false;
    }
    vkp_encoding encoding = vkp_encoding::by_first_high;
    bool whole = false;
    if (start != nullptr) start->count = 0;
    bool read = !regular || choose_encoding(name, fd, size, encoding, whole, start);
    start_vkp(reader, sink, encoding, &settings);
    // A file that the scan's one read brought in whole is not read again: of
    // 10,000 patches of a few KiB each, the second reads were 4% of a check.
    if (read && whole)
        read_vkp(reader, reinterpret_cast<const char*>(piece), static_cast<std::size_t>(size));
    else if (read)
        read = regular ? read_again(name, fd, size, reader, start) : read_stream(name, fd, reader, start);
    if (read) end_vkp(reader);
    tell_untold(name, reader, held);
    if (!from_standard_input) close_input(fd);
    return read;
}

namespace {

void keep_record(void* context, const vkp_record& record) {
    auto& l = *static_cast<patch_loading*>(context);
    add_read_record(*l.p, record, *l.reader);
}

void pass_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                     const char* message) {
    write_diagnostic(&static_cast<patch_loading*>(context)->diagnostics, severity, line, column, message);
}

}  // namespace

vkp_sink patch_loading_sink(patch_loading& l) { return vkp_sink{keep_record, pass_diagnostic, &l}; }

void load_patch(const char* name, patch& p, const vkp_settings& settings, placeholder_use& use,
                patch_header* header, std::string* held) {
    p.name = patch_display_name(name);
    static vkp_reader reader;
    patch_loading l{{p.name.c_str(), held}, &p, &reader};
    static patch_start start;
    p.read = read_patch_file(name, reader, patch_loading_sink(l), settings,
                             header ? &start : nullptr, held);
    if (header != nullptr)
        *header = header_of(start.bytes, std::min(start.count, patch_start::header_room),
                            start.count <= patch_start::header_room);
    p.sound = p.read && reader.errors == 0;
    use.used |= reader.settings_used;
    use.written |= reader.placeholders_written;
}

namespace {

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What of a patch's held diagnostics is done once it is read: a patch with
// errors or unread is judged so already, and its diagnostics are written or
// left out now; a sound one's wait for its verdict.
void settle_held(patch_extras& extras, const patch& p, std::string& held) {
    if (p.sound) {
        extras.held.back().swap(held);
    } else if ((extras.shown_only >> verdict_errors & 1u) != 0) {
        std::fputs(held.c_str(), stderr);
    } else if (!held.empty()) {
        extras.hidden_lines += line_count(held);
        ++extras.hidden_patches;
    }
    held.clear();
}

// The key that sorts a firmware with the others of its model and number:
// "S75v47" and "S75sw47" alike, as their codes without the bit of "sw".
std::uint32_t firmware_key(firmware_code f) { return f.bits & ~(std::uint32_t{1} << 7); }

// "vkptool: warning: the patches name 3 firmwares: S75v47 (12 patches),
// E71v45 (3), SL65sw53 (1)", the most named first, at most five, when the
// headers name more than one. Sorted, so that the time follows the patches'
// count whatever firmwares they name.
void tell_mixed_firmwares(const std::vector<patch>& patches) {
    struct named {
        std::uint32_t key;
        std::size_t first;  // the patch that names it first
        std::size_t count;
    };
    std::vector<named> names;
    for (std::size_t pi = 0; pi < patches.size(); ++pi)
        if (patches[pi].firmware != 0) names.push_back({firmware_key(firmware_code{patches[pi].firmware}), pi, 1});
    std::stable_sort(names.begin(), names.end(), [](const named& a, const named& b) { return a.key < b.key; });
    std::vector<named> distinct;
    for (const named& n : names) {
        if (!distinct.empty() && distinct.back().key == n.key)
            ++distinct.back().count;
        else
            distinct.push_back(n);
    }
    if (distinct.size() < 2) return;
    std::sort(distinct.begin(), distinct.end(), [](const named& a, const named& b) {
        return a.count != b.count ? a.count > b.count : a.first < b.first;
    });
    constexpr std::size_t listed = 5;
    std::string text = "warning: the patches name " + std::to_string(distinct.size()) + " firmwares:";
    for (std::size_t k = 0; k < distinct.size() && k < listed; ++k) {
        const named& n = distinct[k];
        text += std::string(k ? ", " : " ") + firmware_of(firmware_code{patches[n.first].firmware}).name + " (" + std::to_string(n.count);
        text += k ? ")" : n.count == 1 ? " patch)" : " patches)";
    }
    if (distinct.size() > listed) text += " and " + std::to_string(distinct.size() - listed) + " more";
    tell(text);
}

}  // namespace

std::vector<patch> load_patches(const image_command& c, bool& sound, patch_extras& extras) {
    std::vector<patch> patches(static_cast<std::size_t>(c.patch_count));
    sound = true;
    placeholder_use use;
    if (extras.keep_headers) extras.headers.reserve(patches.size());
    if (extras.shown_only != 0) extras.held.reserve(patches.size());
    byte_pool pool;
    patch_header header;
    std::string held;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        patch_header& read = extras.keep_headers ? extras.headers.emplace_back() : header;
        if (extras.shown_only != 0) extras.held.emplace_back();
        load_patch(c.patches[i], patches[i], c.settings, use, &read,
                   extras.shown_only != 0 ? &held : nullptr);
        patches[i].firmware = code_of(read.firmware).bits;
        if (extras.shown_only != 0) settle_held(extras, patches[i], held);
        trim_patch(patches[i], &pool);
        trim_records(patches[i].records);
        if (!patches[i].sound) sound = false;
    }
    tell_unused_settings(c.settings, use);
    tell_mixed_firmwares(patches);
    return patches;
}

void write_held_diagnostics(patch_extras& extras, bool (*shown)(const void* context, std::size_t pi),
                            const void* context) {
    for (std::size_t pi = 0; pi < extras.held.size(); ++pi) {
        std::string& held = extras.held[pi];
        if (held.empty()) continue;
        if (shown(context, pi)) {
            std::fputs(held.c_str(), stderr);
        } else {
            extras.hidden_lines += line_count(held);
            ++extras.hidden_patches;
        }
        std::string().swap(held);
    }
}

void tell_hidden_diagnostics(const patch_extras& extras) {
    if (extras.hidden_lines == 0) return;
    tell(std::to_string(extras.hidden_lines) + (extras.hidden_lines == 1 ? " diagnostic" : " diagnostics") + " of " +
         std::to_string(extras.hidden_patches) + (extras.hidden_patches == 1 ? " patch" : " patches") +
         " that --only does not show " + (extras.hidden_lines == 1 ? "was" : "were") + " left out");
}

void tell_unused_settings(const vkp_settings& settings, const placeholder_use& use) {
    for (int k = 0; k < vkp_placeholder_count; ++k) {
        const vkp_setting& value = settings.of[k];
        if (value.length == 0 || (use.used >> k & 1) != 0) continue;
        char digits[2 * vkp_setting_room];
        put_hex_bytes(value.bytes, value.length, digits);
        std::string others;
        for (int j = 0; j < vkp_placeholder_count; ++j)
            if (j != k && (use.written >> j & 1) != 0 && same_letters(vkp_placeholder_names[j], vkp_placeholder_names[k]))
                others += std::string(others.empty() ? "; the patches write " : " and ") + vkp_placeholder_names[j];
        tell(std::string("warning: --set ") + vkp_placeholder_names[k] + "=" + std::string(digits, 2 * value.length) +
             " is used by no patch" + others);
    }
}
