// The SSE2 kernels: sixteen bytes a step. The digit kernels are written once
// over how a nibble becomes its digit, which SSE2 does by arithmetic and SSSE3
// by a table lookup (kernels_ssse3.h). Included inside a level's namespace
// (fast-paths.md).
#ifndef PATCHCMP_IN_LEVEL
#error "kernels_sse2.h belongs inside a level: include it after a level_<name>.h"
#endif
#ifndef PATCHCMP_KERNELS_SSE2_TAKEN
#define PATCHCMP_KERNELS_SSE2_TAKEN

namespace sse2_kernels {

inline __m128i load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void store(void* at, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(at), value); }

inline std::uint64_t difference_mask(const unsigned char* a, const unsigned char* b,
                                     std::size_t count) {
    std::uint64_t differing = 0;
    for (std::size_t at = 0; at < count; at += 16) {
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(a + at), load(b + at))));
        differing |= static_cast<std::uint64_t>(~equal & 0xFFFF) << at;
    }
    return count < 64 ? differing & ((std::uint64_t{1} << count) - 1) : differing;
}

inline std::uint64_t window_mask(const unsigned char* a, const unsigned char* b) {
    return difference_mask(a, b, 64);
}

// The high and the low nibble of each byte, each in a byte of its own.
inline __m128i high_nibbles(__m128i bytes) {
    return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
}
inline __m128i low_nibbles(__m128i bytes) { return _mm_and_si128(bytes, _mm_set1_epi8(0x0F)); }

// The digit of each of sixteen nibbles: '0' on, and 'A' - 10 on past 9.
struct arithmetic_digits {
    __m128i operator()(__m128i nibbles) const {
        const __m128i letters =
            _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
        return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
    }
};

// The digits of each byte of a register: those of the first eight bytes in
// `first`, those of the other eight in `second`.
template <class Digits>
inline void split_digits(__m128i bytes, __m128i& first, __m128i& second) {
    const __m128i high = high_nibbles(bytes);
    const __m128i low = low_nibbles(bytes);
    first = Digits{}(_mm_unpacklo_epi8(high, low));
    second = Digits{}(_mm_unpackhi_epi8(high, low));
}

// The digits of a step of bytes, 32 characters whatever the count.
template <class Digits = arithmetic_digits>
inline void put_digits(char* out, const unsigned char* bytes, std::size_t) {
    __m128i first;
    __m128i second;
    split_digits<Digits>(load(bytes), first, second);
    store(out, first);
    store(out + 16, second);
}

template <class Digits = arithmetic_digits>
inline void put_sides(char* first, char* second, const unsigned char* a, const unsigned char* b,
                           std::size_t count) {
    put_digits<Digits>(first, a, count);
    put_digits<Digits>(second, b, count);
}

// Both sides of a short run in one register, the original bytes first, so that
// one conversion gives both; the blank between them is written between the
// two stores (3% faster on the first edition's 5% pair than after both).
template <class Digits = arithmetic_digits>
inline void put_short_sides(char* out, const unsigned char* a, const unsigned char* b, std::size_t count) {
    __m128i first;
    __m128i second;
    split_digits<Digits>(_mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(a))),
                                            _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(b)))),
                         first, second);
    store(out, first);
    out[2 * count] = ' ';
    store(out + 2 * count + 1, second);
}

// The eight digits of a value and ": ", in one store of sixteen characters.
template <class Digits = arithmetic_digits>
inline void put_address_digits(char* out, std::uint32_t value) {
    // The value's bytes, most significant first, then their nibbles in order.
    // The zero bytes past them give '0's, which an exclusive or turns into ": ".
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(value)));
    const __m128i nibbles = _mm_unpacklo_epi8(high_nibbles(bytes), low_nibbles(bytes));
    const __m128i colon = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, '0' ^ ':', '0' ^ ' ', 0, 0, 0, 0, 0, 0);
    store(out, _mm_xor_si128(Digits{}(nibbles), colon));
}

}  // namespace sse2_kernels

#endif  // PATCHCMP_KERNELS_SSE2_TAKEN
