// The frame's operating system calls on Windows. Names travel through the frame
// as UTF-8 and become UTF-16 only here, where a file is opened, so that a name in
// any script opens whatever the system's ANSI code page is.
#include "frame.h"
#include "platform.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <windows.h>
#include <shellapi.h>

namespace {

std::string to_utf8(const wchar_t* wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();
    return text;
}

}  // namespace

// The narrow argv holds the names in the ANSI code page, where a letter outside
// it is already lost; the wide command line holds them all.
void take_command_line(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) texts.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

int open_for_reading(const char* name) {
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (size <= 0) return -1;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), size);
    int fd = -1;
    if (_wsopen_s(&fd, wide.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return -1;
    struct _stat64 status {};
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        return -1;
    }
    return fd;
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

bool output_is_console() { return _isatty(_fileno(stdout)) != 0; }
