// The invocation frame: failing, the block address, opening the inputs and
// reading them in step.
#include "frame.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

void fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::exit(EXIT_FAILURE);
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

std::uint32_t parse_block_address(const char* text) {
    while (is_blank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // "0x" without a digit after it reads as the single digit 0, which gives 0
    // just the same.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    std::uint64_t value = 0;
    for (int digit; (digit = hex_digit_value(*text)) >= 0; ++text) {
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    auto address = static_cast<std::uint32_t>(value);
    return negative ? 0u - address : address;
}

namespace {

// Reads until `count` bytes have arrived or the input ends; a pipe or slow file
// may deliver fewer per call. Returns how many arrived and sets `failed` when a
// read failed before that.
std::size_t fill(int fd, unsigned char* buffer, std::size_t count, bool& failed) {
    std::size_t got = 0;
    failed = false;
    while (got < count) {
        long result = read_some(fd, buffer + got, count - got);
        if (result <= 0) {
            failed = result < 0;
            break;
        }
        got += static_cast<std::size_t>(result);
    }
    return got;
}

// Page-aligned, as the kernel copies into an aligned buffer fastest.
alignas(4096) unsigned char original_buffer[input_buffer_size + line_step];
alignas(4096) unsigned char patched_buffer[input_buffer_size + line_step];

// Lines built before a read failed stand in the listing, as the message follows.
[[noreturn]] void fail_reading(listing& lines, const char* message) {
    abandon_listing(lines);
    fail(message);
}

}  // namespace

input_pair open_inputs(const char* original_name, const char* patched_name) {
    input_pair inputs{};
    inputs.original = open_for_reading(original_name);
    if (inputs.original < 0) fail("cannot open original file");
    inputs.patched = patched_name ? open_for_reading(patched_name) : -1;
    if (inputs.patched < 0) fail("cannot open patched file");
    inputs.one_input = same_input(inputs.original, inputs.patched);
    return inputs;
}

void close_inputs(input_pair inputs) {
    close_input(inputs.original);
    close_input(inputs.patched);
}

void read_in_step(input_pair inputs, std::size_t chunk_size, chunk_handler handle,
                  void* context, listing& lines) {
    if (inputs.one_input) return;
    for (;;) {
        bool original_failed = false;
        bool patched_failed = false;
        std::size_t original_length =
            fill(inputs.original, original_buffer, chunk_size, original_failed);
        // The patched file is asked only for bytes that the original file has: the
        // comparison never reaches further, so a failure there is never met.
        std::size_t length = 0;
        if (original_length > 0)
            length = fill(inputs.patched, patched_buffer, original_length, patched_failed);
        if (length > 0) handle(context, original_buffer, patched_buffer, length, lines);
        if (patched_failed) fail_reading(lines, "cannot read patched file");
        // A patched file that ends first ends the comparison before the original
        // file's failure is reached.
        if (length < original_length) return;
        if (original_failed) fail_reading(lines, "cannot read original file");
        if (original_length < chunk_size) return;
    }
}
