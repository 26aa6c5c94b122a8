// The output of `apply` and `undo`, replaced whole: which file it is, the lock
// that makes runs on it take turns, and the temporary file that becomes it.
// files_posix.cpp and files_windows.cpp keep the system's part.
//
// The policy: a symbolic link is followed (through a chain, a relative link
// from its own folder) and the file it leads to is replaced, the link stays;
// an output that is a FIFO, a device, a socket or a directory, or that is one
// of the patches (the same file, whatever its name), is refused before
// anything is read; `-o -` is standard output, unless that is a terminal. A
// run holds the lock `.vkptool.lock` in the output's folder from before it
// opens the image until it ends, so that a second run on the same output
// reads what the first one wrote; the system lets the lock go when the
// process ends, however it ends. The temporary `.vkptool-XXXXXX` (a name of
// fixed length) is made in the same folder, flushed, given the mode of the
// file it replaces (a new output the image's), renamed over the output, and
// the folder flushed; a failure or a signal removes it.
#pragma once

#include <cstdint>
#include <string>

struct replacement {
    const char* output = nullptr;     // as -o gave it, for messages
    bool to_standard_output = false;  // -o -
    std::string target;               // the file replaced, its links followed
    std::string folder;               // the target's folder, with its separator ("" for the current one)
    std::string temporary;            // while it is being written
    int lock = -1;
    int fd = -1;  // the temporary while it is written, or standard output
};

// Settles which file `output` replaces, refuses it when it is not the
// program's to replace (`patches` are the names of the run's patches, "-"
// standard input), and takes the lock, waiting for another run that holds
// it as long as VKPTOOL_LOCK_WAIT says in seconds (60 without it). False,
// with the reason on standard error, when the run must not go on.
bool begin_replacement(replacement& r, const char* output, char* const* patches, int patch_count);

// Makes the temporary file, or takes standard output, as `r.fd`; false, with
// the reason on standard error, when it cannot.
bool open_replacement(replacement& r);

// Puts the finished temporary in the output's place: the mode of the file it
// replaces, or `new_mode` for a new output (POSIX permission bits), then
// flushed, renamed and the folder flushed. False, with the reason on standard
// error, when any of it failed; the temporary is then gone.
bool commit_replacement(replacement& r, std::uint32_t new_mode);

// After a failure: the temporary closed and removed.
void drop_replacement(replacement& r);

// "cannot write 'OUTPUT': REASON" (or standard output) for a failed write.
void tell_unwritable(const replacement& r);
