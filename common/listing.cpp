// The listing's buffer and how it is handed on to standard output.
#include "listing.h"

#include "failure.h"
#include "platform.h"

namespace {

// Large enough that a dense listing goes out in few writes, small enough to stay
// in the processor's cache beside the inputs' buffers (a megabyte was slower on
// the 5% pair).
constexpr std::size_t standard_output_lines = 128 * 1024;

alignas(4096) char standard_output_buffer[standard_output_lines + window_room];

// Every piece holds whole lines: the buffer is handed on only between lines.
// On Windows the text mode of standard output turns each "\n" into CR LF.
bool write_standard_output(void*, const char* text, std::size_t length) { return write_output(text, length); }

}  // namespace

listing make_listing(char* buffer, std::size_t size, bool immediate,
                     bool (*write)(void* destination, const char* text, std::size_t length),
                     void* destination) {
    return {buffer, buffer, buffer + (size - window_room), immediate, write, destination};
}

listing standard_output_listing() {
    guard_output();
    return make_listing(standard_output_buffer, sizeof standard_output_buffer, output_is_console(),
                        write_standard_output, nullptr);
}

void pass_listing_on(listing& lines) {
    const auto length = static_cast<std::size_t>(lines.next - lines.start);
    lines.next = lines.start;
    if (length > 0 && !lines.write(lines.destination, lines.start, length))
        fail("cannot write standard output");
}

void finish_listing(listing& lines) { pass_listing_on(lines); }

void abandon_listing(listing& lines) {
    const auto length = static_cast<std::size_t>(lines.next - lines.start);
    lines.next = lines.start;
    if (length > 0) lines.write(lines.destination, lines.start, length);
}
