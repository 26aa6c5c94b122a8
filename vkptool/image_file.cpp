// The image read at offsets and written whole, with the records' bytes in it.
#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "backup_patch.h"
#include "messages.h"
#include "platform.h"
#include "progress.h"
#include "text.h"

namespace {

bool read_image(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    return read_at(*static_cast<int*>(context), offset, bytes, count);
}

}  // namespace

bool open_image_file(const char* name, std::uint32_t base, open_image& image) {
    image.name = name;
    const char* kind = nullptr;
    image.fd = open_image_descriptor(name, image.stamp, kind);
    if (image.fd < 0) {
        if (kind)
            tell("cannot read " + quoted_name(name) + ": it is " + kind + ", not a regular file");
        else
            tell_failure("open", name);
        return false;
    }
    image.access = {base, image.stamp.size, read_image, &image.fd};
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

// SOURCE_DATE_EPOCH, when set, is the time a backup names, so that a run
// gives the same backup each time; otherwise the clock's.
bool backup_time(std::int64_t& seconds) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text) {
        seconds = static_cast<std::int64_t>(std::time(nullptr));
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*text >= '0' && *text <= '9' && *end == '\0' && errno == 0 &&
        value <= static_cast<unsigned long long>(latest_backup_time)) {
        seconds = static_cast<std::int64_t>(value);
        return true;
    }
    tell("SOURCE_DATE_EPOCH takes a whole number of seconds since 1970 up to " + std::to_string(latest_backup_time) +
         ", not " + quoted_name(text));
    return false;
}

}  // namespace

bool begin_outputs(const char* output, const char* backup, const char* image, char* const* patches,
                   int patch_count, run_outputs& outputs) {
    if (!settle_replacement(outputs.output, output, false, patches, patch_count)) return false;
    outputs.backup_wanted = backup != nullptr;
    if (!outputs.backup_wanted) {
        replacement* const files[] = {&outputs.output};
        return lock_replacements(files, 1);
    }
    // The backup must be in its place before the output is, which standard
    // output cannot be.
    if (std::strcmp(backup, "-") == 0) {
        tell("cannot write the backup to standard output: --backup takes a file");
        return false;
    }
    if (!settle_replacement(outputs.backup, backup, true, patches, patch_count) ||
        refuse_backup_over(outputs.backup, outputs.output, image) || !backup_time(outputs.backup_time))
        return false;
    replacement* const files[] = {&outputs.output, &outputs.backup};
    return lock_replacements(files, 2);
}

namespace {

// One step of the copy: what failed, if anything.
enum class copy_step { done, not_begun, read_failed, write_failed, backup_failed };

copy_step read_and_write(int from, std::uint64_t offset, unsigned char* piece, std::size_t count, int to) {
    if (!read_at(from, offset, piece, count)) return copy_step::read_failed;
    return write_all(to, piece, count) ? copy_step::done : copy_step::write_failed;
}

// The backup's text so far, written out once it has grown to `at_least`.
bool pass_backup_text(int backup, backup_writer& w, std::size_t at_least) {
    if (w.text.size() < at_least) return true;
    const bool written = write_all(backup, reinterpret_cast<const unsigned char*>(w.text.data()), w.text.size());
    w.text.clear();
    return written;
}

// The stretches of a piece that writes may change: each from a written byte
// on, for as many bytes as this says or to the piece's end. A stretch takes
// one question of the writes and one pass over at most this many bytes, so
// that a piece with a few writes is not compared whole and a long run of
// writes is compared in long stretches.
constexpr std::size_t backup_stretch = 4096;

// How many of the `count` bytes differ between `a` and `b`.
std::uint64_t differing_bytes(const unsigned char* a, const unsigned char* b, std::size_t count) {
    std::uint64_t differ = 0;
    std::size_t i = 0;
    while (i < count) {
        // Equal stretches pass in strides that memcmp takes fast.
        if (i + 64 <= count && std::memcmp(a + i, b + i, 64) == 0) {
            i += 64;
            continue;
        }
        differ += a[i] != b[i];
        ++i;
    }
    return differ;
}

// Puts the writes into the piece that holds the image's `length` bytes from
// `at` on, and with a backup, notes where they make it differ. Gives how many
// bytes of the piece they changed.
std::uint64_t write_into_piece(const image_writes& writes, std::uint64_t at, unsigned char* piece,
                               std::size_t length, backup_writer* w) {
    constexpr std::size_t most_stretches = (1024 * 1024 + backup_stretch - 1) / backup_stretch;
    static std::size_t starts[most_stretches];
    static unsigned char before[1024 * 1024];
    std::size_t count = 0;
    const std::uint64_t end = at + length;
    for (std::uint64_t from = next_written(writes, at); from < end && count < most_stretches;
         from = next_written(writes, from + backup_stretch)) {
        const auto start = static_cast<std::size_t>(from - at);
        starts[count++] = start;
        std::memcpy(before + start, piece + start, std::min(backup_stretch, length - start));
    }
    put_writes(writes, at, piece, length);
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t stretch = std::min(backup_stretch, length - starts[i]);
        changed += differing_bytes(before + starts[i], piece + starts[i], stretch);
        if (w) note_piece(*w, at + starts[i], before + starts[i], piece + starts[i], stretch);
    }
    return changed;
}

// What the backup says of itself: the run that wrote it, the image and when.
backup_source describe_backup(const run_outputs& outputs, const open_image& image, const image_run& run) {
    backup_source source;
    source.command = run.command;
    for (const patch& p : *run.patches) source.patches.push_back(p.name);
    for (int k = 0; k < vkp_placeholder_count; ++k) {
        const vkp_setting& setting = run.settings->of[k];
        if (setting.length == 0) continue;
        std::string digits(2 * setting.length, '0');
        put_hex_bytes(setting.bytes, setting.length, digits.data());
        source.settings.push_back(std::string(vkp_placeholder_names[k]) + "=" + digits);
    }
    source.image = shown_name(image.name);
    source.image_size = image.access.size;
    source.base = image.access.base;
    source.time = outputs.backup_time;
    return source;
}

// The most bytes that the system copies between two looks at the progress.
constexpr std::uint64_t progress_stride = 64 * 1024 * 1024;

// Copies the image into the open output, the written bytes put in, and with
// a `source` the backup's records into the open `backup` as they come;
// `changed` counts the bytes that the writes changed, `shown` the progress.
copy_step copy_image(const open_image& image, const image_writes& writes, int out, const backup_source* source,
                     int backup, std::uint64_t& changed, progress& shown) {
    // The stretches that no record touches are copied as they are, by the
    // system where it can; a piece that holds written bytes passes through
    // here with them put in.
    constexpr std::size_t piece_size = 1024 * 1024;
    constexpr std::size_t backup_text_size = 64 * 1024;
    static unsigned char piece[piece_size];
    static backup_writer w;
    backup_writer* noted = source ? &w : nullptr;
    if (noted) {
        w = backup_writer{};
        start_backup(w, *source);
    }
    const std::uint64_t size = image.access.size;
    for (std::uint64_t at = 0; at < size;) {
        const std::uint64_t written = next_written(writes, at);
        const std::uint64_t untouched_end = written >= size ? size : written / piece_size * piece_size;
        if (untouched_end > at) {
            std::uint64_t from = at;
            std::uint64_t rest = std::min(untouched_end - at, progress_stride);
            const std::uint64_t stride_end = at + rest;
            copy_in_system(image.fd, from, out, rest);
            // What the system did not copy goes through the piece.
            while (rest > 0) {
                const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, rest));
                const copy_step step = read_and_write(image.fd, from, piece, part, out);
                if (step != copy_step::done) return step;
                from += part;
                rest -= part;
            }
            at = stride_end;
            note_progress(shown, at);
            continue;
        }
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, size - at));
        if (!read_at(image.fd, at, piece, length)) return copy_step::read_failed;
        changed += write_into_piece(writes, at, piece, length, noted);
        if (noted && !pass_backup_text(backup, w, backup_text_size)) return copy_step::backup_failed;
        if (!write_all(out, piece, length)) return copy_step::write_failed;
        at += length;
        note_progress(shown, at);
    }
    if (noted) {
        end_backup(w);
        if (!pass_backup_text(backup, w, 0)) return copy_step::backup_failed;
    }
    return copy_step::done;
}

}  // namespace

bool write_image(run_outputs& outputs, open_image& image, const image_writes& writes, const image_run& run,
                 std::uint64_t& changed) {
    replacement& output = outputs.output;
    replacement& backup = outputs.backup;
    const bool opened = open_replacement(output) && (!outputs.backup_wanted || open_replacement(backup));
    if (opened) run_out_of_memory_for_tests();
    const backup_source source = outputs.backup_wanted ? describe_backup(outputs, image, run) : backup_source{};
    changed = 0;
    copy_step step = copy_step::not_begun;
    if (opened) {
        progress shown = start_progress("vkptool", "written", run.progress_wanted, true, image.access.size);
        step = copy_image(image, writes, output.fd, outputs.backup_wanted ? &source : nullptr, backup.fd, changed,
                          shown);
        end_progress(shown);
    }
    // Standard output has had the bytes already.
    const char* outcome = output.to_standard_output ? "what standard output got may mix two versions of it"
                                                    : "nothing was written";
    if (step == copy_step::read_failed) tell_unreadable_image(image, outcome);
    if (step == copy_step::write_failed) tell_unwritable(output);
    if (step == copy_step::backup_failed) tell_unwritable(backup);
    const bool stayed = step != copy_step::done || image_stayed(image, outcome);
    // Windows replaces no file that is still open, the image among them.
    close_input(image.fd);
    image.fd = -1;
    // The backup is in its place before the output is: a run that stops in
    // between leaves the old output beside a backup of a change not made,
    // never a changed output without its way back.
    const bool backed_up = step == copy_step::done && stayed &&
                           (!outputs.backup_wanted || commit_replacement(backup, image.stamp.mode));
    if (!backed_up) {
        drop_replacement(output);
        if (outputs.backup_wanted) drop_replacement(backup);
        return false;
    }
    return commit_replacement(output, image.stamp.mode);
}
