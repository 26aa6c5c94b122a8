// vkptool's own system calls on Linux and other POSIX systems: the image
// opened without blocking, and the output's replacement (see replacement.h).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_file.h"
#include "messages.h"
#include "platform.h"
#include "replacement.h"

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

// The temporary files that a stopping signal removes, the output's and the
// backup's: fixed buffers, which a handler may read.
char temporary_paths[replacement_slots][4096];
volatile std::sig_atomic_t temporary_set[replacement_slots] = {};

void remove_temporary_on_stop() {
    for (int slot = 0; slot < replacement_slots; ++slot)
        if (temporary_set[slot]) unlink(temporary_paths[slot]);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that `name` leads to through its symbolic links, which may not
// exist yet; false, with errno, when a link cannot be read or there are too
// many of them.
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

// The patch among `patches` that is the file `status` describes, or nullptr.
const char* patch_that_is(const struct stat& status, char* const* patches, int patch_count) {
    for (int i = 0; i < patch_count; ++i) {
        struct stat patch {};
        const bool known = std::strcmp(patches[i], "-") == 0 ? fstat(STDIN_FILENO, &patch) == 0
                                                              : stat(patches[i], &patch) == 0;
        if (known && patch.st_dev == status.st_dev && patch.st_ino == status.st_ino) return patches[i];
    }
    return nullptr;
}

// The lock file in the replacement's folder, opened; false, with the reason
// on standard error, when it cannot be.
bool open_lock(replacement& r) {
    const std::string name = r.folder + lock_file_name;
    do r.lock = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (r.lock < 0 && errno == EINTR);
    // Another user's lock file may be only readable, which is enough to lock it.
    if (r.lock < 0 && errno == EACCES) r.lock = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (r.lock < 0) {
        tell_failure("create a file beside", r.output);
        return false;
    }
    return true;
}

bool hold_lock(const replacement& r, unsigned long seconds) {
    const std::string name = r.folder + lock_file_name;
    const std::uint64_t start = monotonic_milliseconds();
    bool told = false;
    while (flock(r.lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            tell_failure("lock", name.c_str());
            return false;
        }
        if (monotonic_milliseconds() - start >= seconds * 1000) {
            tell("another run has held " + quoted_name(name.c_str()) + " for " + std::to_string(seconds) +
                 " seconds: nothing was written");
            return false;
        }
        if (!told) tell("waiting for another run that writes beside " + quoted_name(r.output));
        told = true;
        const struct timespec pause {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace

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

bool settle_replacement(replacement& r, const char* output, char* const* patches, int patch_count) {
    r.output = output;
    if (std::strcmp(output, "-") == 0) {
        r.to_standard_output = true;
        if (isatty(STDOUT_FILENO)) {
            tell("cannot write the image to standard output: it is a terminal");
            return false;
        }
        return true;
    }
    if (!follow_links(output, r.target)) {
        tell_failure("replace", output);
        return false;
    }
    r.folder = folder_of(r.target);
    if (refuse_lock_file(r)) return false;
    struct stat status {};
    if (stat(r.target.c_str(), &status) == 0) {
        if (const char* kind = kind_of(status.st_mode); kind || S_ISBLK(status.st_mode)) {
            tell("cannot replace " + quoted_name(output) + ": it is " + (kind ? kind : "a block device") +
                 ", not a regular file");
            return false;
        }
        if (const char* patch = patch_that_is(status, patches, patch_count)) {
            tell("cannot replace " + quoted_name(output) + ": it is the patch " + quoted_name(patch));
            return false;
        }
    }
    return true;
}

bool lock_replacements(replacement* const* replacements, int count) {
    unsigned long seconds = 0;
    if (!lock_wait(seconds)) return false;
    // Each lock file is locked once, however many of the run's files lie
    // beside it (a second lock of it would wait for the first), and the lock
    // files in the order of their identities, so that two runs whose files
    // share folders take them in the same order and never wait for each other.
    struct held {
        const replacement* r;
        dev_t device;
        ino_t inode;
    };
    held order[replacement_slots];
    int taken = 0;
    for (int i = 0; i < count && taken < replacement_slots; ++i) {
        replacement& r = *replacements[i];
        if (r.to_standard_output) continue;
        if (!open_lock(r)) return false;
        struct stat status {};
        if (fstat(r.lock, &status) != 0) {
            tell_failure("lock", (r.folder + lock_file_name).c_str());
            return false;
        }
        bool shared = false;
        for (int k = 0; k < taken; ++k) shared = shared || (order[k].device == status.st_dev && order[k].inode == status.st_ino);
        if (shared) continue;
        int at = taken++;
        for (; at > 0 && (order[at - 1].device > status.st_dev ||
                          (order[at - 1].device == status.st_dev && order[at - 1].inode > status.st_ino));
             --at)
            order[at] = order[at - 1];
        order[at] = {&r, status.st_dev, status.st_ino};
    }
    for (int k = 0; k < taken; ++k)
        if (!hold_lock(*order[k].r, seconds)) return false;
    return true;
}

bool open_replacement(replacement& r) {
    if (r.to_standard_output) {
        r.fd = STDOUT_FILENO;
        return true;
    }
    r.slot = 0;
    while (r.slot < replacement_slots && temporary_set[r.slot]) ++r.slot;
    r.temporary = r.folder + ".vkptool-XXXXXX";
    if (r.slot == replacement_slots || r.temporary.size() >= sizeof temporary_paths[0]) {
        r.slot = -1;
        r.temporary.clear();
        errno = ENAMETOOLONG;
        tell_failure("create a file beside", r.output);
        return false;
    }
    clean_up_before_stopping(remove_temporary_on_stop);
    // Every end through exit, fail's and out of memory's among them.
    static const bool at_exit = std::atexit(remove_temporary_on_stop) == 0;
    (void)at_exit;
    // Named before it exists, so that no moment leaves it behind a signal.
    char* path = temporary_paths[r.slot];
    std::memcpy(path, r.temporary.c_str(), r.temporary.size() + 1);
    temporary_set[r.slot] = 1;
    r.fd = mkostemp(path, O_CLOEXEC);
    if (r.fd < 0) {
        temporary_set[r.slot] = 0;
        r.slot = -1;
        r.temporary.clear();
        tell_failure("create a file beside", r.output);
        return false;
    }
    r.temporary = path;
    return true;
}

void tell_unwritable(const replacement& r) {
    if (r.to_standard_output)
        tell(std::string("cannot write standard output: ") + std::strerror(errno));
    else
        tell_failure("write", r.output);
}

bool commit_replacement(replacement& r, std::uint32_t new_mode) {
    if (r.to_standard_output) return true;
    // The file replaced keeps its own mode; a new one takes the image's.
    struct stat replaced {};
    const mode_t mode = stat(r.target.c_str(), &replaced) == 0 ? replaced.st_mode & 07777 : new_mode;
    bool done = fchmod(r.fd, mode) == 0 && fsync(r.fd) == 0;
    if (close(r.fd) != 0) done = false;
    r.fd = -1;
    if (!done) {
        tell_unwritable(r);
        drop_replacement(r);
        return false;
    }
    if (rename(r.temporary.c_str(), r.target.c_str()) != 0) {
        tell_failure("replace", r.output);
        drop_replacement(r);
        return false;
    }
    temporary_set[r.slot] = 0;
    r.slot = -1;
    // The rename is on the disk once the folder is.
    const int folder = open(r.folder.empty() ? "." : r.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = folder >= 0 && (fsync(folder) == 0 || errno == EINVAL);
    if (!flushed) tell_failure("flush the folder of", r.output);
    if (folder >= 0) close(folder);
    return flushed;
}

void drop_replacement(replacement& r) {
    if (r.to_standard_output) return;
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    if (r.slot >= 0) temporary_set[r.slot] = 0;
    r.slot = -1;
    if (!r.temporary.empty()) unlink(r.temporary.c_str());
    r.temporary.clear();
}
