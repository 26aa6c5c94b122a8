// The frame's operating system calls on Linux and other POSIX systems. File
// offsets are 64-bit on every target (the build asks for _FILE_OFFSET_BITS=64),
// so inputs over 2 GiB open and read on 32-bit systems too.
#include "platform.h"

#include "status_line.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// The arguments are the bytes the shell passed: names are taken as they stand.
void take_command_line(int&, char**&) {}

int open_for_reading(const char* name) {
    std::uint64_t size = 0;
    bool regular = false;
    return open_for_reading(name, size, regular);
}

int open_for_reading(const char* name, std::uint64_t& regular_size, bool& regular) {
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
    regular = S_ISREG(status.st_mode);
    regular_size = regular ? static_cast<std::uint64_t>(status.st_size) : 0;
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

// Where the listing goes, learnt once before the first write: what a signal
// waits for and which writes a failure may cut back.
enum class output_kind { regular, pipe, other };
output_kind standard_output_kind = output_kind::other;
// The listing is the file's tail: the output stood at the file's end when the
// program started (as with > and >>), so that the bytes after its last whole
// line are the program's own.
bool output_is_tail = false;

// Set while a piece of the listing is being written to a regular file, and the
// stopping signal that came meanwhile: the only state a signal handler may
// share with the program, with the clean-up below and the status line.
volatile std::sig_atomic_t writing_piece = 0;
volatile std::sig_atomic_t held_signal = 0;

// What the program leaves on the disk and takes away first (a temporary file).
void (*volatile stopping_clean_up)() = nullptr;

// Ends the program by the signal, as its default action would (with a core
// dump where that is the default), after taking away what it leaves on
// standard error and on the disk.
void end_by(int signal) {
    erase_status_line();
    if (void (*clean_up)() = stopping_clean_up) clean_up();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    // Inside its handler the signal is blocked: unblocked, it arrives at once.
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// A regular file takes a piece whole in a moment, so the signal waits for it
// and the file keeps whole lines. A pipe takes a piece of at most PIPE_BUF
// bytes whole or not at all, so the program may end even in a blocked write;
// a terminal or a socket that does not take the piece would hold the program
// for ever, so it ends at once there too.
extern "C" void on_stopping_signal(int signal) {
    if (writing_piece)
        held_signal = signal;
    else
        end_by(signal);
}

// Every signal whose default action ends the process and that comes from
// outside it. The signals of a fault in the program itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT) keep their default action: held,
// the faulting instruction would only run again. A file size limit is a failed
// write instead (SIGXFSZ is ignored).
void catch_stopping_signals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    auto catch_signal = [](int signal) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal that the program was started to ignore stays ignored.
        if (previous.sa_handler == SIG_IGN) return;
        struct sigaction action {};
        action.sa_handler = on_stopping_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read or write that a signal interrupts returns.
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    };
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                       SIGXCPU})
        catch_signal(signal);
#ifdef SIGPOLL
    catch_signal(SIGPOLL);
#endif
#ifdef SIGPWR
    catch_signal(SIGPWR);
#endif
#ifdef SIGSTKFLT
    catch_signal(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catch_signal(signal);
#endif
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void guard_output() {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            standard_output_kind = output_kind::regular;
            const int flags = fcntl(STDOUT_FILENO, F_GETFL);
            const off_t position = lseek(STDOUT_FILENO, 0, SEEK_CUR);
            output_is_tail = (flags >= 0 && (flags & O_APPEND) != 0) || position == status.st_size;
        } else if (S_ISFIFO(status.st_mode)) {
            standard_output_kind = output_kind::pipe;
        }
    }
    catch_stopping_signals();
}

void clean_up_before_stopping(void (*clean_up)()) {
    stopping_clean_up = clean_up;
    catch_stopping_signals();
}

namespace {

// After a failed write of `written` characters of a piece: where the listing
// is the tail of a regular file, its end goes back to the last line end
// written. Where the listing overwrites a file in place, the bytes after it
// are not the program's, and the file stays as the write left it.
void cut_back_torn_line(const char* piece, std::size_t written) {
    if (standard_output_kind != output_kind::regular || !output_is_tail) return;
    std::size_t whole = written;
    while (whole > 0 && piece[whole - 1] != '\n') --whole;
    if (whole == written) return;
    const off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (end < 0) return;
    if (ftruncate(STDOUT_FILENO, end - static_cast<off_t>(written - whole)) == 0)
        lseek(STDOUT_FILENO, end - static_cast<off_t>(written - whole), SEEK_SET);
}

// The part of the piece from `from` that goes in one write: all of it, except
// to a pipe, which takes whole lines of at most PIPE_BUF bytes at once (a line
// longer than that alone).
std::size_t write_part(const char* piece, std::size_t from, std::size_t length) {
    const std::size_t left = length - from;
    if (standard_output_kind != output_kind::pipe || left <= PIPE_BUF) return left;
    std::size_t part = PIPE_BUF;
    while (part > 0 && piece[from + part - 1] != '\n') --part;
    if (part > 0) return part;
    while (part < left && piece[from + part] != '\n') ++part;
    return part < left ? part + 1 : left;
}

}  // namespace

bool write_output(const char* piece, std::size_t length) {
    writing_piece = standard_output_kind == output_kind::regular;
    std::size_t written = 0;
    bool failed = false;
    while (written < length) {
        const std::size_t part = write_part(piece, written, length);
        std::size_t done = 0;
        while (done < part) {
            const ssize_t result = write(STDOUT_FILENO, piece + written + done, part - done);
            if (result < 0 && errno == EINTR) continue;
            if (result <= 0) break;
            done += static_cast<std::size_t>(result);
        }
        written += done;
        if (done < part) {
            failed = true;
            break;
        }
    }
    if (failed) cut_back_torn_line(piece, written);
    writing_piece = 0;
    if (held_signal) end_by(held_signal);
    return !failed;
}

int standard_error() { return STDERR_FILENO; }

bool error_is_terminal() { return isatty(STDERR_FILENO) != 0; }

std::uint64_t monotonic_milliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

bool regular_file_size(int fd, std::uint64_t& size) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t count) {
    while (count > 0) {
        const ssize_t got = pread(fd, buffer, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) errno = 0;
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
