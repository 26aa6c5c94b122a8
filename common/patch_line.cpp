// The patch line writer: the three line styles and the buffered listing on
// standard output.
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "listing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform.h"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Upper-case hex digits for every byte value, followed by a blank, so that a
// byte costs one copy in either style.
struct hex_table {
    char digits[256][4];
};

constexpr hex_table make_hex_table() {
    hex_table table{};
    for (int value = 0; value < 256; ++value) {
        table.digits[value][0] = hex_digits[value >> 4];
        table.digits[value][1] = hex_digits[value & 15];
        table.digits[value][2] = ' ';
        table.digits[value][3] = ' ';
    }
    return table;
}

constexpr hex_table byte_hex = make_hex_table();

// The address in upper-case hex with at least `width` (6 or 8) digits; more when
// the value needs them, so nothing is cut.
char* put_address(char* out, std::uint32_t address, std::size_t width) {
    std::size_t digits = 8;
    if (width == 6 && address < 0x10000000) digits = address < 0x1000000 ? 6 : 7;
    // Two digits at a time from the right; a seventh digit stands alone.
    std::size_t at = digits;
    for (; at >= 2; address >>= 8) {
        at -= 2;
        std::memcpy(out + at, byte_hex.digits[address & 255], 2);
    }
    if (at == 1) out[0] = hex_digits[address & 15];
    std::memcpy(out + digits, ": ", 2);
    return out + digits + 2;
}

char* put_bytes(char* out, const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight bytes at a time: their nibbles side by side, each turned into its digit.
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    for (; i + 8 <= count; i += 8, out += 16) {
        __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i high = _mm_and_si128(_mm_srli_epi16(eight, 4), low_nibbles);
        __m128i low = _mm_and_si128(eight, low_nibbles);
        __m128i nibbles = _mm_unpacklo_epi8(high, low);
        __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
        __m128i digits = _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits);
    }
#endif
    for (; i < count; ++i, out += 2) std::memcpy(out, byte_hex.digits[bytes[i]], 2);
    return out;
}

// Each byte and its blank take three characters; the copy of four leaves one
// stray character, which the next piece of the line overwrites.
char* put_bytes_spaced(char* out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, byte_hex.digits[bytes[i]], 4);
    return out;
}

inline std::size_t format_line(char* out, line_style style, std::uint32_t address,
                               const unsigned char* original, const unsigned char* patched,
                               std::size_t count) {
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

}  // namespace

std::size_t format_patch_line(char* out, line_style style, std::uint32_t address,
                              const unsigned char* original,
                              const unsigned char* patched, std::size_t count) {
    return format_line(out, style, address, original, patched, count);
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

}  // namespace

void write_patch_line(line_style style, std::uint32_t address,
                      const unsigned char* original, const unsigned char* patched,
                      std::size_t count) {
    if (sizeof listing - listing_used < max_patch_line) pass_listing_on();
    listing_used += format_line(listing + listing_used, style, address, original, patched, count);
    if (to_console < 0) to_console = output_is_console() ? 1 : 0;
    if (to_console) {
        pass_listing_on();
        if (std::fflush(stdout) != 0) fail("cannot write standard output");
    }
}

namespace {

// One sink for each style, so that the style is settled when the line is built.
template <line_style style>
void take_run(void*, std::uint32_t address, const unsigned char* original,
              const unsigned char* patched, std::size_t count) {
    write_patch_line(style, address, original, patched, count);
}

}  // namespace

void spill_listing() {
    if (listing_used > 0) std::fwrite(listing, 1, listing_used, stdout);
    listing_used = 0;
}

run_sink listing_sink(line_style style) {
    switch (style) {
    case line_style::arrow: return {take_run<line_style::arrow>, nullptr};
    case line_style::vkp6: return {take_run<line_style::vkp6>, nullptr};
    case line_style::vkp8: break;
    }
    return {take_run<line_style::vkp8>, nullptr};
}

void finish_listing() {
    pass_listing_on();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write standard output");
}
