// The SSSE3 kernels: the SSE2 ones with each nibble's digit looked up by a byte
// shuffle, and the arrow style's spaced digits put in place by shuffles.
// Included inside a level's namespace, after kernels_sse2.h (fast-paths.md).
#ifndef PATCHCMP_IN_LEVEL
#error "kernels_ssse3.h belongs inside a level: include it after a level_<name>.h"
#endif
#ifndef PATCHCMP_KERNELS_SSSE3_TAKEN
#define PATCHCMP_KERNELS_SSSE3_TAKEN

namespace ssse3_kernels {

using sse2_kernels::load;
using sse2_kernels::store;

// The digit of each of sixteen nibbles, from the table of sixteen digits.
struct shuffled_digits {
    __m128i operator()(__m128i nibbles) const { return _mm_shuffle_epi8(load(hex_digits), nibbles); }
};

inline void put_digits(char* out, const unsigned char* bytes, std::size_t count) {
    sse2_kernels::put_digits<shuffled_digits>(out, bytes, count);
}

inline void put_sides(char* first, char* second, const unsigned char* a, const unsigned char* b,
                           std::size_t count) {
    sse2_kernels::put_sides<shuffled_digits>(first, second, a, b, count);
}

inline void put_short_sides(char* out, const unsigned char* a, const unsigned char* b, std::size_t count) {
    sse2_kernels::put_short_sides<shuffled_digits>(out, a, b, count);
}

inline void put_address_digits(char* out, std::uint32_t value) {
    sse2_kernels::put_address_digits<shuffled_digits>(out, value);
}

// Character j of a spaced side is the high digit of byte j / 3 when j % 3 is 0,
// its low digit when 1, and a blank when 2; these are the shuffles (0x80 gives
// a zero byte) and the blanks for the three sixteen-character pieces of a side.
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

inline constexpr spacing_masks spacing = make_spacing_masks();

inline void put_spaced_digits(char* out, const unsigned char* bytes, std::size_t count) {
    const __m128i sixteen = load(bytes);
    const __m128i high = shuffled_digits{}(sse2_kernels::high_nibbles(sixteen));
    const __m128i low = shuffled_digits{}(sse2_kernels::low_nibbles(sixteen));
    // Two pieces hold ten bytes' worth, which is all a first-edition run needs.
    const int pieces = count > 10 ? 3 : 2;
    for (int piece = 0; piece < pieces; ++piece) {
        const __m128i spaced = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(high, load(spacing.high[piece])),
                                                         _mm_shuffle_epi8(low, load(spacing.low[piece]))),
                                            load(spacing.blanks[piece]));
        store(out + 16 * piece, spaced);
    }
}

}  // namespace ssse3_kernels

#endif  // PATCHCMP_KERNELS_SSSE3_TAKEN
