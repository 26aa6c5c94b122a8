// The part of an output's replacement that is the same on every platform.
#include "replacement.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messages.h"

bool lock_wait(unsigned long& seconds) {
    seconds = 60;
    const char* text = std::getenv("VKPTOOL_LOCK_WAIT");
    if (!text) return true;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good value.
    errno = 0;
    seconds = std::strtoul(text, &end, 10);
    // The first character must be a digit because strtoul also takes leading blanks and signs;
    // this refuses an empty value too, and the test of *end refuses "5s".
    if (*text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && seconds <= 86400) return true;
    tell("VKPTOOL_LOCK_WAIT takes a whole number of seconds up to 86400, not " + quoted_name(text));
    return false;
}

bool refuse_backup_over(const replacement& backup, const replacement& output, const char* image) {
    if (same_file(backup.target, image)) {
        tell("cannot replace " + quoted_name(backup.output) + ": it is the image " + quoted_name(image));
        return true;
    }
    if (!output.to_standard_output && same_file(backup.target, output.target)) {
        tell("cannot replace " + quoted_name(backup.output) + ": it is the output " + quoted_name(output.output));
        return true;
    }
    return false;
}

bool refuse_lock_file(const replacement& r) {
    // The target starts with its folder, separator included, so what is left is the bare name.
    const std::string name = r.target.substr(r.folder.size());
    if (name.size() != std::strlen(lock_file_name)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only the target's letters are lowered, which is enough because lock_file_name is in
        // lower case itself.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lock_file_name[i]) return false;
    }
    tell("cannot replace " + quoted_name(r.output) + ": it is the lock file by which runs that write into its "
         "folder take turns");
    return true;
}
