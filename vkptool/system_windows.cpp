// vkptool's own system calls on Windows (see system.h): the image opened and
// watched, the folder walk, and the calls by which a run replaces its files.
// Names arrive as UTF-8 and become UTF-16 here.
#include "system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <utility>
#include <windows.h>

#include "platform.h"

namespace {

std::wstring wide_name(const std::string& name) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

// The errno that a failed call's system error comes nearest to.
int errno_of(DWORD error) {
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
    return CreateFileW(wide_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool stamp_of(HANDLE handle, image_stamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.changed = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                              info.ftLastWriteTime.dwLowDateTime);
    stamp.mode = 0;
    return true;
}

}  // namespace

int open_image_descriptor(const char* name, image_stamp& stamp, const char*& kind) {
    kind = nullptr;
    const int fd = open_for_reading(name);
    if (fd < 0) return -1;
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) kind = type == FILE_TYPE_PIPE ? "a pipe" : "a device";
    if (kind || !stamp_of(handle, stamp)) {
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

std::string utf8_name(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), size, nullptr, nullptr);
    name.resize(std::strlen(name.c_str()));
    return name;
}

// The disk file's identity: the volume's serial number and its index there.
bool identity_of(HANDLE handle, file_key& key) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info))
        return false;
    key = file_key{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// The full name of a file, which need not exist, for comparing names.
std::wstring full_name(const std::string& name) {
    static wchar_t full[32768];
    const DWORD length = GetFullPathNameW(wide_name(name).c_str(), 32768, full, nullptr);
    return length > 0 && length < 32768 ? std::wstring(full, length) : wide_name(name);
}

// errno for the walk's last failure, so that the message gives a reason.
void set_errno_from_windows() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DIRECTORY:
            errno = ENOTDIR;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EIO;
            break;
    }
}

// Through a handle that reads nothing (no access asked), which follows
// symbolic links and junctions.
bool look_up_wide(const std::wstring& name, entry_kind& kind, file_key& key) {
    const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_windows();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    const DWORD type = GetFileType(handle);
    if (!known) set_errno_from_windows();
    CloseHandle(handle);
    if (!known) return false;
    kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::folder
           : type == FILE_TYPE_DISK                                      ? entry_kind::regular
                                                                         : entry_kind::other;
    key = file_key{information.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

}  // namespace

bool file_key_of(const char* name, file_key& key) {
    const bool from_standard_input = std::strcmp(name, "-") == 0;
    HANDLE file = from_standard_input ? GetStdHandle(STD_INPUT_HANDLE) : open_to_ask(name);
    const bool known = identity_of(file, key);
    if (!from_standard_input && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known;
}

bool file_key_of_open(int fd, file_key& key) {
    if (identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), key)) return true;
    errno = errno_of(GetLastError());
    return false;
}

bool same_file(const std::string& a, const std::string& b) {
    HANDLE first = open_to_ask(a);
    HANDLE second = open_to_ask(b);
    file_key first_key{};
    file_key second_key{};
    const bool first_known = identity_of(first, first_key);
    const bool second_known = identity_of(second, second_key);
    const bool first_exists = first != INVALID_HANDLE_VALUE;
    const bool second_exists = second != INVALID_HANDLE_VALUE;
    if (first_exists) CloseHandle(first);
    if (second_exists) CloseHandle(second);
    if (first_exists || second_exists) return first_known && second_known && first_key == second_key;
    return CompareStringOrdinal(full_name(a).c_str(), -1, full_name(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool look_up_name(const char* name, entry_kind& kind, file_key& key) {
    return look_up_wide(wide_name(name), kind, key);
}

// FindFirstFileExW for the entries, each looked up as look_up_name does.
bool read_folder(const char* name, std::vector<folder_entry>& entries) {
    std::wstring folder = wide_name(name);
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'\\';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entry: nothing found there is an empty folder.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        set_errno_from_windows();
        return false;
    }
    bool read = true;
    for (;;) {
        const wchar_t* leaf = found.cFileName;
        if (!(leaf[0] == L'.' && (leaf[1] == L'\0' || (leaf[1] == L'.' && leaf[2] == L'\0')))) {
            folder_entry entry{utf8_name(leaf), entry_kind::unknown, {}};
            look_up_wide(folder + leaf, entry.kind, entry.key);
            entries.push_back(std::move(entry));
        }
        if (FindNextFileW(search, &found)) continue;
        if (GetLastError() != ERROR_NO_MORE_FILES) {
            set_errno_from_windows();
            read = false;
        }
        break;
    }
    FindClose(search);
    return read;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `name` itself when it is no link or leads nowhere.
bool follow_links(const char* name, std::string& target) {
    target = name;
    const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    HANDLE file = open_to_ask(name);
    if (file == INVALID_HANDLE_VALUE) return true;
    static wchar_t final_name[32768];
    const DWORD length = GetFinalPathNameByHandleW(file, final_name, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length > 0 && length < 32768) target = utf8_name(final_name);
    return true;
}

bool look_up_replaced(const std::string& name, const char*& kind) {
    HANDLE existing = open_to_ask(name);
    if (existing == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(existing);
    kind = type != FILE_TYPE_DISK ? "a device"
           : GetFileInformationByHandle(existing, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
               ? "a directory"
               : nullptr;
    CloseHandle(existing);
    return true;
}

int image_standard_output() {
    if (_isatty(1)) return -1;
    _setmode(1, _O_BINARY);
    return 1;
}

void keep_standard_output_bytes() {
    std::fflush(stdout);
    _setmode(1, _O_BINARY);
}

bool to_system_name(const std::string& name, system_name& to) {
    const std::wstring wide = wide_name(name);
    if (wide.size() >= system_name_room) return false;
    std::wmemcpy(to.text, wide.c_str(), wide.size() + 1);
    return true;
}

// Six letters and digits of a generator that the clock and the process seed,
// tried until a name is free.
int make_temporary(system_name& name, volatile std::sig_atomic_t& named) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    wchar_t* suffix = name.text + std::wcslen(name.text) - 6;
    unsigned long long seed = GetTickCount64() * 2654435761ULL ^ GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            suffix[i] = static_cast<wchar_t>(digits[(seed >> 33) % 36]);
        }
        named = 1;
        // Shared for deletion only: the registry's removal at exit or on a
        // stop comes while the file is still open, and Windows removes it
        // once the process's handle closes; without the share the removal
        // fails and the temporary stays.
        HANDLE file = CreateFileW(name.text, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
            if (fd >= 0) return fd;
            CloseHandle(file);
            DeleteFileW(name.text);
            named = 0;
            errno = EMFILE;
            return -1;
        }
        named = 0;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            errno = errno_of(error);
            return -1;
        }
        errno = EEXIST;
    }
    return -1;
}

void remove_named(const system_name& name) { DeleteFileW(name.text); }

// Windows keeps no permission bits beyond the read-only attribute, which a
// file being written has not: the new file has the folder's defaults.
bool finish_file(int fd, const std::string&, std::uint32_t) {
    bool done = _commit(fd) == 0;
    if (_close(fd) != 0) done = false;
    return done;
}

bool rename_over(const system_name& from, const std::string& to) {
    if (MoveFileExW(from.text, wide_name(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    errno = errno_of(GetLastError());
    return false;
}

bool flush_folder(const std::string&) { return true; }

std::string folder_lock_name(const std::string& folder) { return folder + ".vkptool.lock"; }

int open_lock_file(const std::string& name, const char*& kind) {
    kind = nullptr;
    const std::wstring wide = wide_name(name);
    // A link is not followed, as POSIX's O_NOFOLLOW does not; a directory
    // would fail as "access denied", which hides what is wrong.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "a symbolic link" : "a directory";
        errno = 0;
        return -1;
    }
    HANDLE lock = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_BINARY);
    if (fd < 0) {
        CloseHandle(lock);
        errno = EMFILE;
    }
    return fd;
}

lock_attempt try_lock(int fd) {
    OVERLAPPED at{};
    if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                   0, 1, 0, &at))
        return lock_attempt::taken;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return lock_attempt::held_elsewhere;
    errno = errno_of(error);
    return lock_attempt::failed;
}

void close_lock_file(int fd) { _close(fd); }

void pause_milliseconds(unsigned milliseconds) { Sleep(milliseconds); }

bool make_folder(const std::string& name) {
    static system_name wide;
    if (!to_system_name(name, wide)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (CreateDirectoryW(wide.text, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    errno = EACCES;
    return false;
}

void advise_large_pages(void*, std::size_t) {}
