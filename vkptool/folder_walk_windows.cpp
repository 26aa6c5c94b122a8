// The walk through a folder of patches on Windows: FindFirstFileExW for the
// entries, and each looked up through a handle that reads nothing (no access
// asked), which follows symbolic links and junctions and gives the volume
// serial and file index that tell one file from another.
#include "folder_walk.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <utility>

namespace {

// The length -1 makes both calls count the terminating null: "ab" gives size 3, and the resize to
// wcslen leaves 2. Text that cannot be converted gives an empty string.
std::wstring wide_text(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

// The size again counts the null, so 1 means empty text and 0 a failure, and both return an empty
// string. One two-byte character gives size 3 and a string of 2 bytes.
std::string utf8_text(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

// errno for the last failure, so that the message gives a reason.
void set_errno_from_windows() {
    // The last error is per thread and later API calls may replace it, so this has to run before
    // any cleanup. Codes not listed become EIO.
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

// On failure kind and key stay as the caller set them; read_folder relies on this to keep
// `unknown`.
bool look_up_wide(const std::wstring& name, entry_kind& kind, file_key& key) {
    // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW cannot open a folder.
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
    // The folder attribute is tested first, since a folder on a disk would pass the disk test too.
    kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::folder
           : type == FILE_TYPE_DISK                                      ? entry_kind::regular
                                                                         : entry_kind::other;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low
    // 2 give 0x100000002.
    key = file_key{information.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

}  // namespace

bool look_up_name(const char* name, entry_kind& kind, file_key& key) {
    return look_up_wide(wide_text(name), kind, key);
}

bool read_folder(const char* name, std::vector<folder_entry>& entries) {
    std::wstring folder = wide_text(name);
    // The folder is the prefix of both the search pattern and each entry's path: "a" becomes "a\",
    // while "a/" stays.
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
    // The search has already filled in the first entry, so the body handles it before asking for
    // the next.
    for (;;) {
        const wchar_t* leaf = found.cFileName;
        if (!(leaf[0] == L'.' && (leaf[1] == L'\0' || (leaf[1] == L'.' && leaf[2] == L'\0')))) {
            folder_entry entry{utf8_text(leaf), entry_kind::unknown, {}};
            // The result is ignored on purpose: an entry that cannot be looked up is still listed
            // and does not fail the read.
            look_up_wide(folder + leaf, entry.kind, entry.key);
            entries.push_back(std::move(entry));
        }
        if (FindNextFileW(search, &found)) continue;
        // FindNextFileW returns zero at the end as well as on a failure; only the last error
        // separates them, so it is read before FindClose.
        if (GetLastError() != ERROR_NO_MORE_FILES) {
            set_errno_from_windows();
            read = false;
        }
        break;
    }
    FindClose(search);
    return read;
}
