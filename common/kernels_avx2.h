// The AVX2 kernels: 32 bytes a step for the window's mask, and both sides of a
// vkp line converted in one register. Included inside a level's namespace,
// after kernels_ssse3.h (fast-paths.md).
#ifndef PATCHCMP_IN_LEVEL
#error "kernels_avx2.h belongs inside a level: include it after a level_<name>.h"
#endif
#ifndef PATCHCMP_KERNELS_AVX2_TAKEN
#define PATCHCMP_KERNELS_AVX2_TAKEN

namespace avx2_kernels {

inline __m256i load(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }

inline std::uint64_t window_mask(const unsigned char* a, const unsigned char* b) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(a), load(b))));
    const auto high =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(a + 32), load(b + 32))));
    return ~(static_cast<std::uint64_t>(high) << 32 | low);
}

// Each half of the register takes a half of each side, the original bytes
// first, so that interleaving the nibbles gives each side's digits in order.
inline void put_sides(char* first, char* second, const unsigned char* a, const unsigned char* b,
                           std::size_t) {
    const __m256i both = _mm256_permute4x64_epi64(
        _mm256_inserti128_si256(_mm256_castsi128_si256(sse2_kernels::load(a)), sse2_kernels::load(b), 1), 0xD8);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(both, 4), nibble);
    const __m256i low = _mm256_and_si256(both, nibble);
    const __m256i digits = load(hex_digits);
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(first)),
                        _mm256_shuffle_epi8(digits, _mm256_unpacklo_epi8(high, low)));
    _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(second)),
                        _mm256_shuffle_epi8(digits, _mm256_unpackhi_epi8(high, low)));
}

}  // namespace avx2_kernels

#endif  // PATCHCMP_KERNELS_AVX2_TAKEN
