// What vkptool asks of the operating system beyond common/platform.h, with one contract for every platform:
// system_posix.cpp and system_windows.cpp keep the calls, and what vkptool decides about them stands above.
#pragma once

#include <compare>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Files told apart.

// A file as the system tells one from another, whatever name it is reached
// by: the device and inode on POSIX, the volume serial and file index on
// Windows.
struct file_key {
    std::uint64_t volume;
    std::uint64_t index;
    auto operator<=>(const file_key&) const = default;
};

// Which file the name is, its links followed ("-" standard input); false when
// it cannot be looked up or the system keeps no identity for it (on Windows
// one that is not on a disk).
bool file_key_of(const char* name, file_key& key);

// Which file the open descriptor is; false as file_key_of.
bool file_key_of_open(int fd, file_key& key);

// Whether two names are one file: the same file when both exist, the same
// name in the same folder when neither does (on Windows in any case, as
// Windows takes names).
bool same_file(const std::string& a, const std::string& b);

// ---- The walk through a folder of patches. Nothing here opens a file that
// is not a folder, so that a FIFO among the patches cannot stop the walk.

// What a name is once symbolic links are followed. `unknown` when it could
// not be looked up: a symbolic link to nothing or to itself, say.
enum class entry_kind { regular, folder, other, unknown };

// An entry of a folder as the walk found it: its name in the folder, what it
// is and, unless unknown, which file.
struct folder_entry {
    std::string leaf;
    entry_kind kind;
    file_key key;
};

// Looks the name up, following symbolic links: what it is and which file.
// False when it cannot be looked up (errno says why).
bool look_up_name(const char* name, entry_kind& kind, file_key& key);

// Reads the folder: every entry but "." and "..", in no particular order,
// each looked up as look_up_name looks names up (kind `unknown` when that
// fails). False when the folder cannot be read (errno says why); the entries
// are then incomplete.
bool read_folder(const char* name, std::vector<folder_entry>& entries);

// ---- The image.

// What says that a file stayed as it was: its size and its last change.
struct image_stamp {
    std::uint64_t size = 0;
    std::int64_t changed = 0;  // the modification time, in the system's finest unit
    std::uint32_t mode = 0;    // its permission bits (POSIX)
};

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

// ---- The files a run writes.

// The folder of a file's name, with its separator ("" for the current one).
std::string folder_of(const std::string& path);

// The file that `name` leads to through its symbolic links (through a chain,
// a relative link from its own folder), which may not exist yet; on Windows
// as the system names it ("\\?\C:\..."). False, with errno, when a link cannot
// be read or there are too many of them.
bool follow_links(const char* name, std::string& target);

// What stands at `name` (its links followed) for a run that would replace it:
// false when nothing does; otherwise `kind` is null for a regular file and
// says what else it is ("a FIFO", "a directory", "a block device").
bool look_up_replaced(const std::string& name, const char*& kind);

// Standard output, in binary mode, as the image's output: -1 when it is a
// terminal.
int image_standard_output();

// Standard output writes the bytes it is given from here on, on Windows too,
// where it would turn each LF into CR LF: a ported patch keeps its author's
// line ends.
void keep_standard_output_bytes();

// A file's name as the system takes it, in a fixed buffer that a signal
// handler may read.
#ifdef _WIN32
using system_char = wchar_t;
constexpr std::size_t system_name_room = 32768;
#else
using system_char = char;
constexpr std::size_t system_name_room = 4096;
#endif
struct system_name {
    system_char text[system_name_room];
};

// The UTF-8 name as the system takes it; false when it is too long.
bool to_system_name(const std::string& name, system_name& to);

// Makes the folder `name` (its parent must exist); true when it exists
// afterwards, as a folder or as anything else that the caller then meets
// when it writes there. False with errno when it cannot.
bool make_folder(const std::string& name);

// Asks the system to back the `size` bytes at `bytes` (aligned to 2 MiB) with
// large pages where it can: an image held whole then costs a page fault per
// 2 MiB rather than per 4 KiB (36,000 faults, a fifth of a port of two 64 MiB
// images). Nothing where the system has no such pages.
void advise_large_pages(void* bytes, std::size_t size);

// Creates a new file of a name that no file has yet, open for writing: on
// entry `name` ends in "XXXXXX", which this replaces. `named` is 1 while the
// name may stand for a file this made (set before the file can exist, so
// that a signal in between removes it too), 0 again when no file was made.
// The descriptor, or -1 with errno.
int make_temporary(system_name& name, volatile std::sig_atomic_t& named);

// Removes the file; a signal handler may call it.
void remove_named(const system_name& name);

// Gives the open file the permission bits of the file `replaced` (POSIX),
// `new_mode` when there is none; then puts it on the disk and closes it.
// False, with errno, when any of it failed; the descriptor is closed either
// way.
bool finish_file(int fd, const std::string& replaced, std::uint32_t new_mode);

// Puts the file `from` in the place of `to`, the file there replaced, and on
// the disk (on POSIX, once its folder is flushed). False, with errno, when it
// failed.
bool rename_over(const system_name& from, const std::string& to);

// Puts the folder's entries on the disk; Windows did with the rename. False,
// with errno, when it failed.
bool flush_folder(const std::string& folder);

// ---- The lock by which runs that write into one folder take turns.

// What a run locks to write into `folder` (with its separator, "" for the
// current one): on POSIX the folder itself ("." for the current one), which
// leaves nothing in it; on Windows, which locks no folder, the file
// `.vkptool.lock` in it, which stays there.
std::string folder_lock_name(const std::string& folder);

// Opens the lock that folder_lock_name named: on POSIX the folder; on Windows
// the lock file, created when it does not exist. The descriptor, kept until
// the process ends, which lets the lock go; -1 with errno when it cannot be
// opened, or -1 with `kind` when the lock file is no regular file ("a
// symbolic link", "a directory"), which no run may lock.
int open_lock_file(const std::string& name, const char*& kind);

enum class lock_attempt { taken, held_elsewhere, failed };

// Tries once to take the lock without waiting; `failed` with errno.
lock_attempt try_lock(int fd);

// Closes a lock file that is not to be locked through this descriptor.
void close_lock_file(int fd);

// Sleeps for the milliseconds.
void pause_milliseconds(unsigned milliseconds);

// In the build that the tests run, a run waits here, with its lock held and
// its image open, while VKPTOOL_TEST_HOLD_FIFO names a FIFO: until a writer
// has opened it and closed it again. Elsewhere it does nothing.
void hold_for_tests();
