// vkptool's own system calls on Linux and other POSIX systems (see system.h):
// the image opened without blocking, the folder walk's stat that never opens
// an entry, and the calls by which a run replaces its files.
#include "system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What a file that is neither a regular file nor a block device is, for
// messages; nullptr for those two.
const char* kind_of(mode_t mode) {
    if (S_ISREG(mode) || S_ISBLK(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file of data";
}

void stamp_from(int fd, const struct stat& status, image_stamp& stamp) {
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    // A block device's size is where its end lies.
    if (S_ISBLK(status.st_mode)) {
        const off_t end = lseek(fd, 0, SEEK_END);
        stamp.size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    stamp.changed = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
}

}  // namespace

int open_image_descriptor(const char* name, image_stamp& stamp, const char*& kind) {
    kind = nullptr;
    int fd = -1;
    do fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int reason = errno;
        close(fd);
        errno = reason;
        return -1;
    }
    kind = kind_of(status.st_mode);
    // Reads of a regular file or a disk wait for the disk, as they should.
    const int flags = fcntl(fd, F_GETFL);
    if (kind || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = kind ? 0 : errno;
        return -1;
    }
    stamp_from(fd, status, stamp);
    return fd;
}

bool take_image_stamp(int fd, image_stamp& stamp) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    stamp_from(fd, status, stamp);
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

#ifdef PATCHCMP_TEST_HOOKS
void hold_for_tests() {
    const char* fifo = std::getenv("VKPTOOL_TEST_HOLD_FIFO");
    if (!fifo || !*fifo) return;
    // The open returns once the test has opened the other end, and the reads
    // end when it closes it.
    const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    for (;;) {
        const ssize_t got = read(fd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    close(fd);
}
#else
void hold_for_tests() {}
#endif

namespace {

bool key_of_status(const struct stat& status, file_key& key) {
    key = file_key{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

void describe(const struct stat& st, entry_kind& kind, file_key& key) {
    kind = S_ISDIR(st.st_mode) ? entry_kind::folder : S_ISREG(st.st_mode) ? entry_kind::regular : entry_kind::other;
    key_of_status(st, key);
}

}  // namespace

bool file_key_of(const char* name, file_key& key) {
    struct stat status {};
    const bool known = std::strcmp(name, "-") == 0 ? fstat(STDIN_FILENO, &status) == 0 : stat(name, &status) == 0;
    return known && key_of_status(status, key);
}

bool file_key_of_open(int fd, file_key& key) {
    struct stat status {};
    return fstat(fd, &status) == 0 && key_of_status(status, key);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    const bool first_exists = stat(a.c_str(), &first) == 0;
    const bool second_exists = stat(b.c_str(), &second) == 0;
    if (first_exists || second_exists)
        return first_exists && second_exists && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    const std::string first_folder = folder_of(a);
    const std::string second_folder = folder_of(b);
    if (a.substr(first_folder.size()) != b.substr(second_folder.size())) return false;
    return stat(first_folder.empty() ? "." : first_folder.c_str(), &first) == 0 &&
           stat(second_folder.empty() ? "." : second_folder.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool look_up_name(const char* name, entry_kind& kind, file_key& key) {
    struct stat st;
    if (stat(name, &st) != 0) return false;
    describe(st, kind, key);
    return true;
}

// opendir for the folders themselves, fstatat for their entries.
bool read_folder(const char* name, std::vector<folder_entry>& entries) {
    DIR* folder = opendir(name);
    if (folder == nullptr) return false;
    const int fd = dirfd(folder);
    struct stat st;
    for (;;) {
        // readdir gives null both at the end and on a failure; errno tells them apart.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        const char* leaf = entry->d_name;
        if (leaf[0] == '.' && (leaf[1] == '\0' || (leaf[1] == '.' && leaf[2] == '\0'))) continue;
        folder_entry found{leaf, entry_kind::unknown, {}};
        // Looked up beside the open folder, so that the folder's own name, however
        // long, does not stand in the way.
        if (fstatat(fd, leaf, &st, 0) == 0) describe(st, found.kind, found.key);
        entries.push_back(std::move(found));
    }
    const int error = errno;
    closedir(folder);
    errno = error;
    return error == 0;
}

bool follow_links(const char* name, std::string& target) {
    target = name;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0) return errno == ENOENT;
        if (!S_ISLNK(status.st_mode)) return true;
        // As the system follows links when it opens a file.
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        char link[4096];
        const ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) == sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string to(link, static_cast<std::size_t>(length));
        target = to[0] == '/' ? to : folder_of(target) + to;
    }
}

bool look_up_replaced(const std::string& name, const char*& kind) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) return false;
    kind = kind_of(status.st_mode);
    if (!kind && S_ISBLK(status.st_mode)) kind = "a block device";
    return true;
}

int image_standard_output() { return isatty(STDOUT_FILENO) ? -1 : STDOUT_FILENO; }

void keep_standard_output_bytes() {}

bool to_system_name(const std::string& name, system_name& to) {
    if (name.size() >= system_name_room) return false;
    std::memcpy(to.text, name.c_str(), name.size() + 1);
    return true;
}

int make_temporary(system_name& name, volatile std::sig_atomic_t& named) {
    named = 1;
    const int fd = mkostemp(name.text, O_CLOEXEC);
    if (fd < 0) named = 0;
    return fd;
}

void remove_named(const system_name& name) { unlink(name.text); }

bool finish_file(int fd, const std::string& replaced, std::uint32_t new_mode) {
    struct stat status {};
    const mode_t mode = stat(replaced.c_str(), &status) == 0 ? status.st_mode & 07777 : new_mode;
    bool done = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) done = false;
    return done;
}

bool rename_over(const system_name& from, const std::string& to) { return rename(from.text, to.c_str()) == 0; }

bool flush_folder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A file system that keeps no folders to flush says EINVAL.
    const bool flushed = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
    if (fd >= 0) {
        const int reason = errno;
        close(fd);
        errno = reason;
    }
    return flushed;
}

std::string folder_lock_name(const std::string& folder) { return folder.empty() ? "." : folder; }

int open_lock_file(const std::string& name, const char*& kind) {
    kind = nullptr;
    // flock takes a folder's descriptor as any other, and a folder opened for
    // reading is locked by whoever may list it.
    int fd = -1;
    do fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

lock_attempt try_lock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? lock_attempt::held_elsewhere : lock_attempt::failed;
    }
    return lock_attempt::taken;
}

void close_lock_file(int fd) { close(fd); }

void pause_milliseconds(unsigned milliseconds) {
    const struct timespec pause {
        static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000 * 1000
    };
    nanosleep(&pause, nullptr);
}

bool make_folder(const std::string& name) { return mkdir(name.c_str(), 0777) == 0 || errno == EEXIST; }

void advise_large_pages(void* bytes, std::size_t size) {
#ifdef MADV_HUGEPAGE
    madvise(bytes, size, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)size;
#endif
}
