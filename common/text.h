// Text without a system call: UTF-8 checked and decoded, a character escaped
// for a message, Windows-1251 both ways, and hex digits read and written.
// Plain char buffers only, so that the editions, which link libc alone, take
// it as the library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- UTF-8

// The length of the valid UTF-8 sequence at `bytes` (1 for ASCII), its code
// point into `character`; 0 where none starts there (a stray continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a lead
// byte that no sequence has), -1 where the `count` bytes end inside one that
// is valid so far.
int utf8_sequence(const unsigned char* bytes, std::size_t count, std::uint32_t& character);

// How many of the `count` bytes at `bytes` come before the first byte above
// 7F, eight at a time where they can be.
std::size_t ascii_run(const unsigned char* bytes, std::size_t count);

// How many of the first bytes form valid UTF-8: where the first byte that
// begins no valid sequence stands (a sequence that the end cuts included), or
// `count`.
std::size_t utf8_valid_length(const unsigned char* bytes, std::size_t count);

// How many characters the `length` bytes of valid UTF-8 at `text` hold.
std::size_t utf8_characters(const char* text, std::size_t length);

// The most bytes that put_utf8 writes.
constexpr std::size_t utf8_room = 4;

// Writes the UTF-8 of `character` (at most U+10FFFF) at `out` and returns how
// many bytes it took.
std::size_t put_utf8(std::uint32_t character, char* out);

// Whether `character` turns the text around it or breaks its line without
// being a line end: the bidirectional marks, embeddings, overrides and
// isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which
// can show a name's characters in another order than they are, and the line
// and paragraph separators U+2028 and U+2029, which some viewers take as line
// ends. Messages and JSON escape them.
bool is_layout_control(std::uint32_t character);

// The most that escape_character writes: a character of three bytes, each as
// "\xHH".
constexpr int escaped_character_room = 12;

// Writes the first character of `text` (of its `available` bytes, at least
// one) into `out` as a message shows it, and returns how many bytes of `text`
// it took; `written` takes how many it wrote. What could drive or fool the
// terminal is written as escapes: "\n", "\t", "\r", other C0 controls and
// DEL as "\x1B", and byte by byte the C1 controls (U+0080 to U+009F, which
// some terminals read as CSI), the layout controls (is_layout_control) and
// every byte that does not begin a character of valid UTF-8. A backslash is
// "\\", so that every escape starts a backslash that the text did not hold
// and an escaped text reads back to one text. Other UTF-8 text stays as
// written.
std::size_t escape_character(const char* text, std::size_t available, char (&out)[escaped_character_room],
                             std::size_t& written);

// ---- Windows-1251

// The Unicode character of a Windows-1251 byte (98, which stands for no
// character, as U+0098).
std::uint16_t windows_1251_character(unsigned char byte);

// The Windows-1251 byte of a Unicode character, or -1 where it has none.
int windows_1251_byte(std::uint32_t character);

// ---- Hex digits

// Each byte's value as a hex digit of either case, or -1.
struct hex_digit_table {
    signed char value[256];
};

constexpr hex_digit_table make_hex_digit_table() {
    hex_digit_table table{};
    for (int c = 0; c < 256; ++c) table.value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<signed char>(c - 'a' + 10);
    return table;
}

// In the header, as the reader asks it for every digit of a patch.
inline constexpr hex_digit_table hex_digit_values = make_hex_digit_table();

// The value of `c` as a hex digit, or -1.
inline int hex_digit_value(char c) { return hex_digit_values.value[static_cast<unsigned char>(c)]; }

inline bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// The two upper-case hex digits of every byte value, so that a byte costs one
// copy.
struct hex_pair_table {
    char digits[256][2];
};

constexpr hex_pair_table make_hex_pair_table() {
    constexpr char sixteen[] = "0123456789ABCDEF";
    hex_pair_table table{};
    for (int value = 0; value < 256; ++value) {
        table.digits[value][0] = sixteen[value >> 4];
        table.digits[value][1] = sixteen[value & 15];
    }
    return table;
}

inline constexpr hex_pair_table hex_pairs = make_hex_pair_table();

// The two digits of `byte` at `out`.
inline void put_hex_byte(unsigned char byte, char* out) { std::memcpy(out, hex_pairs.digits[byte], 2); }

// The `count` bytes at `bytes` as two digits each, without blanks, at `out`.
void put_hex_bytes(const unsigned char* bytes, std::size_t count, char* out);

// The eight digits of an address at `out`, without a NUL.
inline void put_hex_address(std::uint32_t address, char* out) {
    for (int i = 0; i < 4; ++i) put_hex_byte(static_cast<unsigned char>(address >> (24 - 8 * i)), out + 2 * i);
}

// "\xHH", the escape of a byte that a text shows by its value, at `out`.
inline void put_byte_escape(unsigned char byte, char* out) {
    out[0] = '\\';
    out[1] = 'x';
    put_hex_byte(byte, out + 2);
}

// Room for any number that put_hex_number writes, and its NUL.
constexpr std::size_t hex_number_room = 17;

// Writes `value` in upper-case hex digits and a NUL into `out`: as many digits
// as it needs, and at least `least_digits` (1 to 16), with zeros before.
// Returns the count of digits.
std::size_t put_hex_number(std::uint64_t value, std::size_t least_digits, char (&out)[hex_number_room]);
