// The invocation frame: opening the inputs and reading them in step.
#include "frame.h"

#include <cstdio>
#include <cstring>

#include "failure.h"
#include "platform.h"
#include "progress.h"
#include "text.h"

namespace {

// One input's part of the reading: how many bytes its buffer holds, and how
// the input ended.
struct input_side {
    int fd;
    unsigned char* buffer;
    std::size_t held;
    bool ended;
    bool failed;
};

// One read, for as much as the buffer has room for up to `room` bytes: a pipe
// or slow file may deliver fewer, which are compared at once.
void read_into(input_side& side, std::size_t room) {
    if (side.ended || side.held >= room) return;
    const long result = read_some(side.fd, side.buffer + side.held, room - side.held);
    if (result > 0) {
        side.held += static_cast<std::size_t>(result);
        return;
    }
    side.ended = true;
    side.failed = result < 0;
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

input_files open_inputs(const char* original_name, const char* patched_name) {
    input_files inputs{};
    bool original_regular = false;
    bool patched_regular = false;
    inputs.original = open_for_reading(original_name, inputs.original_size, original_regular);
    if (inputs.original < 0) fail("cannot open original file");
    inputs.patched = patched_name ? open_for_reading(patched_name, inputs.patched_size, patched_regular) : -1;
    if (inputs.patched < 0) fail("cannot open patched file");
    inputs.sizes_known = original_regular && patched_regular;
    inputs.one_input = same_input(inputs.original, inputs.patched);
    return inputs;
}

void close_inputs(input_files inputs) {
    close_input(inputs.original);
    close_input(inputs.patched);
}

compared_inputs read_in_step(const char* program, input_files inputs, std::size_t chunk_size, std::size_t block,
                             chunk_handler handle, void* context, listing& lines) {
    if (inputs.one_input) return {0, compared_inputs::same_length};
    const std::uint64_t shorter =
        inputs.original_size < inputs.patched_size ? inputs.original_size : inputs.patched_size;
    // A listing on the terminal shows the progress itself.
    progress shown = start_progress(program, "compared", !output_is_console(), inputs.sizes_known, shorter);
    input_side original{inputs.original, original_buffer, 0, false, false};
    input_side patched{inputs.patched, patched_buffer, 0, false, false};
    std::uint64_t before = 0;  // bytes compared before those in the buffers
    std::size_t compared = 0;  // bytes at the start of both buffers
    for (;;) {
        // The bytes not yet compared move to the start once the original
        // file's buffer is full; a disk file's chunks are compared whole, so
        // nothing moves.
        if (original.held == chunk_size) {
            std::memmove(original.buffer, original.buffer + compared, original.held - compared);
            std::memmove(patched.buffer, patched.buffer + compared, patched.held - compared);
            original.held -= compared;
            patched.held -= compared;
            before += compared;
            compared = 0;
        }
        read_into(original, chunk_size);
        // The patched file is asked only for bytes that the original file has: the
        // comparison never reaches further, so a failure there is never met.
        read_into(patched, original.held);
        const bool ending = patched.ended || (original.ended && patched.held == original.held);
        // Whole blocks only, so that a block is filled before it is compared,
        // until the inputs end.
        std::size_t length = patched.held - compared;
        if (!ending) length = length / block * block;
        if (length > 0) handle(context, original.buffer + compared, patched.buffer + compared, length, lines);
        compared += length;
        if (ending) break;
        note_progress(shown, before + compared);
    }
    end_progress(shown);
    if (patched.failed) fail_reading(lines, "cannot read patched file");
    const compared_inputs result{before + compared, compared_inputs::same_length};
    // A patched file that ends first ends the comparison before the original
    // file's failure is reached; the original file held more.
    if (patched.ended) return {result.length, compared_inputs::original_longer};
    if (original.failed) fail_reading(lines, "cannot read original file");
    // One byte more of the patched file tells whether it is longer; a failure
    // there, past the comparison, leaves that unknown.
    unsigned char next = 0;
    if (read_some(patched.fd, &next, 1) > 0) return {result.length, compared_inputs::patched_longer};
    return result;
}

void warn_at_end(const char* program, input_files files, compared_inputs inputs, std::uint32_t block_address) {
    char message[200];
    const std::uint64_t repeat_from = (std::uint64_t{1} << 32) - block_address;
    if (inputs.length > repeat_from) {
        char digits[hex_number_room];
        put_hex_number(repeat_from, 1, digits);
        std::snprintf(message, sizeof message,
                      "the addresses pass FFFFFFFF and start again at 0 from offset %llu (hex %s)",
                      static_cast<unsigned long long>(repeat_from), digits);
        warn(program, message);
    }
    if (inputs.longer == compared_inputs::same_length) return;
    const bool original_longer = inputs.longer == compared_inputs::original_longer;
    const char* const longer = original_longer ? "original" : "patched";
    const int length = std::snprintf(message, sizeof message, "%s file is longer: %llu bytes of each were compared",
                                     longer, static_cast<unsigned long long>(inputs.length));
    // The size now, as the file may have grown while it was read.
    std::uint64_t size = 0;
    if (regular_file_size(original_longer ? files.original : files.patched, size) && size > inputs.length)
        std::snprintf(message + length, sizeof message - static_cast<std::size_t>(length),
                      ", and the last %llu bytes of the %s file were left out",
                      static_cast<unsigned long long>(size - inputs.length), longer);
    warn(program, message);
}
