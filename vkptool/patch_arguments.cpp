// The walk through the folders among the patch arguments: the platform reads
// the folders, patch_folders decides what of them is taken.
#include "patch_arguments.h"

#include <cstring>
#include <set>

#include "system.h"
#include "messages.h"
#include "patch_folders.h"

namespace {

// Adds `name` to the names, and where it starts to `starts`.
void add_name(patch_arguments& arguments, std::vector<std::size_t>& starts, const std::string& name) {
    starts.push_back(arguments.names.size());
    arguments.names.insert(arguments.names.end(), name.begin(), name.end());
    arguments.names.push_back('\0');
}

// One folder argument's walk.
struct walk {
    patch_arguments& arguments;
    taken_files& taken;
    std::set<file_key> entered;        // the folders entered, so that a link back to one is no loop
    std::vector<std::size_t>& starts;  // of the names taken, in arguments.names
    std::size_t patches_found;         // before files taken earlier are passed over
    bool unreadable;                   // a folder could not be read, which has been said
};

void walk_folder(walk& w, const std::string& name, const file_key& key) {
    w.entered.insert(key);
    std::vector<folder_entry> entries;
    if (!read_folder(name.c_str(), entries)) {
        tell_failure("read folder", name.c_str());
        w.unreadable = true;
        return;
    }
    for (const folder_entry& entry : walked_entries(std::move(entries))) {
        const std::string entry_name = joined_name(name, entry.leaf);
        if (entry.kind == entry_kind::folder) {
            if (w.entered.count(entry.key) == 0) walk_folder(w, entry_name, entry.key);
            continue;
        }
        ++w.patches_found;
        if (entry.kind == entry_kind::unknown || take_from_folder(w.taken, entry.key))
            add_name(w.arguments, w.starts, entry_name);
    }
}

}  // namespace

patch_arguments expand_patch_arguments(char* const* arguments, int count) {
    patch_arguments expanded{};
    std::vector<std::size_t> starts;
    taken_files taken;
    for (int i = 0; i < count; ++i) {
        const char* name = arguments[i];
        entry_kind kind = entry_kind::unknown;
        file_key key{};
        // Standard input and a name that cannot be looked up stand for
        // themselves: reading them says what there is to say.
        if (std::strcmp(name, "-") == 0 || !look_up_name(name, kind, key) || kind != entry_kind::folder) {
            if (kind == entry_kind::unknown || take_given(taken, key)) add_name(expanded, starts, name);
            continue;
        }
        walk w{expanded, taken, {}, starts, 0, false};
        walk_folder(w, name, key);
        // Patches may lie in a folder that could not be read.
        if (w.patches_found == 0 && !w.unreadable) {
            expanded.wrong = "no patch in folder " + quoted_name(name);
            return expanded;
        }
        expanded.unreadable = expanded.unreadable || w.unreadable;
    }
    expanded.names.shrink_to_fit();
    expanded.texts.reserve(starts.size());
    for (const std::size_t start : starts) expanded.texts.push_back(expanded.names.data() + start);
    return expanded;
}
