// The frame's operating system calls on Linux and other POSIX systems. File
// offsets are 64-bit on every target (the build asks for _FILE_OFFSET_BITS=64),
// so inputs over 2 GiB open and read on 32-bit systems too.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

namespace {

// The temporary file that a terminating signal removes before the program
// ends: a fixed buffer, which a handler may read.
char temporary_path[4096];
volatile std::sig_atomic_t temporary_set = 0;

extern "C" void remove_and_end(int signal) {
    if (temporary_set) unlink(temporary_path);
    end_by(signal);
}

void remove_temporary_on_signals() {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {
        struct sigaction action {};
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal that the program was started to ignore stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    // A file size limit is a failed write, which removes the file as any other.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int create_beside(const char* name, std::string& temporary_name) {
    const std::string path = name;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temporary_name = folder + "." + base + ".vkptool-XXXXXX";
    if (temporary_name.size() >= sizeof temporary_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    remove_temporary_on_signals();
    // Named before it exists, so that no moment leaves it behind a signal.
    std::memcpy(temporary_path, temporary_name.c_str(), temporary_name.size() + 1);
    temporary_set = 1;
    const int fd = mkstemp(temporary_path);
    if (fd < 0) {
        temporary_set = 0;
        return -1;
    }
    temporary_name = temporary_path;
    return fd;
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

void copy_in_system(int from, std::uint64_t& offset, int to, std::uint64_t& count) {
#ifdef __linux__
    // The kernel copies within itself, as cp does.
    while (count > 0) {
        auto in = static_cast<off_t>(offset);
        const auto step = static_cast<std::size_t>(count < (std::uint64_t{1} << 30) ? count : std::uint64_t{1} << 30);
        const ssize_t copied = copy_file_range(from, &in, to, nullptr, step, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) return;
        offset += static_cast<std::uint64_t>(copied);
        count -= static_cast<std::uint64_t>(copied);
    }
#else
    (void)from;
    (void)offset;
    (void)to;
    (void)count;
#endif
}

bool finish_file(int fd, int like) {
    struct stat status {};
    bool done = fstat(like, &status) == 0 && fchmod(fd, status.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) done = false;
    return done;
}

bool put_in_place(const char* temporary_name, const char* name) {
    if (rename(temporary_name, name) != 0) return false;
    temporary_set = 0;
    return true;
}

void remove_temporary(const char* temporary_name) {
    temporary_set = 0;
    unlink(temporary_name);
}
