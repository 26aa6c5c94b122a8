// The output of `apply` and `undo` (and its backup), replaced whole: which file it is, the lock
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
// the folder flushed; a failure or a signal removes it. The backup that
// --backup writes is replaced by the same policy, and is not the image or
// the output either; its folder's lock is held too.
#pragma once

#include <cstdint>
#include <string>

// The files that one run replaces at a time: the output and its backup.
constexpr int replacement_slots = 2;

struct replacement {
    const char* output = nullptr;     // as -o gave it, for messages
    bool to_standard_output = false;  // -o -
    std::string target;               // the file replaced, its links followed
    std::string folder;               // the target's folder, with its separator ("" for the current one)
    std::string temporary;            // while it is being written
    int lock = -1;   // the lock file, or -1 when another replacement's is the same file
    int fd = -1;     // the temporary while it is written, or standard output
    int slot = -1;   // which of the temporaries a stopping signal removes is this one's
};

// Settles which file `output` replaces, and refuses it when it is not the
// program's to replace (`patches` are the names of the run's patches, "-"
// standard input). False, with the reason on standard error, when the run
// must not go on.
bool settle_replacement(replacement& r, const char* output, char* const* patches, int patch_count);

// Whether the settled `backup` would replace the image or the output (the
// same file, whatever its name; for files that do not exist yet, the same name
// in the same folder), which it must not: true, with the reason on standard
// error, when it would.
bool refuse_backup_over(const replacement& backup, const replacement& output, const char* image);

// Takes the locks of the settled replacements (at most replacement_slots):
// each lock file once, however many of them lie in its folder, and in the
// order of the lock files' identities, so that two runs never each hold one
// that the other waits for. A run waits for another that holds one as long
// as VKPTOOL_LOCK_WAIT says in seconds (60 without it). False, with the
// reason on standard error, when the run must not go on.
bool lock_replacements(replacement* const* replacements, int count);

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

// The lock file's name, in the folder of the file a run replaces.
constexpr char lock_file_name[] = ".vkptool.lock";

// Whether the settled `r` would replace the lock file itself (its name in any
// case), which would let a later run lock a new file while another holds the
// old one: true, with the reason on standard error, when it would.
bool refuse_lock_file(const replacement& r);

// How long a run waits for another run's lock, in seconds: VKPTOOL_LOCK_WAIT
// (a whole number up to 86400), 60 without it. False, with the reason on
// standard error, when its value is no such number.
bool lock_wait(unsigned long& seconds);

// ---- The system's part (files_posix.cpp, files_windows.cpp).

// Whether two names are one file: the same file when both exist, the same
// name in the same folder when neither does (on Windows in any case, as
// Windows takes names).
bool same_file(const std::string& a, const std::string& b);
