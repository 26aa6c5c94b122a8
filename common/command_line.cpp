// --help, --version and the block address.
#include "command_line.h"

#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"

void show(const char* text, const char* more) {
    if (std::fputs(text, stdout) < 0 || std::fputs(more, stdout) < 0 || std::fflush(stdout) != 0)
        fail("cannot write standard output");
    std::exit(EXIT_SUCCESS);
}

const char* version_text(const char* program) {
    static char text[200];
    std::snprintf(text, sizeof text, "%s (patchcmp) %s\nCopyright (c) 2026 the patchcmp authors\n"
                  "Released under the MIT licence.\n", program, patchcmp_version);
    return text;
}

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::uint32_t parse_block_address(const char* text, block_address_reading* reading) {
    block_address_reading taken = block_address_reading::exact;
    if (!reading) reading = &taken;
    *reading = block_address_reading::exact;
    while (is_blank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // "0x" without a digit after it reads as the single digit 0, which gives 0
    // just the same, with the "x" as text after it.
    const bool prefixed = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (prefixed) text += 2;
    std::uint64_t value = 0;
    const char* const digits = text;
    for (int digit; (digit = hex_digit_value(*text)) >= 0; ++text) {
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > UINT32_MAX) {
            *reading = block_address_reading::too_many_digits;
            return UINT32_MAX;
        }
    }
    if (text == digits && !prefixed)
        *reading = block_address_reading::no_digits;
    else if (text == digits || *text != '\0')
        *reading = block_address_reading::text_after_digits;
    auto address = static_cast<std::uint32_t>(value);
    return negative ? 0u - address : address;
}

std::uint32_t read_block_address(const char* program, const char* text) {
    block_address_reading reading{};
    const std::uint32_t address = parse_block_address(text, &reading);
    const char* problem = reading == block_address_reading::too_many_digits ? "does not fit in 32 bits"
                          : reading == block_address_reading::no_digits     ? "has no hexadecimal digits"
                          : reading == block_address_reading::text_after_digits
                              ? "has characters after its hexadecimal digits"
                              : nullptr;
    if (problem) {
        char message[160];
        std::snprintf(message, sizeof message, "block address '%.60s' %s: %X is used", text, problem, address);
        warn(program, message);
    }
    return address;
}
