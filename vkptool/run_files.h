// Every file that `apply` and `undo` write, owned in one place: the output and
// its backup, which file each replaces, the locks that make runs on them take
// turns, and the temporaries that become them, removed however the run ends.
// system.h keeps the system's part.
//
// The policy: a symbolic link is followed (through a chain, a relative link
// from its own folder) and the file it leads to is replaced, the link stays;
// an output that is a FIFO, a device, a socket or a directory, or that is one
// of the patches (the same file, whatever its name), or its folder's lock
// file, or whose folder does not exist, is refused before anything is read; `-o -` is standard output, unless
// that is a terminal. A run holds the lock of the output's folder (the folder
// itself, or on Windows the file `.vkptool.lock` in it, which the output may
// not be) from before it opens the image until it ends, so that a second run
// on the same output reads what the first one wrote; the system lets the lock
// go when the process ends, however it ends. The temporary `.vkptool-XXXXXX`
// (a name of fixed length) is made in the same folder, flushed, given the
// mode of the file it replaces (a new output the image's), renamed over the
// output, and the folder flushed. A temporary is registered from before it
// exists until it is renamed or removed: a failure, exit (fail and out of
// memory end through it), or a signal that stops the run removes what is
// still registered. The backup that --backup writes is replaced by the same
// policy, and is not the image or the output either; its folder's lock is
// held too.
#pragma once

#include <cstdint>
#include <string>

// The files that one run replaces at a time: the output and its backup.
constexpr int replacement_slots = 2;

struct replacement {
    const char* output = nullptr;     // as -o gave it, for messages
    bool backup = false;              // the backup, which messages say it is
    bool to_standard_output = false;  // -o -
    std::string target;               // the file replaced, its links followed
    std::string folder;               // the target's folder, with its separator ("" for the current one)
    int lock = -1;   // the folder's lock, or -1 when another replacement's is the same one
    int fd = -1;     // the temporary while it is written, or standard output
    int slot = -1;   // the temporary's place among the registered ones, while it is registered
};

// Settles which file `output` (the backup, when `backup`) replaces, and
// refuses it when it is not the program's to replace or its folder does not
// exist (`patches` are the names of the run's patches, "-" standard input).
// False, with the reason on standard error, when the run must not go on.
bool settle_replacement(replacement& r, const char* output, bool backup, char* const* patches, int patch_count);

// Whether the settled `backup` would replace the image or the output (the
// same file, whatever its name; for files that do not exist yet, the same name
// in the same folder), which it must not: true, with the reason on standard
// error, when it would.
bool refuse_backup_over(const replacement& backup, const replacement& output, const char* image);

// Takes the locks of the settled replacements (at most replacement_slots):
// each folder's lock once, however many of them lie in it, and in the order
// of the locks' identities, so that two runs never each hold one
// that the other waits for. A run waits for another that holds one as long
// as VKPTOOL_LOCK_WAIT says in seconds (60 without it). False, with the
// reason on standard error, when the run must not go on.
bool lock_replacements(replacement* const* replacements, int count);

// Makes and registers the temporary file, or takes standard output, as
// `r.fd`; false, with the reason on standard error, when it cannot.
bool open_replacement(replacement& r);

// Puts the finished temporary in the output's place: the mode of the file it
// replaces, or `new_mode` for a new output (POSIX permission bits), then
// flushed, renamed and the folder flushed. False, with the reason on standard
// error, when any of it failed; the temporary is then gone.
bool commit_replacement(replacement& r, std::uint32_t new_mode);

// After a failure: the temporary closed, removed and no longer registered.
void drop_replacement(replacement& r);

// "cannot write 'OUTPUT': REASON" (or standard output) for a failed write.
void tell_unwritable(const replacement& r);

// In the build that the tests run, VKPTOOL_TEST_OUT_OF_MEMORY makes the run
// take the path of an allocation that fails, as operator new takes it: what
// write_image calls once its temporaries exist. Elsewhere it does nothing.
void run_out_of_memory_for_tests();
