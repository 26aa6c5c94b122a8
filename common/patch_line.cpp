// The patch line writer: the three line styles and the buffered listing on
// standard output.
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "listing.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

const char hex_digits[] = "0123456789ABCDEF";

// Two upper-case digits for every byte value, so a byte costs one copy.
struct hex_pairs {
    char pair[256][2];
};

constexpr hex_pairs make_hex_pairs() {
    hex_pairs table{};
    for (int value = 0; value < 256; ++value) {
        table.pair[value][0] = hex_digits[value >> 4];
        table.pair[value][1] = hex_digits[value & 15];
    }
    return table;
}

constexpr hex_pairs byte_hex = make_hex_pairs();

// The address in upper-case hex with at least `width` digits; more when the
// value needs them, so nothing is cut.
char* put_address(char* out, std::uint32_t address, int width) {
    int digits = 8;
    while (digits > width && (address >> ((digits - 1) * 4)) == 0) --digits;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = hex_digits[(address >> shift) & 15];
    *out++ = ':';
    *out++ = ' ';
    return out;
}

char* put_bytes(char* out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, out += 2) std::memcpy(out, byte_hex.pair[bytes[i]], 2);
    return out;
}

char* put_bytes_spaced(char* out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        std::memcpy(out, byte_hex.pair[bytes[i]], 2);
        out[2] = ' ';
    }
    return out;
}

}  // namespace

std::size_t format_patch_line(char* out, line_style style, std::uint32_t address,
                              const unsigned char* original,
                              const unsigned char* patched, std::size_t count) {
    char* end = out;
    if (style == line_style::arrow) {
        end = put_address(end, address, 6);
        end = put_bytes_spaced(end, original, count);
        std::memcpy(end, " -> ", 4);
        end = put_bytes_spaced(end + 4, patched, count);
    } else {
        end = put_address(end, address, style == line_style::vkp8 ? 8 : 6);
        end = put_bytes(end, original, count);
        *end++ = ' ';
        end = put_bytes(end, patched, count);
    }
    *end++ = '\n';
    return static_cast<std::size_t>(end - out);
}

namespace {

// Lines are gathered here and handed to stdio in large writes; stdio's text mode
// still turns each "\n" into the platform's line end.
char listing[64 * 1024];
std::size_t listing_used = 0;
int to_console = -1;

void pass_listing_on() {
    if (listing_used == 0) return;
    std::size_t length = listing_used;
    listing_used = 0;
    if (std::fwrite(listing, 1, length, stdout) != length) fail("cannot write standard output");
}

void take_run(void* context, std::uint32_t address, const unsigned char* original,
              const unsigned char* patched, std::size_t count) {
    write_patch_line(*static_cast<const line_style*>(context), address, original, patched,
                     count);
}

line_style styles[] = {line_style::arrow, line_style::vkp6, line_style::vkp8};

}  // namespace

void spill_listing() {
    if (listing_used > 0) std::fwrite(listing, 1, listing_used, stdout);
    listing_used = 0;
}

run_sink listing_sink(line_style style) {
    return {take_run, &styles[static_cast<int>(style)]};
}

void write_patch_line(line_style style, std::uint32_t address,
                      const unsigned char* original, const unsigned char* patched,
                      std::size_t count) {
    if (sizeof listing - listing_used < max_patch_line) pass_listing_on();
    listing_used += format_patch_line(listing + listing_used, style, address, original,
                                      patched, count);
    if (to_console < 0) to_console = isatty(fileno(stdout)) ? 1 : 0;
    if (to_console) {
        pass_listing_on();
        if (std::fflush(stdout) != 0) fail("cannot write standard output");
    }
}

void finish_listing() {
    pass_listing_on();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write standard output");
}
