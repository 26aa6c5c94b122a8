// The patch line writer: the three line styles, built straight into the listing
// where an engine settles a run, so that a line costs no call and no copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"

enum class line_style {
    arrow,  // "000010: 41  -> 42 "
    vkp6,   // "000010: 41 42"
    vkp8,   // "00000010: 41 42"
};

// The longest run a patch line is asked to show; the second edition's blocks
// are at most this long.
constexpr std::size_t max_run_length = 256;

// Enough for any patch line: an address of up to eight digits, ": ", three
// characters per byte on each side, " -> " and the line end.
constexpr std::size_t max_patch_line = 8 + 2 + 3 * max_run_length + 4 + 3 * max_run_length + 1;

// The writer reads the bytes of a run and writes the digits of a line in steps
// of this many bytes, past the end of a shorter run: callers leave that much room.
constexpr std::size_t line_step = 16;

// What a line may write past its own end: a step of spaced digits.
constexpr std::size_t line_overshoot = 3 * line_step;

// The bytes of a run that the writer reads: its length rounded up to a step,
// and at least one step.
constexpr std::size_t bytes_read_for(std::size_t count) {
    return count <= line_step ? line_step : (count + line_step - 1) / line_step * line_step;
}

namespace patch_line_parts {

inline constexpr char hex_digits[] = "0123456789ABCDEF";

// Upper-case hex digits for every byte value, followed by two blanks, so that a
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

inline constexpr hex_table byte_hex = make_hex_table();

#if PATCHCMP_SSE2
// Digits for sixteen nibbles, one in each byte.
inline __m128i nibble_digits(__m128i nibbles) {
    __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

// The high and the low nibble of each byte, each in a byte of its own.
inline __m128i high_nibbles(__m128i bytes) {
    return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
}
inline __m128i low_nibbles(__m128i bytes) { return _mm_and_si128(bytes, _mm_set1_epi8(0x0F)); }

// The digits of sixteen bytes, 32 characters.
inline void put_sixteen_hex(char* out, const unsigned char* bytes) {
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i high = high_nibbles(sixteen);
    __m128i low = low_nibbles(sixteen);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), nibble_digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), nibble_digits(_mm_unpackhi_epi8(high, low)));
}
#endif

// The eight hex digits of a 32-bit value, most significant first.
inline void put_eight_digits(char* out, std::uint32_t value) {
#if PATCHCMP_SSE2
    // The value's bytes, most significant first, then their nibbles in order.
    __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(value)));
    __m128i nibbles = _mm_unpacklo_epi8(high_nibbles(bytes), low_nibbles(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), nibble_digits(nibbles));
#else
    if constexpr (std::endian::native == std::endian::little) {
        // Each nibble into a byte of its own, the last nibble in the first byte;
        // the byte swap then puts the first digit first. No byte carries into the
        // next, so the digits and the letters are made eight at a time.
        std::uint64_t x = value;
        x = ((x & 0xFFFF0000) << 16) | (x & 0xFFFF);
        x = ((x & 0x0000FF000000FF00) << 8) | (x & 0x000000FF000000FF);
        x = ((x & 0x00F000F000F000F0) << 4) | (x & 0x000F000F000F000F);
        x = __builtin_bswap64(x);
        const std::uint64_t letters = ((x + 0x0606060606060606) >> 4) & 0x0101010101010101;
        x += 0x3030303030303030 + letters * ('A' - '0' - 10);
        std::memcpy(out, &x, 8);
    } else {
        for (int at = 0; at < 8; at += 2, value <<= 8) std::memcpy(out + at, byte_hex.digits[value >> 24], 2);
    }
#endif
}

// How many digits an address shows with at least `width` (6 or 8): more when it
// needs them.
inline std::size_t address_digits(std::uint32_t address, std::size_t width) {
    if (width == 8) return 8;
    return address < 0x1000000 ? 6 : address < 0x10000000 ? 7 : 8;
}

// The address with address_digits digits and ": ". The digits are written eight
// at a time from the address moved to the top, and the colon overwrites what
// lies past the last one.
inline char* put_address(char* out, std::uint32_t address, std::size_t width) {
    const std::size_t digits = address_digits(address, width);
    put_eight_digits(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) << (4 * (8 - digits))));
    std::memcpy(out + digits, ": ", 2);
    return out + digits + 2;
}

// The digits of `count` bytes, one string; reads bytes_read_for(count) bytes.
inline char* put_hex(char* out, const unsigned char* bytes, std::size_t count) {
#if PATCHCMP_SSE2
    // The first step is taken whatever the length, so that a line of up to a
    // step costs no branch on its length.
    put_sixteen_hex(out, bytes);
    for (std::size_t i = line_step; i < count; i += line_step) put_sixteen_hex(out + 2 * i, bytes + i);
#else
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, byte_hex.digits[bytes[i]], 2);
#endif
    return out + 2 * count;
}

// Both sides in the vkp styles: the original bytes' digits, a blank, the patched
// bytes' digits. Reads bytes_read_for(count) bytes of each.
template <bool short_runs>
inline char* put_vkp_sides(char* out, const unsigned char* original, const unsigned char* patched,
                           std::size_t count) {
#if PATCHCMP_SSE2
    // The first edition's runs: seldom more than eight bytes, so both sides go in
    // one register, converted at once. (The block lines of vkp8 vary in length
    // up to the block's, and a branch on it would be a coin toss.)
    if (short_runs && count <= 8) {
        __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(original)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(patched)));
        __m128i high = high_nibbles(both);
        __m128i low = low_nibbles(both);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), nibble_digits(_mm_unpacklo_epi8(high, low)));
        out += 2 * count;
        *out++ = ' ';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), nibble_digits(_mm_unpackhi_epi8(high, low)));
        return out + 2 * count;
    }
#endif
    out = put_hex(out, original, count);
    *out++ = ' ';
    return put_hex(out, patched, count);
}

// Each byte's digits and a blank: three characters, copied as four, so that one
// stray character follows, which the next piece of the line overwrites.
inline char* put_hex_spaced(char* out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 3 * i, byte_hex.digits[bytes[i]], 4);
    return out + 3 * count;
}

}  // namespace patch_line_parts

#if PATCHCMP_SSE2
// Whether the processor has SSSE3, whose byte shuffle spaces the arrow style's
// digits; settled by start_listing, and false until then.
extern bool arrow_with_ssse3;

// The whole arrow line for a run of 5 to line_step bytes, with SSSE3: out of
// line, as the rest of the program is built for SSE2 alone.
char* put_arrow_line_ssse3(char* out, std::uint32_t address, const unsigned char* original,
                           const unsigned char* patched, std::size_t count);

// Whether the processor has AVX2; settled by start_listing, and false until
// then. Both comparers then walk in copies built for AVX2, whose vkp lines
// convert both sides of a run at once.
extern bool with_avx2;

// A whole vkp line for a run of up to line_step bytes, with AVX2: both sides are
// converted at once, in one register. Called only where with_avx2 is set.
template <line_style style>
inline __attribute__((target("avx2"))) char* put_vkp_line_avx2(char* out, std::uint32_t address,
                                                              const unsigned char* original,
                                                              const unsigned char* patched,
                                                              std::size_t count) {
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                            'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m128i digits128 = _mm256_castsi256_si128(digits);
    const __m128i nibble_mask = _mm256_castsi256_si128(low_nibble);
    const std::size_t shown = patch_line_parts::address_digits(address, style == line_style::vkp6 ? 6 : 8);
    // The address moved to the top, its bytes most significant first, gives the
    // digits, and the zero nibbles past them '0's, which one exclusive or turns
    // into ": " where the address has eight digits, so that both are one store.
    const __m128i address_bytes = _mm_cvtsi32_si128(static_cast<int>(
        __builtin_bswap32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) << (4 * (8 - shown))))));
    const __m128i address_nibbles = _mm_unpacklo_epi8(
        _mm_and_si128(_mm_srli_epi16(address_bytes, 4), nibble_mask), _mm_and_si128(address_bytes, nibble_mask));
    const __m128i colon = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, '0' ^ ':', '0' ^ ' ', 0, 0, 0, 0, 0, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_xor_si128(_mm_shuffle_epi8(digits128, address_nibbles), colon));
    if (style == line_style::vkp6) std::memcpy(out + shown, ": ", 2);
    char* const sides = out + shown + 2;
    __m256i first_side;
    __m256i second_side;
    if (style == line_style::vkp6 && count <= 8) {
        // The first edition's runs: seldom more than eight bytes, so both sides
        // go in one half, the original bytes first.
        const __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(original)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(patched)));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(both, 4), nibble_mask);
        const __m128i low = _mm_and_si128(both, nibble_mask);
        // What the upper halves hold is overwritten by what follows or lies
        // past the line's end.
        first_side = _mm256_castsi128_si256(_mm_shuffle_epi8(digits128, _mm_unpacklo_epi8(high, low)));
        second_side = _mm256_castsi128_si256(_mm_shuffle_epi8(digits128, _mm_unpackhi_epi8(high, low)));
    } else {
        // Each half of the register takes a half of each side, the original
        // bytes first, so that interleaving the nibbles gives each side's digits
        // in order.
        const __m256i both = _mm256_permute4x64_epi64(
            _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(original))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(patched)), 1),
            0xD8);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(both, 4), low_nibble);
        const __m256i low = _mm256_and_si256(both, low_nibble);
        first_side = _mm256_shuffle_epi8(digits, _mm256_unpacklo_epi8(high, low));
        second_side = _mm256_shuffle_epi8(digits, _mm256_unpackhi_epi8(high, low));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sides), first_side);
    sides[2 * count] = ' ';
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sides + 2 * count + 1), second_side);
    sides[4 * count + 1] = '\n';
    return sides + 4 * count + 2;
}
#endif

// Formats one patch line, "\n" included, at `out` and returns the end of the
// line. Reads bytes_read_for(count) bytes of each side and may write up to
// line_overshoot characters past the line's end.
template <line_style style>
inline char* put_patch_line(char* out, std::uint32_t address, const unsigned char* original,
                            const unsigned char* patched, std::size_t count) {
    using namespace patch_line_parts;
    if constexpr (style == line_style::arrow) {
#if PATCHCMP_SSE2
        // Short runs, the most on a sparsely or randomly patched pair, cost less
        // by the table below than by a call.
        if (arrow_with_ssse3 && count > 4 && count <= line_step)
            return put_arrow_line_ssse3(out, address, original, patched, count);
#endif
        out = put_address(out, address, 6);
        out = put_hex_spaced(out, original, count);
        std::memcpy(out, " -> ", 4);
        out = put_hex_spaced(out + 4, patched, count);
    } else {
        out = put_address(out, address, style == line_style::vkp8 ? 8 : 6);
        out = put_vkp_sides<style == line_style::vkp6>(out, original, patched, count);
    }
    *out++ = '\n';
    return out;
}

// put_patch_line for a run of which only `count` bytes may be read: the run is
// copied where the writer's steps may read past it.
template <line_style style>
char* put_copied_patch_line(char* out, std::uint32_t address, const unsigned char* original,
                            const unsigned char* patched, std::size_t count);

// put_patch_line where `readable` bytes of each side may be read from the run's
// start (at least `count`): read in place when the writer's steps fit, copied
// first where they do not (at the end of the bytes an engine was handed).
template <line_style style>
inline char* put_run_line(char* out, std::uint32_t address, const unsigned char* original,
                          const unsigned char* patched, std::size_t count, std::size_t readable) {
    if (readable < bytes_read_for(count))
        return put_copied_patch_line<style>(out, address, original, patched, count);
    return put_patch_line<style>(out, address, original, patched, count);
}

// The listing on its way to standard output: lines are built in one large
// buffer, which is handed to stdio whole. `listing_next` is where the next line
// goes; a line started at or before `listing_last_start` always fits.
extern char* listing_next;
extern char* const listing_last_start;
// Standard output is a console, which gets each line as soon as it is made.
extern bool listing_to_console;

// Hands the lines gathered so far to standard output; the first write that fails
// ends the run with "cannot write standard output". To a console it also flushes.
void pass_listing_on();

// Settles whether standard output is a console; called before the first line.
void start_listing();

// Where the program's engines hand each settled run: a patch line of the style
// on the listing. `readable` bytes of each side may be read from the run's start
// (at least `count`); where fewer than the writer's steps remain, the run is
// copied out first.
template <line_style style>
struct listing_sink {
    void take(std::uint32_t address, const unsigned char* original, const unsigned char* patched,
              std::size_t count, std::size_t readable) const {
        if (listing_next > listing_last_start) pass_listing_on();
        listing_next = put_run_line<style>(listing_next, address, original, patched, count, readable);
        if (listing_to_console) pass_listing_on();
    }
    // Whether take_line builds its lines with AVX2, where `avx2` is set.
    static constexpr bool avx2_lines = style != line_style::arrow;
    // For the lines of the engines' windows, where the room is checked once a
    // window and the end of the listing stays in a register: `open_lines` gives
    // where the lines go, `room_for_lines` makes room for a window's lines
    // (max_patch_line characters in all, overshoot included) and gives where they
    // go now, each `take_line` builds one of 1 to line_step bytes, of which a
    // step may be read, and gives where the next goes, and `close_lines` takes
    // the end. `take_short` is take_line where a line of 0 bytes is built and
    // dropped, so that where whether a block's line is due is a coin toss, no
    // branch decides it. `avx2` is set only in code built for AVX2.
    char* open_lines() const { return listing_next; }
    char* room_for_lines(char* out) const {
        if (out <= listing_last_start) return out;
        listing_next = out;
        pass_listing_on();
        return listing_next;
    }
    template <bool avx2>
    char* take_line(char* out, std::uint32_t address, const unsigned char* original,
                    const unsigned char* patched, std::size_t count) const {
        if (count > line_step) __builtin_unreachable();
#if PATCHCMP_SSE2
        if constexpr (avx2 && avx2_lines)
            return put_vkp_line_avx2<style>(out, address, original, patched, count);
#endif
        return put_patch_line<style>(out, address, original, patched, count);
    }
    template <bool avx2>
    char* take_short(char* out, std::uint32_t address, const unsigned char* original,
                     const unsigned char* patched, std::size_t count) const {
        char* const end = take_line<avx2>(out, address, original, patched, count);
        return out + ((end - out) & -static_cast<std::ptrdiff_t>(count != 0));
    }
    void close_lines(char* out) const {
        listing_next = out;
        if (listing_to_console) pass_listing_on();
    }
};

// Where the tests' engines hand each run: a function and its context.
struct run_sink {
    void (*take_run)(void* context, std::uint32_t address, const unsigned char* original,
                     const unsigned char* patched, std::size_t count, std::size_t readable);
    void* context;
    void take(std::uint32_t address, const unsigned char* original, const unsigned char* patched,
              std::size_t count, std::size_t readable) const {
        take_run(context, address, original, patched, count, readable);
    }
    // The window lines of listing_sink, each handed on when it shows a byte;
    // the engines take their AVX2 paths for them wherever they may.
    static constexpr bool avx2_lines = true;
    char* open_lines() const { return nullptr; }
    char* room_for_lines(char* out) const { return out; }
    template <bool avx2>
    char* take_line(char* out, std::uint32_t address, const unsigned char* original,
                    const unsigned char* patched, std::size_t count) const {
        take_run(context, address, original, patched, count, bytes_read_for(count));
        return out;
    }
    template <bool avx2>
    char* take_short(char* out, std::uint32_t address, const unsigned char* original,
                     const unsigned char* patched, std::size_t count) const {
        return count != 0 ? take_line<avx2>(out, address, original, patched, count) : out;
    }
    void close_lines(char*) const {}
};
