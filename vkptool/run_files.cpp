// The owner of the files a run writes: which are refused, the locks taken in
// one order, and the registry of temporaries that exit and a stopping signal
// clear, on every platform alike.
#include "run_files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "messages.h"
#include "platform.h"
#include "system.h"

namespace {

// The temporaries not yet renamed or removed: fixed buffers and flags, which
// a signal handler may read.
system_name temporary_names[replacement_slots];
volatile std::sig_atomic_t temporary_named[replacement_slots] = {};

void remove_registered() {
    for (int slot = 0; slot < replacement_slots; ++slot)
        if (temporary_named[slot]) remove_named(temporary_names[slot]);
}

// From the first temporary on, every end but a kill removes what is still
// registered: a stopping signal through its handler, exit (and with it fail
// and the end of memory) through atexit.
void clean_up_at_every_end() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    clean_up_before_stopping(remove_registered);
    std::atexit(remove_registered);
}

void unregister(replacement& r) {
    if (r.slot >= 0) temporary_named[r.slot] = 0;
    r.slot = -1;
}

// How long a run waits for another run's lock, in seconds: VKPTOOL_LOCK_WAIT
// (a whole number up to 86400), 60 without it. False, with the reason on
// standard error, when its value is no such number.
bool lock_wait(unsigned long& seconds) {
    seconds = 60;
    const char* text = std::getenv("VKPTOOL_LOCK_WAIT");
    if (!text) return true;
    char* end = nullptr;
    errno = 0;
    seconds = std::strtoul(text, &end, 10);
    if (*text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && seconds <= 86400) return true;
    tell("VKPTOOL_LOCK_WAIT takes a whole number of seconds up to 86400, not " + quoted_name(text));
    return false;
}

// "cannot replace 'OUTPUT'", or "cannot write the backup over 'FILE'": how
// a message on the file that `r` replaces starts, which says which of the
// run's files it is where that is the backup.
std::string cannot_replace(const replacement& r) {
    return (r.backup ? "cannot write the backup over " : "cannot replace ") + quoted_name(r.output);
}

// "cannot replace 'OUTPUT': REASON", the reason the system's for errno.
void tell_replace_failure(const replacement& r) {
    const int error = errno;
    tell(cannot_replace(r) + ": " + std::strerror(error));
}

// Whether the settled `r` would replace the lock file itself (its name in any
// case), where the folder's lock is a file: that would let a later run lock a
// new file while another holds the old one. True, with the reason on standard
// error, when it would.
bool refuse_lock_file(const replacement& r) {
    const std::string lock = folder_lock_name(r.folder);
    if (lock.size() <= r.folder.size() || lock.compare(0, r.folder.size(), r.folder) != 0) return false;
    const std::string name = r.target.substr(r.folder.size());
    const std::string lock_leaf = lock.substr(r.folder.size());
    if (name.size() != lock_leaf.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lock_leaf[i]) return false;
    }
    tell(cannot_replace(r) + ": it is the lock file by which runs that write into its folder take turns");
    return true;
}

// The folder of `name` as its own name: without its separator but where that
// is all there is of it ("/", "C:\\").
std::string folder_itself(const std::string& name) {
    const std::string folder = folder_of(name);
    if (folder.size() < 2 || folder[folder.size() - 2] == ':') return folder;
    return folder.substr(0, folder.size() - 1);
}

// Whether the folder in which `r` would replace its file is missing or no
// folder, which a run cannot write into: true, with the reason on standard
// error, when it is.
bool refuse_missing_folder(const replacement& r, const std::string& name) {
    const std::string folder = folder_itself(name);
    if (folder.empty()) return false;
    entry_kind kind = entry_kind::unknown;
    file_key key{};
    const bool found = look_up_name(folder.c_str(), kind, key);
    if (found && kind == entry_kind::folder) return false;
    const bool missing = !found && errno == ENOENT;
    tell(std::string(r.backup ? "cannot write the backup " : "cannot write ") + quoted_name(r.output) +
         ": its folder " + quoted_name(folder.c_str()) + (missing ? " does not exist" : " is not a folder"));
    return true;
}

// The patch among `patches` that is the file `target` names, or nullptr.
const char* patch_that_is(const std::string& target, char* const* patches, int patch_count) {
    file_key output{};
    if (!file_key_of(target.c_str(), output)) return nullptr;
    for (int i = 0; i < patch_count; ++i) {
        file_key patch{};
        if (file_key_of(patches[i], patch) && patch == output) return patches[i];
    }
    return nullptr;
}

// Waits for the opened lock as long as `seconds` lets it; false, with the
// reason on standard error, when it failed or another run held it throughout.
bool hold_lock(const replacement& r, unsigned long seconds) {
    const std::string name = folder_lock_name(r.folder);
    const std::uint64_t start = monotonic_milliseconds();
    bool told = false;
    for (;;) {
        const lock_attempt attempt = try_lock(r.lock);
        if (attempt == lock_attempt::taken) return true;
        if (attempt == lock_attempt::failed) {
            tell_failure("lock", name.c_str());
            return false;
        }
        if (monotonic_milliseconds() - start >= seconds * 1000ULL) {
            tell("another run has held the lock on " + quoted_name(name.c_str()) + " for " +
                 std::to_string(seconds) + " seconds: nothing was written");
            return false;
        }
        if (!told) tell("waiting for another run that writes beside " + quoted_name(r.output));
        told = true;
        pause_milliseconds(20);
    }
}

}  // namespace

bool settle_replacement(replacement& r, const char* output, bool backup, char* const* patches, int patch_count) {
    r.output = output;
    r.backup = backup;
    if (std::strcmp(output, "-") == 0) {
        r.to_standard_output = true;
        r.fd = image_standard_output();
        if (r.fd < 0) {
            tell("cannot write the image to standard output: it is a terminal");
            return false;
        }
        return true;
    }
    if (!follow_links(output, r.target)) {
        if ((errno == ENOENT || errno == ENOTDIR) && refuse_missing_folder(r, output)) return false;
        tell_replace_failure(r);
        return false;
    }
    r.folder = folder_of(r.target);
    if (refuse_missing_folder(r, r.target) || refuse_lock_file(r)) return false;
    const char* kind = nullptr;
    if (!look_up_replaced(r.target, kind)) return true;
    if (kind) {
        tell(cannot_replace(r) + ": it is " + kind + ", not a regular file");
        return false;
    }
    if (const char* patch = patch_that_is(r.target, patches, patch_count)) {
        tell(cannot_replace(r) + ": it is the patch " + quoted_name(patch));
        return false;
    }
    return true;
}

bool refuse_backup_over(const replacement& backup, const replacement& output, const char* image) {
    if (same_file(backup.target, image)) {
        tell(cannot_replace(backup) + ": it is the image " + quoted_name(image) + "; give --backup another file");
        return true;
    }
    if (!output.to_standard_output && same_file(backup.target, output.target)) {
        tell(cannot_replace(backup) + ": it is the output " + quoted_name(output.output) +
             "; give --backup another file");
        return true;
    }
    return false;
}

bool lock_replacements(replacement* const* replacements, int count) {
    unsigned long seconds = 0;
    if (!lock_wait(seconds)) return false;
    // Each folder's lock is taken once, however many of the run's files lie
    // in the folder (a second lock of it would wait for the first), and the
    // locks in the order of their identities, so that two runs whose files
    // share folders take them in the same order and never wait for each other.
    struct held {
        const replacement* r;
        file_key key;
    };
    held order[replacement_slots];
    int taken = 0;
    for (int i = 0; i < count && i < replacement_slots; ++i) {
        replacement& r = *replacements[i];
        if (r.to_standard_output) continue;
        const std::string name = folder_lock_name(r.folder);
        const char* kind = nullptr;
        r.lock = open_lock_file(name, kind);
        if (r.lock < 0 && kind) {
            tell("cannot lock " + quoted_name(name.c_str()) + ": it is " + kind + ", not a regular file");
            return false;
        }
        file_key key{};
        if (r.lock < 0 || !file_key_of_open(r.lock, key)) {
            tell_failure("lock", name.c_str());
            return false;
        }
        bool shared = false;
        for (int k = 0; k < taken; ++k) shared = shared || order[k].key == key;
        if (shared) {
            close_lock_file(r.lock);
            r.lock = -1;
            continue;
        }
        int at = taken++;
        for (; at > 0 && order[at - 1].key > key; --at) order[at] = order[at - 1];
        order[at] = {&r, key};
    }
    for (int k = 0; k < taken; ++k)
        if (!hold_lock(*order[k].r, seconds)) return false;
    return true;
}

bool open_replacement(replacement& r) {
    if (r.to_standard_output) return true;
    r.slot = 0;
    while (r.slot < replacement_slots && temporary_named[r.slot]) ++r.slot;
    if (r.slot == replacement_slots) {
        r.slot = -1;
        errno = EMFILE;
        tell_failure("create a file beside", r.output);
        return false;
    }
    if (!to_system_name(r.folder + ".vkptool-XXXXXX", temporary_names[r.slot])) {
        r.slot = -1;
        errno = ENAMETOOLONG;
        tell_failure("create a file beside", r.output);
        return false;
    }
    clean_up_at_every_end();
    r.fd = make_temporary(temporary_names[r.slot], temporary_named[r.slot]);
    if (r.fd < 0) {
        r.slot = -1;
        tell_failure("create a file beside", r.output);
        return false;
    }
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
    const bool finished = finish_file(r.fd, r.target, new_mode);
    r.fd = -1;
    if (!finished) {
        tell_unwritable(r);
        drop_replacement(r);
        return false;
    }
    if (!rename_over(temporary_names[r.slot], r.target)) {
        tell_failure("replace", r.output);
        drop_replacement(r);
        return false;
    }
    unregister(r);
    // The rename is on the disk once the folder is.
    if (flush_folder(r.folder)) return true;
    tell_failure("flush the folder of", r.output);
    return false;
}

void drop_replacement(replacement& r) {
    if (r.to_standard_output) return;
    if (r.fd >= 0) close_input(r.fd);
    r.fd = -1;
    if (r.slot < 0) return;
    remove_named(temporary_names[r.slot]);
    unregister(r);
}

#ifdef PATCHCMP_TEST_HOOKS
void run_out_of_memory_for_tests() {
    const char* wanted = std::getenv("VKPTOOL_TEST_OUT_OF_MEMORY");
    if (!wanted || !*wanted) return;
    if (const std::new_handler handler = std::get_new_handler()) handler();
}
#else
void run_out_of_memory_for_tests() {}
#endif
