// The image read at offsets and written whole, with the records' bytes in it.
#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "messages.h"
#include "platform.h"

namespace {

bool read_image(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    return read_at(*static_cast<int*>(context), offset, bytes, count);
}

}  // namespace

bool open_image_file(const image_command& c, open_image& image) {
    image.name = c.image;
    const char* kind = nullptr;
    image.fd = open_image_descriptor(c.image, image.stamp, kind);
    if (image.fd < 0) {
        if (kind)
            tell("cannot read " + quoted_name(c.image) + ": it is " + kind + ", not a regular file");
        else
            tell_failure("open", c.image);
        return false;
    }
    image.access = {c.base, image.stamp.size, read_image, &image.fd};
    hold_for_tests();
    return true;
}

bool image_stayed(const open_image& image, const char* outcome) {
    image_stamp now;
    if (take_image_stamp(image.fd, now) && now.size == image.stamp.size && now.changed == image.stamp.changed)
        return true;
    tell(quoted_name(image.name) + " changed while it was read: " + outcome);
    return false;
}

bool end_reading_image(open_image& image) {
    const bool stayed = image_stayed(image);
    close_input(image.fd);
    image.fd = -1;
    return stayed;
}

void tell_unreadable_image(const open_image& image, const char* outcome) {
    const int reason = errno;
    if (!image_stayed(image, outcome)) return;
    if (reason == 0) {
        tell("cannot read " + quoted_name(image.name) + ": it ended before its " +
             std::to_string(image.stamp.size) + " bytes");
        return;
    }
    errno = reason;
    tell_failure("read", image.name);
}

namespace {

// One step of the copy: what failed, if anything.
enum class copy_step { done, not_begun, read_failed, write_failed };

copy_step read_and_write(int from, std::uint64_t offset, unsigned char* piece, std::size_t count, int to) {
    if (!read_at(from, offset, piece, count)) return copy_step::read_failed;
    return write_all(to, piece, count) ? copy_step::done : copy_step::write_failed;
}

// Copies the image into the open output, the written bytes put in.
copy_step copy_image(const open_image& image, const image_writes& writes, int out) {
    // The stretches that no record touches are copied as they are, by the
    // system where it can; a piece that holds written bytes passes through
    // here with them put in.
    constexpr std::size_t piece_size = 1024 * 1024;
    static unsigned char piece[piece_size];
    const std::uint64_t size = image.access.size;
    for (std::uint64_t at = 0; at < size;) {
        const std::uint64_t written = next_written(writes, at);
        const std::uint64_t untouched_end = written >= size ? size : written / piece_size * piece_size;
        if (untouched_end > at) {
            std::uint64_t from = at;
            std::uint64_t rest = untouched_end - at;
            copy_in_system(image.fd, from, out, rest);
            // What the system did not copy goes through the piece.
            while (rest > 0) {
                const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, rest));
                const copy_step step = read_and_write(image.fd, from, piece, part, out);
                if (step != copy_step::done) return step;
                from += part;
                rest -= part;
            }
            at = untouched_end;
            continue;
        }
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, size - at));
        if (!read_at(image.fd, at, piece, length)) return copy_step::read_failed;
        put_writes(writes, at, piece, length);
        if (!write_all(out, piece, length)) return copy_step::write_failed;
        at += length;
    }
    return copy_step::done;
}

}  // namespace

bool write_image(replacement& output, open_image& image, const image_writes& writes) {
    const copy_step step =
        open_replacement(output) ? copy_image(image, writes, output.fd) : copy_step::not_begun;
    // Standard output has had the bytes already.
    const char* outcome = output.to_standard_output ? "what standard output got may mix two versions of it"
                                                    : "nothing was written";
    if (step == copy_step::read_failed) tell_unreadable_image(image, outcome);
    if (step == copy_step::write_failed) tell_unwritable(output);
    const bool stayed = step != copy_step::done || image_stayed(image, outcome);
    // Windows replaces no file that is still open, the image among them.
    close_input(image.fd);
    image.fd = -1;
    if (step != copy_step::done || !stayed) {
        drop_replacement(output);
        return false;
    }
    return commit_replacement(output, image.stamp.mode);
}
