// The listing on standard output, and the writer for callers that hold exactly
// the bytes of a run.
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "listing.h"
#include "platform.h"

namespace {

// Large enough that a dense listing goes out in few writes, small against the
// memory bound. The lines are handed to stdio, whose text mode still turns each
// "\n" into the platform's line end.
constexpr std::size_t listing_size = 1024 * 1024;

char listing[listing_size + max_patch_line + line_overshoot];

}  // namespace

char* listing_next = listing;
char* const listing_last_start = listing + listing_size;
bool listing_to_console = false;

void start_listing() { listing_to_console = output_is_console(); }

void pass_listing_on() {
    auto length = static_cast<std::size_t>(listing_next - listing);
    listing_next = listing;
    if (length > 0 && std::fwrite(listing, 1, length, stdout) != length)
        fail("cannot write standard output");
    if (listing_to_console && std::fflush(stdout) != 0) fail("cannot write standard output");
}

void spill_listing() {
    auto length = static_cast<std::size_t>(listing_next - listing);
    listing_next = listing;
    if (length > 0) std::fwrite(listing, 1, length, stdout);
}

void finish_listing() {
    pass_listing_on();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write standard output");
}

template <line_style style>
char* put_copied_patch_line(char* out, std::uint32_t address, const unsigned char* original,
                            const unsigned char* patched, std::size_t count) {
    unsigned char original_copy[max_run_length + line_step] = {};
    unsigned char patched_copy[max_run_length + line_step] = {};
    std::memcpy(original_copy, original, count);
    std::memcpy(patched_copy, patched, count);
    return put_patch_line<style>(out, address, original_copy, patched_copy, count);
}

template char* put_copied_patch_line<line_style::arrow>(char*, std::uint32_t, const unsigned char*,
                                                        const unsigned char*, std::size_t);
template char* put_copied_patch_line<line_style::vkp6>(char*, std::uint32_t, const unsigned char*,
                                                       const unsigned char*, std::size_t);
template char* put_copied_patch_line<line_style::vkp8>(char*, std::uint32_t, const unsigned char*,
                                                       const unsigned char*, std::size_t);

namespace {

// A line in a buffer with room for the writer's overshoot, then moved to `out`,
// which need only hold the line.
template <line_style style>
std::size_t format_exactly(char* out, std::uint32_t address, const unsigned char* original,
                           const unsigned char* patched, std::size_t count) {
    char line[max_patch_line + line_overshoot];
    auto length = static_cast<std::size_t>(
        put_copied_patch_line<style>(line, address, original, patched, count) - line);
    std::memcpy(out, line, length);
    return length;
}

}  // namespace

std::size_t format_patch_line(char* out, line_style style, std::uint32_t address,
                              const unsigned char* original,
                              const unsigned char* patched, std::size_t count) {
    switch (style) {
    case line_style::arrow: return format_exactly<line_style::arrow>(out, address, original, patched, count);
    case line_style::vkp6: return format_exactly<line_style::vkp6>(out, address, original, patched, count);
    case line_style::vkp8: break;
    }
    return format_exactly<line_style::vkp8>(out, address, original, patched, count);
}
