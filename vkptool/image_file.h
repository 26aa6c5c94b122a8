// The image file that `check`, `apply` and `undo` read: opened without
// waiting on anything, read at offsets, and watched for a change while it is
// read; and the image written with the plan's bytes in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backup_patch.h"
#include "image_command.h"
#include "image_patch.h"
#include "replacement.h"

// What says that a file stayed as it was: its size and its last change.
struct image_stamp {
    std::uint64_t size = 0;
    std::int64_t changed = 0;  // the modification time, in the system's finest unit
    std::uint32_t mode = 0;    // its permission bits (POSIX)
};

struct open_image {
    int fd = -1;
    image_access access{};
    image_stamp stamp{};  // when it was opened
    const char* name = nullptr;
};

// Opens the image: a regular file, or on POSIX a block device, and anything
// else refused at once (a FIFO never makes the run wait). False, with the
// reason on standard error, when it cannot.
bool open_image_file(const image_command& c, open_image& image);

// After the last read: false, with "'IMAGE' changed while it was read:
// OUTCOME" on standard error, when its size or modification time is no longer
// the one it had when it was opened, so that what was read may come from two
// versions.
bool image_stayed(const open_image& image, const char* outcome = "nothing was written");

// image_stayed, then the image closed: what `check` calls before it writes
// its verdicts.
bool end_reading_image(open_image& image);

// Says why a read of the image failed: it changed while it was read, it ended
// before its size, or the system's reason.
void tell_unreadable_image(const open_image& image, const char* outcome = "nothing was written");

// The backup of an apply or an undo (--backup FILE): a patch that turns the
// output back into the image, written beside FILE and put in its place before
// the output is replaced, so that no run leaves a changed output without it.
struct backup_output {
    bool wanted = false;
    replacement file;
    backup_source source;  // the run's patches are named by the caller
};

// Settles the output and the backup, when one is wanted (FILE neither
// standard output, nor the image, the output or a patch), takes the time the
// backup is written at (SOURCE_DATE_EPOCH when it is set), and takes the
// locks of their folders. False, with the reason on standard error, when the
// run must not go on.
bool begin_outputs(const image_command& c, replacement& output, backup_output& backup);

// Writes the image with the writes in it to the output: copied in large
// pieces, the written bytes put in as they pass, and the backup's records
// taken from each piece that writes touch, before and after. False, with the
// reason on standard error, when that failed or the image changed meanwhile;
// the output and the backup are then as they were (unless the backup was in
// place and the output's rename failed). The image is closed either way.
bool write_image(replacement& output, open_image& image, const image_writes& writes, backup_output& backup);

// ---- The system's part (files_posix.cpp, files_windows.cpp).

// Opens the file for reading without waiting (a FIFO with no writer, a
// terminal), and gives its stamp. -1 when it cannot be opened (errno says
// why), or when it is neither a regular file nor a block device: `kind` then
// says what it is ("a FIFO").
int open_image_descriptor(const char* name, image_stamp& stamp, const char*& kind);

// The stamp of the open image now; false when it cannot be asked.
bool take_image_stamp(int fd, image_stamp& stamp);

// Appends bytes of the file open as `from`, from `offset` on, to the file open
// as `to`, without passing them through the program, as far as the system can
// (on Linux, until a file system does not copy between the two; elsewhere not
// at all): `offset` and `count` are left at what remains to be copied.
void copy_in_system(int from, std::uint64_t& offset, int to, std::uint64_t& count);

// In the build that the tests run, a run waits here, with its lock held and
// its image open, while VKPTOOL_TEST_HOLD_FIFO names a FIFO: until a writer
// has opened it and closed it again. Elsewhere it does nothing.
void hold_for_tests();
