// The frame's operating system calls on Windows. Names travel through the frame
// as UTF-8 and become UTF-16 only here, where a file is opened, so that a name in
// any script opens whatever the system's ANSI code page is.
#include "platform.h"

#include "status_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

// The narrow argv holds the names in the ANSI code page, where a letter outside
// it is already lost; the wide command line holds them all. The texts stay for
// the whole run, in one block with the pointers before them.
void take_command_line(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;
    std::size_t room = 0;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        room += size > 0 ? static_cast<std::size_t>(size) : 1;
    }
    const std::size_t pointers_room = (static_cast<std::size_t>(count) + 1) * sizeof(char*);
    auto* block = static_cast<char*>(std::malloc(pointers_room + room));
    if (!block) {
        LocalFree(wide);
        return;
    }
    auto** pointers = reinterpret_cast<char**>(block);
    char* text = block + pointers_room;
    for (int i = 0; i < count; ++i) {
        pointers[i] = text;
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, static_cast<int>(room), nullptr, nullptr);
        if (size <= 0) *text = '\0';
        const std::size_t used = size > 0 ? static_cast<std::size_t>(size) : 1;
        text += used;
        room -= used;
    }
    pointers[count] = nullptr;
    LocalFree(wide);
    argc = count;
    argv = pointers;
}

int open_for_reading(const char* name) {
    std::uint64_t size = 0;
    bool regular = false;
    return open_for_reading(name, size, regular);
}

int open_for_reading(const char* name, std::uint64_t& regular_size, bool& regular) {
    // The longest name that Windows opens, in UTF-16 units.
    static wchar_t wide[32768];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, 32768) <= 0) {
        errno = ENOENT;
        return -1;
    }
    int fd = -1;
    if (_wsopen_s(&fd, wide, _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
        // Windows refuses to open a folder as if access were denied: say what it is.
        const DWORD attributes = GetFileAttributesW(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
        return -1;
    }
    struct _stat64 status {};
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR) {
        const int reason = (status.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : errno;
        _close(fd);
        errno = reason;
        return -1;
    }
    regular = (status.st_mode & _S_IFMT) == _S_IFREG;
    regular_size = regular ? static_cast<std::uint64_t>(status.st_size) : 0;
    return fd;
}

int standard_input() {
    _setmode(0, _O_BINARY);
    return 0;
}

long read_some(int fd, unsigned char* buffer, std::size_t count) {
    return _read(fd, buffer, static_cast<unsigned>(count));
}

void close_input(int fd) { _close(fd); }

namespace {

// A disk file's identity: the volume's serial number and the file's index on it.
// _fstat gives every file the inode number 0, so it cannot tell two files apart.
// The 128-bit identity (Windows 8 and later) is unique on every file system; the
// older 64-bit index is unique on NTFS and FAT, where the first is not available.
struct file_identity {
    bool wide;  // the 128-bit identity, which is never equal to an older one
    unsigned long long volume;
    unsigned char file[16];
};

bool identify(int fd, file_identity& identity) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    identity = {};
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        identity.wide = true;
        identity.volume = id.VolumeSerialNumber;
        std::memcpy(identity.file, &id.FileId, sizeof identity.file);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    std::memcpy(identity.file, &info.nFileIndexLow, sizeof info.nFileIndexLow);
    std::memcpy(identity.file + 4, &info.nFileIndexHigh, sizeof info.nFileIndexHigh);
    return true;
}

}  // namespace

bool same_input(int original, int patched) {
    file_identity a;
    file_identity b;
    return identify(original, a) && identify(patched, b) && a.wide == b.wide && a.volume == b.volume &&
           std::memcmp(a.file, b.file, sizeof a.file) == 0;
}

bool output_is_console() { return _isatty(1) != 0; }

namespace {

// The listing is the tail of a disk file: the output stood at the file's end
// when the program started (as with > and >>), so that the bytes after its
// last whole line are the program's own.
bool output_is_tail = false;

// Set while a piece of the listing is being written, and whether Ctrl-C or
// Ctrl-Break came meanwhile. The console runs its handler on a thread of its
// own, which waits for the piece and then ends the program.
volatile LONG writing_piece = 0;
volatile LONG stop_asked = 0;

// What the program leaves on the disk and takes away first (a temporary file).
void (*volatile stopping_clean_up)() = nullptr;

// How long the handler waits for a piece: a disk file takes one in a moment,
// but a pipe whose reader has stopped would hold the program for ever, so
// after this the program ends anyway, and the pipe's last line may be cut.
constexpr int piece_wait_ms = 2000;

BOOL WINAPI hold_or_end(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&stop_asked, 1);
    for (int waited = 0; waited < piece_wait_ms && InterlockedCompareExchange(&writing_piece, 0, 0); ++waited)
        Sleep(1);
    erase_status_line();
    if (void (*clean_up)() = stopping_clean_up) clean_up();
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void guard_output() {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK)
        output_is_tail = _lseeki64(1, 0, SEEK_CUR) == _filelengthi64(1);
    SetConsoleCtrlHandler(hold_or_end, TRUE);
}

namespace {

// After a failed write of `written` characters of a piece: where the listing
// is the tail of a disk file, its end goes back to the last line end written
// (the text mode wrote each line end as two characters, but the torn part
// holds none). Where the listing overwrites a file in place, the bytes after
// it are not the program's, and the file stays as the write left it.
void cut_back_torn_line(const char* piece, std::size_t written) {
    if (!output_is_tail) return;
    std::size_t whole = written;
    while (whole > 0 && piece[whole - 1] != '\n') --whole;
    if (whole == written) return;
    const long long end = _lseeki64(1, 0, SEEK_CUR);
    if (end < 0) return;
    const long long cut = end - static_cast<long long>(written - whole);
    if (_chsize_s(1, cut) == 0) _lseeki64(1, cut, SEEK_SET);
}

}  // namespace

bool write_output(const char* piece, std::size_t length) {
    InterlockedExchange(&writing_piece, 1);
    std::size_t written = 0;
    bool failed = false;
    while (written < length) {
        const std::size_t part = length - written < 0x40000000 ? length - written : 0x40000000;
        const int result = _write(1, piece + written, static_cast<unsigned>(part));
        if (result <= 0) {
            failed = true;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    if (failed) cut_back_torn_line(piece, written);
    InterlockedExchange(&writing_piece, 0);
    // The handler's thread ends the program as soon as it sees the piece done.
    if (InterlockedCompareExchange(&stop_asked, 0, 0)) Sleep(INFINITE);
    return !failed;
}

int standard_error() { return 2; }

bool error_is_terminal() { return _isatty(2) != 0; }

std::uint64_t monotonic_milliseconds() { return GetTickCount64(); }

bool regular_file_size(int fd, std::uint64_t& size) {
    struct _stat64 status {};
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t count) {
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    while (count > 0) {
        const int got = _read(fd, buffer, static_cast<unsigned>(count > (1u << 30) ? (1u << 30) : count));
        if (got == 0) errno = 0;
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

namespace {

// Runs on the console's thread before the handlers registered earlier.
BOOL WINAPI clean_up_and_go_on(DWORD) {
    if (void (*clean_up)() = stopping_clean_up) clean_up();
    // Not handled: the next handler, or the default one, ends the program.
    return FALSE;
}

}  // namespace

void clean_up_before_stopping(void (*clean_up)()) {
    static bool registered = false;
    stopping_clean_up = clean_up;
    if (!registered) SetConsoleCtrlHandler(clean_up_and_go_on, TRUE);
    registered = true;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const int written = _write(fd, bytes, static_cast<unsigned>(count > (1u << 30) ? (1u << 30) : count));
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
