// The frame's operating system calls on Linux and other POSIX systems. File
// offsets are 64-bit on every target (the build asks for _FILE_OFFSET_BITS=64),
// so inputs over 2 GiB open and read on 32-bit systems too.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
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
        const int reason = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

int standard_input() { return STDIN_FILENO; }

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

bool output_is_console() { return isatty(STDOUT_FILENO) != 0; }

namespace {

// Set while a piece of the listing is being written, and the stopping signal
// that came meanwhile: the only state a signal handler may share.
volatile std::sig_atomic_t writing_piece = 0;
volatile std::sig_atomic_t held_signal = 0;

// Ends the program by the signal, as its default action would.
void end_by(int signal) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    raise(signal);
}

extern "C" void hold_or_end(int signal) {
    if (writing_piece)
        held_signal = signal;
    else
        end_by(signal);
}

}  // namespace

void guard_output() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = hold_or_end;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal that the program was started to ignore stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// After a failed write of `written` characters of a piece: where standard
// output is a regular file, its end goes back to the last line end written.
void cut_back_torn_line(const char* piece, std::size_t written) {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return;
    std::size_t whole = written;
    while (whole > 0 && piece[whole - 1] != '\n') --whole;
    if (whole == written) return;
    const off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (end < 0) return;
    if (ftruncate(STDOUT_FILENO, end - static_cast<off_t>(written - whole)) == 0)
        lseek(STDOUT_FILENO, end - static_cast<off_t>(written - whole), SEEK_SET);
}

}  // namespace

bool write_output(const char* piece, std::size_t length) {
    writing_piece = 1;
    std::size_t written = 0;
    bool failed = false;
    while (written < length) {
        const ssize_t result = write(STDOUT_FILENO, piece + written, length - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            failed = true;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    if (failed) cut_back_torn_line(piece, written);
    writing_piece = 0;
    if (held_signal) end_by(held_signal);
    return !failed;
}
