// Hex bytes in a patch's text, sixteen digits at a time where the processor
// has SSE2 (every x86-64 one) and eight at a time in a word elsewhere: long hex
// records are most of what a patch of the archive holds, and a digit at a time
// was the reader's slowest loop (60% of `vkptool show` on the benchmark's
// patch). The word form is portable: the word is put in memory order, whatever
// the byte order. hex_run_length and decode_hex_run choose between the forms,
// here alone; a test holds every form against the digit-at-a-time one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The eight characters at `text` as a word whose byte i is character i.
inline std::uint64_t load_characters(const char* text) {
    std::uint64_t word;
    std::memcpy(&word, text, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

constexpr std::uint64_t every_byte(unsigned char value) { return 0x0101010101010101ULL * value; }

// Bit 7 of byte i is set when character i is a hex digit. Each test adds to
// every byte of seven-bit characters without a carry into the next.
inline std::uint64_t hex_digit_bits(std::uint64_t characters) {
    const std::uint64_t high = every_byte(0x80);
    const std::uint64_t seven_bit = ~characters & high;
    const std::uint64_t c = characters & ~high;
    const std::uint64_t digit = (c + every_byte(0x80 - '0')) & ~(c + every_byte(0x80 - '9' - 1));
    const std::uint64_t folded = c | every_byte(0x20);
    const std::uint64_t letter = (folded + every_byte(0x80 - 'a')) & ~(folded + every_byte(0x80 - 'f' - 1));
    return (digit | letter) & seven_bit & high;
}

// How many hex digits start the `length` characters at `text`, a word at a time.
inline std::size_t hex_run_length_by_words(const char* text, std::size_t length, const signed char* digit_values) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const std::uint64_t others = ~hex_digit_bits(load_characters(text + i)) & every_byte(0x80);
        if (others != 0) return i + static_cast<std::size_t>(std::countr_zero(others) / 8);
    }
    while (i < length && digit_values[static_cast<unsigned char>(text[i])] >= 0) ++i;
    return i;
}

// The bytes of `count` hex digits (an even number, all of them digits) at
// `text`, into `bytes`, a word at a time.
inline void decode_hex_run_by_words(const char* text, std::size_t count, unsigned char* bytes,
                                    const signed char* digit_values) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8, bytes += 4) {
        const std::uint64_t characters = load_characters(text + i);
        // A digit's value is its low four bits, and nine more for a letter.
        const std::uint64_t letters = characters >> 6 & every_byte(1);
        const std::uint64_t values = (characters & every_byte(0x0F)) + 9 * letters;
        // Byte i becomes digit i's value above digit i + 1's; the even bytes
        // are the decoded ones.
        const std::uint64_t pairs = values << 4 | values >> 8;
        bytes[0] = static_cast<unsigned char>(pairs);
        bytes[1] = static_cast<unsigned char>(pairs >> 16);
        bytes[2] = static_cast<unsigned char>(pairs >> 32);
        bytes[3] = static_cast<unsigned char>(pairs >> 48);
    }
    for (; i < count; i += 2)
        *bytes++ = static_cast<unsigned char>(digit_values[static_cast<unsigned char>(text[i])] << 4 |
                                              digit_values[static_cast<unsigned char>(text[i + 1])]);
}

#if defined(__SSE2__)
// The same sixteen characters at a time; the last fewer than sixteen go the
// word's way. A character of 80 or more is negative to the signed
// comparisons, so it is no digit.
inline __m128i hex_digits_of(__m128i characters) {
    const __m128i folded = _mm_or_si128(characters, _mm_set1_epi8(0x20));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(characters, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(characters, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
    return _mm_or_si128(digit, letter);
}

inline std::size_t hex_run_length_by_vectors(const char* text, std::size_t length, const signed char* digit_values) {
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const auto digits = static_cast<unsigned>(_mm_movemask_epi8(hex_digits_of(characters)));
        if (digits != 0xFFFF) return i + static_cast<std::size_t>(std::countr_one(digits));
    }
    return i + hex_run_length_by_words(text + i, length - i, digit_values);
}

inline void decode_hex_run_by_vectors(const char* text, std::size_t count, unsigned char* bytes,
                                      const signed char* digit_values) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, bytes += 8) {
        const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // A digit's value is its low four bits, and nine more for a letter.
        const __m128i letters = _mm_and_si128(_mm_srli_epi16(characters, 6), _mm_set1_epi8(1));
        const __m128i nine_each = _mm_add_epi8(_mm_slli_epi16(letters, 3), letters);
        const __m128i values = _mm_add_epi8(_mm_and_si128(characters, _mm_set1_epi8(0x0F)), nine_each);
        // Each 16-bit lane holds a pair, the first digit in its low byte.
        const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0xFF)), 4),
                                           _mm_srli_epi16(values, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(pairs, pairs));
    }
    decode_hex_run_by_words(text + i, count - i, bytes, digit_values);
}
#endif

// The forms that the reader uses.
inline std::size_t hex_run_length(const char* text, std::size_t length, const signed char* digit_values) {
#if defined(__SSE2__)
    return hex_run_length_by_vectors(text, length, digit_values);
#else
    return hex_run_length_by_words(text, length, digit_values);
#endif
}

inline void decode_hex_run(const char* text, std::size_t count, unsigned char* bytes, const signed char* digit_values) {
#if defined(__SSE2__)
    decode_hex_run_by_vectors(text, count, bytes, digit_values);
#else
    decode_hex_run_by_words(text, count, bytes, digit_values);
#endif
}
