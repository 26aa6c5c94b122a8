// The image file that `check`, `apply` and `undo` read: opened without
// waiting on anything, read at offsets, and watched for a change while it is
// read; and the image written with the plan's bytes in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_patch.h"
#include "run_files.h"
#include "system.h"

struct open_image {
    int fd = -1;
    image_access access{};
    image_stamp stamp{};  // when it was opened
    const char* name = nullptr;
};

// Opens the image `name`, whose first byte is at the address `base`: a
// regular file, or on POSIX a block device, and anything else refused at once
// (a FIFO never makes the run wait). False, with the reason on standard
// error, when it cannot.
bool open_image_file(const char* name, std::uint32_t base, open_image& image);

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

// The files of an apply or an undo: the output, and the backup (--backup
// FILE), a patch that turns the output back into the image, written beside
// FILE and put in its place before the output is replaced, so that no run
// leaves a changed output without it.
struct run_outputs {
    replacement output;
    bool backup_wanted = false;
    replacement backup;
    std::int64_t backup_time = 0;  // what the backup names as the time it was written
};

// Settles the output and the backup, when one is wanted (`backup` not null:
// neither standard output, nor the image, the output or one of the
// patches), takes the time the backup is written at (SOURCE_DATE_EPOCH when
// it is set), and takes the locks of their folders. False, with the reason on
// standard error, when the run must not go on.
bool begin_outputs(const char* output, const char* backup, const char* image, char* const* patches,
                   int patch_count, run_outputs& outputs);

// What a run writes the image for, beside the writes: its command ("apply"
// or "undo"), its patches and its --set values, which the backup names, and
// whether a progress line may show on a terminal.
struct image_run {
    const char* command;
    const std::vector<patch>* patches;
    const vkp_settings* settings;
    bool progress_wanted;
};

// Writes the image with the writes in it to the output: copied in large
// pieces, the written bytes put in as they pass, and the backup's records
// taken from each piece that writes touch, before and after. While the copy
// runs longer than a second, a progress line shows on standard error when it
// is a terminal and the run wants it. `changed` is how many bytes of the
// output differ from the image. False, with the reason on standard error,
// when that failed or the image changed meanwhile; the output and the backup
// are then as they were (unless the backup was in place and the output's
// rename failed). The image is closed either way.
bool write_image(run_outputs& outputs, open_image& image, const image_writes& writes, const image_run& run,
                 std::uint64_t& changed);
