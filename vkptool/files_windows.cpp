// vkptool's own system calls on Windows: the image opened and watched, and
// the output's replacement (see replacement.h). Names arrive as UTF-8 and
// become UTF-16 here.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

#include "image_file.h"
#include "messages.h"
#include "platform.h"
#include "replacement.h"

namespace {

// The first call, given length -1, returns the size with the closing null, and the second fills
// the buffer: "ab" gives 3, so three units are written and the resize cuts the string to 2. A
// failed conversion leaves the one null of the minimum size, and so an empty name.
std::wstring wide_name(const std::string& name) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

// The errno that a failed call's system error comes nearest to.
int errno_of(DWORD error) {
    // Whatever is not listed, such as a file that another program has open without sharing, comes
    // out as EACCES.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        default: return EACCES;
    }
}

// Opens any file, folder or device to ask about it, without reading it.
HANDLE open_to_ask(const std::string& name) {
    // Asking for no access rights lets the open succeed where reading would be refused, and
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. The caller closes the
    // handle, which is INVALID_HANDLE_VALUE when nothing could be opened.
    return CreateFileW(wide_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool stamp_of(HANDLE handle, image_stamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // Counted in units of 100 nanoseconds, so it is comparable only with other stamps taken here.
    stamp.changed = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                              info.ftLastWriteTime.dwLowDateTime);
    stamp.mode = 0;
    return true;
}

}  // namespace

// The caller owns the descriptor returned. On -1 it is already closed, and `kind` tells the two
// failures apart: set, with errno 0, when the name opened but is no disk file, and null, with
// errno set, otherwise.
int open_image_descriptor(const char* name, image_stamp& stamp, const char*& kind) {
    kind = nullptr;
    const int fd = open_for_reading(name);
    if (fd < 0) return -1;
    // The descriptor still owns this handle, so it is never closed by itself.
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) kind = type == FILE_TYPE_PIPE ? "a pipe" : "a device";
    if (kind || !stamp_of(handle, stamp)) {
        // Closed first and errno set after it, because closing may change errno.
        close_input(fd);
        errno = kind ? 0 : EACCES;
        return -1;
    }
    return fd;
}

bool take_image_stamp(int fd, image_stamp& stamp) {
    return stamp_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), stamp);
}

// The bytes go through the program.
void copy_in_system(int, std::uint64_t&, int, std::uint64_t&) {}

void hold_for_tests() {}

namespace {

// The temporary files that Ctrl-C or the console's closing removes first,
// the output's and the backup's.
wchar_t temporary_wide[replacement_slots][32768];
// A slot is set from just before its file is created until the file is moved or given up. Windows
// runs console handlers on a thread of their own, hence the interlocked writes.
volatile LONG temporary_set[replacement_slots] = {};

// Works only from the fixed buffers, since the thread it interrupts may be halfway through
// changing a `replacement`.
void remove_temporary_on_stop() {
    for (int slot = 0; slot < replacement_slots; ++slot)
        if (temporary_set[slot]) DeleteFileW(temporary_wide[slot]);
}

// Keeps the separator, so that a file name can be appended directly: "C:\a\b.img" gives "C:\a\". A
// bare "b.img" gives an empty string, which keeps the names built from it in the current folder.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string utf8_name(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), size, nullptr, nullptr);
    name.resize(std::strlen(name.c_str()));
    return name;
}

// The file that `name` leads to through its symbolic links, as the system
// names it ("\\?\C:\..."); `name` itself when it is no link or leads nowhere.
std::string follow_links(const char* name) {
    const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return name;
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link, so the handle is that
    // of the file at its end.
    HANDLE file = CreateFileW(wide_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return name;
    static wchar_t target[32768];
    const DWORD length = GetFinalPathNameByHandleW(file, target, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    // On success the length leaves out the null; when the buffer is too small it is the size
    // needed, which is why 32768 or more counts as failure.
    return length > 0 && length < 32768 ? utf8_name(target) : std::string(name);
}

// The disk file's identity: the volume's serial number and its index there.
bool identity_of(HANDLE handle, unsigned long long& volume, unsigned long long& index) {
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes and consoles have no volume or index, so they never match any file.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Compares identities rather than names, so a patch reached by another path or a hard link is
// still found.
const char* patch_that_is(HANDLE output, char* const* patches, int patch_count) {
    unsigned long long volume = 0;
    unsigned long long index = 0;
    if (!identity_of(output, volume, index)) return nullptr;
    for (int i = 0; i < patch_count; ++i) {
        const bool from_standard_input = std::strcmp(patches[i], "-") == 0;
        // A patch named "-" is whatever standard input is redirected from. That handle belongs to
        // the process and is not closed below.
        HANDLE patch = from_standard_input ? GetStdHandle(STD_INPUT_HANDLE) : open_to_ask(patches[i]);
        unsigned long long patch_volume = 0;
        unsigned long long patch_index = 0;
        const bool same =
            identity_of(patch, patch_volume, patch_index) && patch_volume == volume && patch_index == index;
        if (!from_standard_input && patch != INVALID_HANDLE_VALUE) CloseHandle(patch);
        if (same) return patches[i];
    }
    return nullptr;
}

// The lock file in the replacement's folder, opened; its handle stays open
// until the process ends, which lets the lock go.
bool open_lock(replacement& r, HANDLE& lock) {
    const std::string name = r.folder + lock_file_name;
    // OPEN_ALWAYS creates the file on the first run and opens it later. Full sharing lets other
    // runs open it too, so that they wait at the lock instead of failing here.
    lock = CreateFileW(wide_name(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        tell_failure("create a file beside", r.output);
        return false;
    }
    return true;
}

// Tries about every 20 milliseconds. The time is checked after each failed try, so a wait of 0
// seconds still makes one attempt.
bool hold_lock(const replacement& r, HANDLE lock, unsigned long seconds) {
    const std::string name = r.folder + lock_file_name;
    const std::uint64_t start = monotonic_milliseconds();
    bool told = false;
    for (;;) {
        OVERLAPPED at{};
        // Locks the one byte at offset 0. Windows allows a lock past the end of a file, so the
        // lock file can stay empty.
        if (LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            errno = errno_of(GetLastError());
            tell_failure("lock", name.c_str());
            return false;
        }
        // The ULL matters: unsigned long has 32 bits on Windows, and 5000000 seconds times 1000
        // would wrap past 4294967295.
        if (monotonic_milliseconds() - start >= seconds * 1000ULL) {
            tell("another run has held " + quoted_name(name.c_str()) + " for " + std::to_string(seconds) +
                 " seconds: nothing was written");
            return false;
        }
        if (!told) tell("waiting for another run that writes beside " + quoted_name(r.output));
        told = true;
        Sleep(20);
    }
}

// The full name of a file, which need not exist, for comparing names.
std::wstring full_name(const std::string& name) {
    // The static buffer keeps 64 KB off the stack. Each call returns a copy, so same_file can use
    // two results in one expression.
    static wchar_t full[32768];
    const DWORD length = GetFullPathNameW(wide_name(name).c_str(), 32768, full, nullptr);
    return length > 0 && length < 32768 ? std::wstring(full, length) : wide_name(name);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    HANDLE first = open_to_ask(a);
    HANDLE second = open_to_ask(b);
    unsigned long long first_volume = 0, first_index = 0, second_volume = 0, second_index = 0;
    const bool first_known = identity_of(first, first_volume, first_index);
    const bool second_known = identity_of(second, second_volume, second_index);
    // Existing and known are separate: a device opens but has no identity, and then the answer is
    // false rather than a comparison of names.
    const bool first_exists = first != INVALID_HANDLE_VALUE;
    const bool second_exists = second != INVALID_HANDLE_VALUE;
    if (first_exists) CloseHandle(first);
    if (second_exists) CloseHandle(second);
    if (first_exists || second_exists)
        return first_known && second_known && first_volume == second_volume && first_index == second_index;
    // Neither file exists yet, so their full names are compared, ignoring case as Windows file
    // names usually do.
    return CompareStringOrdinal(full_name(a).c_str(), -1, full_name(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Only checks and fills in `r`; no file is created yet. A target that does not exist is accepted,
// as there is nothing to refuse.
bool settle_replacement(replacement& r, const char* output, char* const* patches, int patch_count) {
    r.output = output;
    if (std::strcmp(output, "-") == 0) {
        r.to_standard_output = true;
        if (_isatty(1)) {
            tell("cannot write the image to standard output: it is a terminal");
            return false;
        }
        // In text mode each byte 0x0A of the image would go out as 0x0D 0x0A.
        _setmode(1, _O_BINARY);
        return true;
    }
    // The temporary file is later moved onto the link's target, so the link itself survives and
    // the folder is the one that really holds the file.
    r.target = follow_links(output);
    r.folder = folder_of(r.target);
    if (refuse_lock_file(r)) return false;
    HANDLE existing = open_to_ask(r.target);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const DWORD type = GetFileType(existing);
        const char* kind = type != FILE_TYPE_DISK ? "a device"
                           : GetFileInformationByHandle(existing, &info) &&
                                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                               ? "a directory"
                               : nullptr;
        // Must come before the handle is closed, since the identity is read from it.
        const char* patch = kind ? nullptr : patch_that_is(existing, patches, patch_count);
        CloseHandle(existing);
        if (kind) {
            tell("cannot replace " + quoted_name(output) + ": it is " + kind + ", not a regular file");
            return false;
        }
        if (patch) {
            tell("cannot replace " + quoted_name(output) + ": it is the patch " + quoted_name(patch));
            return false;
        }
    }
    return true;
}

// Works in two passes: open and sort all the lock files, then lock them in that order. Locking
// during the first pass would take them in the order of the arguments.
bool lock_replacements(replacement* const* replacements, int count) {
    unsigned long seconds = 0;
    if (!lock_wait(seconds)) return false;
    // Each lock file is locked once (a second lock of it would wait for the
    // first), and the lock files in the order of their identities, so that two
    // runs whose files share folders never wait for each other.
    struct held {
        const replacement* r;
        HANDLE lock;
        unsigned long long volume;
        unsigned long long index;
    };
    held order[replacement_slots];
    int taken = 0;
    for (int i = 0; i < count && i < replacement_slots; ++i) {
        replacement& r = *replacements[i];
        if (r.to_standard_output) continue;
        HANDLE lock = INVALID_HANDLE_VALUE;
        if (!open_lock(r, lock)) return false;
        held file{&r, lock, 0, 0};
        if (!identity_of(lock, file.volume, file.index)) {
            errno = errno_of(GetLastError());
            tell_failure("lock", (r.folder + lock_file_name).c_str());
            return false;
        }
        bool shared = false;
        for (int k = 0; k < taken; ++k) shared = shared || (order[k].volume == file.volume && order[k].index == file.index);
        if (shared) {
            // The entry already in `order` keeps its own handle to the same file, and that one
            // carries the lock.
            CloseHandle(lock);
            r.lock = -1;
            continue;
        }
        // An insertion sort by volume, then index. With (1, 9) held and (1, 4) arriving, `at`
        // starts at 1, (1, 9) moves up to place 1 and (1, 4) goes into place 0.
        int at = taken++;
        for (; at > 0 && (order[at - 1].volume > file.volume ||
                          (order[at - 1].volume == file.volume && order[at - 1].index > file.index));
             --at)
            order[at] = order[at - 1];
        order[at] = file;
    }
    for (int k = 0; k < taken; ++k)
        if (!hold_lock(*order[k].r, order[k].lock, seconds)) return false;
    return true;
}

bool open_replacement(replacement& r) {
    if (r.to_standard_output) {
        r.fd = 1;
        return true;
    }
    r.slot = 0;
    while (r.slot < replacement_slots && temporary_set[r.slot]) ++r.slot;
    if (r.slot == replacement_slots) {
        r.slot = -1;
        errno = EMFILE;
        tell_failure("create a file beside", r.output);
        return false;
    }
    wchar_t* path = temporary_wide[r.slot];
    volatile LONG* set = &temporary_set[r.slot];
    clean_up_before_stopping(remove_temporary_on_stop);
    // Every end through exit, fail's and out of memory's among them.
    static const bool at_exit = std::atexit(remove_temporary_on_stop) == 0;
    (void)at_exit;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long seed = GetTickCount64() * 2654435761ULL ^ GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        for (char& c : suffix) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            c = digits[(seed >> 33) % 36];
        }
        suffix[6] = '\0';
        r.temporary = r.folder + ".vkptool-" + suffix;
        const std::wstring wide = wide_name(r.temporary);
        if (wide.size() >= sizeof temporary_wide[0] / sizeof temporary_wide[0][0]) break;
        std::wmemcpy(path, wide.c_str(), wide.size() + 1);
        InterlockedExchange(set, 1);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            r.fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
            if (r.fd >= 0) return true;
            CloseHandle(file);
            DeleteFileW(path);
            errno = EMFILE;
            break;
        }
        InterlockedExchange(set, 0);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            errno = errno_of(error);
            break;
        }
        errno = EEXIST;
    }
    InterlockedExchange(set, 0);
    r.slot = -1;
    r.temporary.clear();
    tell_failure("create a file beside", r.output);
    return false;
}

void tell_unwritable(const replacement& r) {
    if (r.to_standard_output)
        tell(std::string("cannot write standard output: ") + std::strerror(errno));
    else
        tell_failure("write", r.output);
}

// Windows keeps no permission bits beyond the read-only attribute, which a
// file being written has not: the new file has the folder's defaults.
bool commit_replacement(replacement& r, std::uint32_t) {
    if (r.to_standard_output) return true;
    // The data is flushed before the move, so that the target's name does not come to stand for
    // contents still only in memory.
    bool done = _commit(r.fd) == 0;
    // The file was opened without sharing, so the move would fail while it is open. Setting `fd`
    // to -1 then keeps drop_replacement from closing it again.
    if (_close(r.fd) != 0) done = false;
    r.fd = -1;
    if (!done) {
        tell_unwritable(r);
        drop_replacement(r);
        return false;
    }
    // Until this succeeds the old target is untouched, and a failure removes only the temporary
    // file. MOVEFILE_WRITE_THROUGH makes the call return after the move has reached the disk.
    if (!MoveFileExW(wide_name(r.temporary).c_str(), wide_name(r.target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = errno_of(GetLastError());
        tell_failure("replace", r.output);
        drop_replacement(r);
        return false;
    }
    // Cleared only after the move. A stop just before this line looks for the temporary name,
    // which no longer exists, and leaves the target alone.
    InterlockedExchange(&temporary_set[r.slot], 0);
    r.slot = -1;
    return true;
}

// Can be called at any stage and more than once: each part is skipped when its field holds -1 or
// is empty, and is reset afterwards. The descriptor is closed first because an open file without
// sharing cannot be deleted.
void drop_replacement(replacement& r) {
    if (r.to_standard_output) return;
    if (r.fd >= 0) _close(r.fd);
    r.fd = -1;
    if (r.slot >= 0) InterlockedExchange(&temporary_set[r.slot], 0);
    r.slot = -1;
    if (!r.temporary.empty()) DeleteFileW(wide_name(r.temporary).c_str());
    r.temporary.clear();
}
