// --help, --version and the block address.
#include "command_line.h"

#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "text.h"

void show(const char* text, const char* more) {
    // The flush is part of the test because stdout is buffered: a full disk may show only when the
    // buffer is written out, and exit would then still report success.
    if (std::fputs(text, stdout) < 0 || std::fputs(more, stdout) < 0 || std::fflush(stdout) != 0)
        fail("cannot write standard output");
    std::exit(EXIT_SUCCESS);
}

const char* version_text(const char* program) {
    // Static, so that the returned pointer stays valid after the call; a later call overwrites the
    // same text.
    static char text[200];
    std::snprintf(text, sizeof text, "%s (patchcmp) %s\nCopyright (c) 2026 the patchcmp authors\n"
                  "Released under the MIT licence.\n", program, patchcmp_version);
    return text;
}

namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::uint32_t parse_block_address(const char* text, block_address_reading* reading) {
    block_address_reading taken = block_address_reading::exact;
    // Without a caller's `reading` the outcome goes to a local, so the code below can store it
    // unconditionally.
    if (!reading) reading = &taken;
    *reading = block_address_reading::exact;
    while (is_blank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // "0x" without a digit after it gives 0, as its "0" alone would.
    const bool prefixed = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (prefixed) text += 2;
    std::uint64_t value = 0;
    const char* const digits = text;
    for (int digit; (digit = hex_digit_value(*text)) >= 0; ++text) {
        value = value * 16 + static_cast<unsigned>(digit);
        // Tested after each digit, so `value` is at most FFFFFFFF before the next one and cannot
        // overflow 64 bits. Leading zeros do not count: "0000000010" is still 10 hex.
        if (value > UINT32_MAX) {
            *reading = block_address_reading::too_many_digits;
            // Leaves before the sign is applied, so "-100000000" gives FFFFFFFF as well.
            return UINT32_MAX;
        }
    }
    // The first match wins: "-10z" is reported as text after the digits, though its value is still
    // negated below, and "-0" stays exact.
    if (text == digits)
        *reading = block_address_reading::no_digits;
    else if (*text != '\0')
        *reading = block_address_reading::text_after_digits;
    else if (negative && value != 0)
        *reading = block_address_reading::negative;
    auto address = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps modulo 2^32: "-10" gives FFFFFFF0.
    return negative ? 0u - address : address;
}

namespace {

// The hint for an argument that looks like an option in the place of a file
// name or after it.
const char options_first[] = "; options go before the file names";

bool starts_with_minus(const char* text) {
    while (is_blank(*text)) ++text;
    return *text == '-';
}

}  // namespace

std::uint32_t read_block_address(const char* program, const char* text) {
    block_address_reading reading{};
    const std::uint32_t address = parse_block_address(text, &reading);
    const char* problem = reading == block_address_reading::too_many_digits     ? "does not fit in 32 bits"
                          : reading == block_address_reading::no_digits         ? "has no hexadecimal digits"
                          : reading == block_address_reading::text_after_digits ? "has characters after its hexadecimal digits"
                          : reading == block_address_reading::negative          ? "is negative"
                                                                                : nullptr;
    if (problem) {
        char quoted[quoted_room];
        quote(quoted, text);
        char digits[9] = {};
        put_hex_address(address, digits);
        char message[400];
        std::snprintf(message, sizeof message, "block address %s %s: %s is used%s", quoted, problem, digits,
                      starts_with_minus(text) ? options_first : "");
        warn(program, message);
    }
    return address;
}

void warn_ignored_arguments(const char* program, char* const* arguments, int count) {
    // The count can be negative: main passes -1 when there is no block address, and arguments[0]
    // must not be read then.
    if (count <= 0) return;
    bool option = false;
    // Looks at all the arguments, so the hint appears even when the option is not the one quoted.
    for (int i = 0; i < count; ++i) option = option || starts_with_minus(arguments[i]);
    char quoted[quoted_room];
    quote(quoted, arguments[0]);
    char message[400];
    if (count == 1)
        std::snprintf(message, sizeof message, "the argument after the block address is ignored: %s%s", quoted,
                      option ? options_first : "");
    else
        std::snprintf(message, sizeof message, "the %d arguments after the block address are ignored, from %s on%s",
                      count, quoted, option ? options_first : "");
    warn(program, message);
}
