// The walk through a folder of patches on POSIX: stat, never open, for every
// entry, so that a FIFO stays closed; opendir for the folders themselves.
#include "folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace {

void describe(const struct stat& st, entry_kind& kind, file_key& key) {
    kind = S_ISDIR(st.st_mode) ? entry_kind::folder : S_ISREG(st.st_mode) ? entry_kind::regular : entry_kind::other;
    key = file_key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool look_up_name(const char* name, entry_kind& kind, file_key& key) {
    struct stat st;
    if (stat(name, &st) != 0) return false;
    describe(st, kind, key);
    return true;
}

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
