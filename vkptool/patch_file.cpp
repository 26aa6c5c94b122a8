// Reading a patch file through the vkp reader.
#include "patch_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.h"
#include "platform.h"

namespace {

// A piece of the patch per read: large, so that a patch of 100 MB takes few
// calls, and small beside what the records may hold.
constexpr std::size_t piece_size = 1024 * 1024;
unsigned char piece[piece_size];

}  // namespace

void write_diagnostic(void* diagnostics, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                      const char* message) {
    const auto* d = static_cast<const patch_diagnostics*>(diagnostics);
    std::fprintf(stderr, "%s:%llu:%llu: %s: %s\n", d->name, static_cast<unsigned long long>(line),
                 static_cast<unsigned long long>(column), severity == vkp_severity::error ? "error" : "warning",
                 message);
}

std::string patch_display_name(const char* name) { return std::strcmp(name, "-") == 0 ? "<stdin>" : shown_name(name); }

bool read_patch_file(const char* name, vkp_reader& reader) {
    const bool from_standard_input = std::strcmp(name, "-") == 0;
    // A regular file is read to the size it has; anything else to its end.
    std::uint64_t size = 0;
    bool sized = false;
    const int fd = from_standard_input ? standard_input() : open_for_reading(name, size, sized);
    if (fd < 0) {
        tell_failure("open", name);
        return false;
    }
    for (std::uint64_t taken = 0; !sized || taken < size;) {
        const long got = read_some(fd, piece, piece_size);
        if (got < 0) {
            tell_failure("read", name);
            if (!from_standard_input) close_input(fd);
            return false;
        }
        if (got == 0) break;
        taken += static_cast<std::uint64_t>(got);
        read_vkp(reader, reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
    }
    end_vkp(reader);
    if (!from_standard_input) close_input(fd);
    return true;
}

namespace {

struct loading {
    patch_diagnostics diagnostics;
    patch* p;
};

void keep_record(void* context, const vkp_record& record) { add_record(*static_cast<loading*>(context)->p, record); }

void pass_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                     const char* message) {
    write_diagnostic(&static_cast<loading*>(context)->diagnostics, severity, line, column, message);
}

}  // namespace

void load_patch(const char* name, patch& p) {
    p.name = patch_display_name(name);
    loading l{{p.name.c_str()}, &p};
    static vkp_reader reader;
    start_vkp(reader, vkp_sink{keep_record, pass_diagnostic, &l});
    p.read = read_patch_file(name, reader);
    p.sound = p.read && reader.errors == 0;
}
