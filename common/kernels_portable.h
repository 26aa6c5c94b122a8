// The portable kernels: plain C++ that gives the same results on any processor,
// of either byte order. Included inside a level's namespace (fast-paths.md);
// every level's kernels have these signatures.
#ifndef PATCHCMP_IN_LEVEL
#error "kernels_portable.h belongs inside a level: include it after a level_<name>.h"
#endif
#ifndef PATCHCMP_KERNELS_PORTABLE_TAKEN
#define PATCHCMP_KERNELS_PORTABLE_TAKEN

namespace portable_kernels {

// Bit t is set when byte t of the first `count` (1 to 64) at a and at b
// differs. Reads `count` rounded up to a step.
inline std::uint64_t difference_mask(const unsigned char* a, const unsigned char* b,
                                     std::size_t count) {
    std::uint64_t differing = 0;
    for (std::size_t at = 0; at < count; at += 8)
        differing |= static_cast<std::uint64_t>(word_difference_mask(a + at, b + at)) << at;
    return count < 64 ? differing & ((std::uint64_t{1} << count) - 1) : differing;
}

// difference_mask of a window of 64 bytes.
inline std::uint64_t window_mask(const unsigned char* a, const unsigned char* b) {
    return difference_mask(a, b, 64);
}

// The digits of `count` bytes (at most a step), one string.
inline void put_digits(char* out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, byte_hex.digits[bytes[i]], 2);
}

// The digits of `count` bytes (at most a step) of a at `first`, then of b at
// `second`, which may start inside what the first side's digits overwrite.
inline void put_sides(char* first, char* second, const unsigned char* a, const unsigned char* b,
                           std::size_t count) {
    put_digits(first, a, count);
    put_digits(second, b, count);
}

// The two sides of a vkp line for at most eight bytes a side: the digits of
// a, a blank, and the digits of b.
inline void put_short_sides(char* out, const unsigned char* a, const unsigned char* b,
                                 std::size_t count) {
    put_digits(out, a, count);
    out[2 * count] = ' ';
    put_digits(out + 2 * count + 1, b, count);
}

// Each byte's digits and a blank, for `count` bytes (at most a step): three
// characters, copied as four, so that one stray character follows, which the
// next piece of the line overwrites.
inline void put_spaced_digits(char* out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 3 * i, byte_hex.digits[bytes[i]], 4);
}

// The eight hex digits of a 32-bit value, most significant first, and ": ".
inline void put_address_digits(char* out, std::uint32_t value) {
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
    std::memcpy(out + 8, ": ", 2);
}

}  // namespace portable_kernels

#endif  // PATCHCMP_KERNELS_PORTABLE_TAKEN
