// Hex bytes in a patch's text, eight digits at a time: long hex records are
// most of what a patch of the archive holds, and a digit at a time was the
// reader's slowest loop (60% of `vkptool show` on the benchmark's patch).
// Portable: the word is put in memory order, whatever the byte order, and
// the digit-at-a-time form beside it gives the same results (a test holds them
// together).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// How many hex digits start the `length` characters at `text`.
inline std::size_t hex_run_length(const char* text, std::size_t length, const signed char* digit_values) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const std::uint64_t others = ~hex_digit_bits(load_characters(text + i)) & every_byte(0x80);
        if (others != 0) return i + static_cast<std::size_t>(std::countr_zero(others) / 8);
    }
    while (i < length && digit_values[static_cast<unsigned char>(text[i])] >= 0) ++i;
    return i;
}

// The bytes of `count` hex digits (an even number, all of them digits) at
// `text`, into `bytes`.
inline void decode_hex_run(const char* text, std::size_t count, unsigned char* bytes,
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
