// The listing on standard output, the arrow style's SSSE3 lines, and the writer
// for runs of which only their own bytes may be read.
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "listing.h"
#include "platform.h"

namespace {

// Large enough that a dense listing goes out in few writes, small enough to stay
// in the processor's cache beside the inputs' buffers (a megabyte was slower on
// the 5% pair). The lines are handed to stdio, whose text mode still turns each
// "\n" into the platform's line end.
constexpr std::size_t listing_size = 128 * 1024;

char listing[listing_size + max_patch_line + line_overshoot];

}  // namespace

char* listing_next = listing;
char* const listing_last_start = listing + listing_size;
bool listing_to_console = false;

void start_listing() {
    listing_to_console = output_is_console();
#if PATCHCMP_SSE2
    arrow_with_ssse3 = __builtin_cpu_supports("ssse3");
    with_avx2 = __builtin_cpu_supports("avx2");
#endif
}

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

#if PATCHCMP_SSE2
bool arrow_with_ssse3 = false;
bool with_avx2 = false;

namespace {

// Byte j of a spaced side is the high digit of byte j / 3 when j % 3 is 0, its
// low digit when 1, and a blank when 2; these are the shuffles (0x80 gives a zero
// byte) and the blanks for the three sixteen-byte pieces of a side.
struct spacing_masks {
    unsigned char high[3][16];
    unsigned char low[3][16];
    unsigned char blanks[3][16];
};

constexpr spacing_masks make_spacing_masks() {
    spacing_masks masks{};
    for (int piece = 0; piece < 3; ++piece) {
        for (int m = 0; m < 16; ++m) {
            const int j = 16 * piece + m;
            masks.high[piece][m] = static_cast<unsigned char>(j % 3 == 0 ? j / 3 : 0x80);
            masks.low[piece][m] = static_cast<unsigned char>(j % 3 == 1 ? j / 3 : 0x80);
            masks.blanks[piece][m] = j % 3 == 2 ? ' ' : 0;
        }
    }
    return masks;
}

alignas(16) constexpr spacing_masks spacing = make_spacing_masks();

__attribute__((target("ssse3"))) __m128i load_mask(const unsigned char* mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// The spaced digits of up to sixteen bytes, "41 42 ", three pieces of sixteen.
__attribute__((target("ssse3"))) char* put_spaced_ssse3(char* out, const unsigned char* bytes,
                                                       std::size_t count) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(sixteen, 4), low_nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(sixteen, low_nibble));
    // Two pieces hold ten bytes' worth, which is all a first-edition run needs.
    const int pieces = count > 10 ? 3 : 2;
    for (int piece = 0; piece < pieces; ++piece) {
        __m128i spaced = _mm_or_si128(_mm_shuffle_epi8(high, load_mask(spacing.high[piece])),
                                      _mm_shuffle_epi8(low, load_mask(spacing.low[piece])));
        spaced = _mm_or_si128(spaced, load_mask(spacing.blanks[piece]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * piece), spaced);
    }
    return out + 3 * count;
}

}  // namespace

__attribute__((target("ssse3"))) char* put_arrow_line_ssse3(char* out, std::uint32_t address,
                                                           const unsigned char* original,
                                                           const unsigned char* patched,
                                                           std::size_t count) {
    out = patch_line_parts::put_address(out, address, 6);
    out = put_spaced_ssse3(out, original, count);
    std::memcpy(out, " -> ", 4);
    out = put_spaced_ssse3(out + 4, patched, count);
    *out++ = '\n';
    return out;
}
#endif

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
