// Finding differences between two stretches of bytes a word or a long stride at
// a time, in the same code at every instruction set level: equal stretches are
// the common case in firmware images. The masks of densely patched windows are
// each level's own (kernels_*.h).
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "scan.h is plain code, shared by every level: include it before the level begins"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>


// The bits of the eight bytes at a and b that differ.
inline std::uint64_t difference_word(const unsigned char* a, const unsigned char* b) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x ^ y;
}

// Which of the eight bytes of a nonzero difference word comes first, or last,
// in memory.
inline std::size_t first_differing_byte(std::uint64_t difference) {
    int bits = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                          : std::countl_zero(difference);
    return static_cast<std::size_t>(bits / 8);
}

inline std::size_t last_differing_byte(std::uint64_t difference) {
    int bits = std::endian::native == std::endian::little ? std::countl_zero(difference)
                                                          : std::countr_zero(difference);
    return 7 - static_cast<std::size_t>(bits / 8);
}

// first_difference once the first eight bytes have been found equal.
std::size_t first_difference_beyond_word(const unsigned char* a, const unsigned char* b,
                                         std::size_t length);

// Index of the first byte where a and b differ, or `length` when they agree. The
// next word is looked at here, since in a densely patched pair the next
// difference is seldom further away.
inline std::size_t first_difference(const unsigned char* a, const unsigned char* b,
                                    std::size_t length) {
    if (length < 8) {
        std::size_t i = 0;
        while (i < length && a[i] == b[i]) ++i;
        return i;
    }
    if (std::uint64_t x = difference_word(a, b)) return first_differing_byte(x);
    return first_difference_beyond_word(a, b, length);
}

// One past the index of the last byte where a and b differ, or 0 when they agree.
std::size_t last_difference_end(const unsigned char* a, const unsigned char* b,
                                std::size_t length);

// Bit t is set when byte t of the eight at a and at b differs.
inline unsigned word_difference_mask(const unsigned char* a, const unsigned char* b) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7F;
        std::uint64_t x = difference_word(a, b);
        // The top bit of each byte is set when any bit of the byte is.
        std::uint64_t nonzero = (((x & low_bits) + low_bits) | x) & ~low_bits;
        // One multiplication gathers the eight top bits into the top byte.
        return static_cast<unsigned>(((nonzero >> 7) * 0x0102040810204080) >> 56);
    } else {
        unsigned differing = 0;
        for (unsigned t = 0; t < 8; ++t) differing |= static_cast<unsigned>(a[t] != b[t]) << t;
        return differing;
    }
}
