// The frame's operating system calls on Linux and other POSIX systems. File
// offsets are 64-bit on every target (the build asks for _FILE_OFFSET_BITS=64),
// so inputs over 2 GiB open and read on 32-bit systems too.
#include "frame.h"
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The arguments are the bytes the shell passed: names are taken as they stand.
void take_command_line(int&, char**&) {}

int open_for_reading(const char* name) {
    int fd = -1;
    do fd = open(name, O_RDONLY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

long read_some(int fd, unsigned char* buffer, std::size_t count) {
    for (;;) {
        ssize_t result = read(fd, buffer, count);
        if (result >= 0 || errno != EINTR) return result < 0 ? -1 : static_cast<long>(result);
    }
}

void close_input(int fd) { close(fd); }

// The device and inode numbers name one file, whatever name or link it was opened
// by: /dev/stdin and /dev/fd/0 give the same pipe, a hard link the same file.
bool same_input(int original, int patched) {
    struct stat a {};
    struct stat b {};
    if (fstat(original, &a) != 0 || fstat(patched, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool output_is_console() { return isatty(fileno(stdout)) != 0; }
