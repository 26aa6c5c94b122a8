// The patch line writer, written once over the kernels of the level it is
// included in (fast-paths.md): the three line styles, built straight into the
// listing. Every function here reads the bytes of a run a step at a time, so up
// to line_step - 1 bytes past the run, and writes up to line_overshoot
// characters past the line's end.
#ifndef PATCHCMP_IN_LEVEL
#error "line_writer.h belongs inside a level: include it after a level_<name>.h"
#endif
#ifndef PATCHCMP_LINE_WRITER_TAKEN
#define PATCHCMP_LINE_WRITER_TAKEN

// The address with address_digit_count digits and ": ". The digits are written eight
// at a time, with ": ", from the address moved to the top; where it shows
// fewer, the colon overwrites what lies past the last one.
inline char* put_address(char* out, std::uint32_t address, std::size_t width) {
    const std::size_t digits = address_digit_count(address, width);
    kernels::put_address_digits(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) << (4 * (8 - digits))));
    if (width != 8) std::memcpy(out + digits, ": ", 2);
    return out + digits + 2;
}

// One patch line, "\n" included, for a run of at most a step, at `out`; gives
// the end of the line. The length decides no branch but the first edition's
// one between a short run and a longer one, so that where lines of random
// lengths follow each other (or a line of no bytes, which a caller builds and
// then drops) nothing is mispredicted.
template <line_style style>
inline char* put_step_line(char* out, std::uint32_t address, const unsigned char* original,
                           const unsigned char* patched, std::size_t count) {
    if (count > line_step) __builtin_unreachable();
    if constexpr (style == line_style::arrow) {
        out = put_address(out, address, 6);
        kernels::put_spaced_digits(out, original, count);
        out += 3 * count;
        std::memcpy(out, " -> ", 4);
        kernels::put_spaced_digits(out + 4, patched, count);
        out += 4 + 3 * count;
    } else {
        char* const sides = put_address(out, address, style == line_style::vkp8 ? 8 : 6);
        // The first edition's runs: seldom more than eight bytes, so both sides
        // fit one step. The second side starts inside what the first side's
        // digits overwrite, so the blank between goes after it.
        if (style == line_style::vkp6 && count <= 8) {
            kernels::put_short_sides(sides, original, patched, count);
        } else {
            kernels::put_sides(sides, sides + 2 * count + 1, original, patched, count);
            sides[2 * count] = ' ';
        }
        sides[4 * count + 1] = '\n';
        return sides + 4 * count + 2;
    }
    *out++ = '\n';
    return out;
}

// A side of a longer run, a step at a time, with `put` the kernel of the style
// and `width` the characters it makes of each byte.
template <class Put>
inline char* put_long_side(char* out, const unsigned char* bytes, std::size_t count, std::size_t width,
                           Put put) {
    for (std::size_t i = 0; i < count; i += line_step)
        put(out + width * i, bytes + i, std::min(line_step, count - i));
    return out + width * count;
}

// One patch line for a run of any length up to max_run_length.
template <line_style style>
inline char* put_patch_line(char* out, std::uint32_t address, const unsigned char* original,
                            const unsigned char* patched, std::size_t count) {
    if (count <= line_step) return put_step_line<style>(out, address, original, patched, count);
    if constexpr (style == line_style::arrow) {
        const auto spaced = [](char* at, const unsigned char* bytes, std::size_t n) {
            kernels::put_spaced_digits(at, bytes, n);
        };
        out = put_address(out, address, 6);
        out = put_long_side(out, original, count, 3, spaced);
        std::memcpy(out, " -> ", 4);
        out = put_long_side(out + 4, patched, count, 3, spaced);
    } else {
        const auto digits = [](char* at, const unsigned char* bytes, std::size_t n) {
            kernels::put_digits(at, bytes, n);
        };
        out = put_address(out, address, style == line_style::vkp8 ? 8 : 6);
        char* const second = put_long_side(out, original, count, 2, digits);
        put_long_side(second + 1, patched, count, 2, digits);
        *second = ' ';
        out = second + 1 + 2 * count;
    }
    *out++ = '\n';
    return out;
}

// One line on the listing, with a room check of its own.
template <line_style style>
inline void list_line(listing& lines, std::uint32_t address, const unsigned char* original,
                      const unsigned char* patched, std::size_t count) {
    char* const out = room_for_lines(lines, lines.next);
    lines_end(lines, put_patch_line<style>(out, address, original, patched, count));
}

#endif  // PATCHCMP_LINE_WRITER_TAKEN
