// Which entries of a folder are patches, their order, and files taken once.
#include "patch_folders.h"

#include <algorithm>

namespace {

// On Windows a name that ends in '\\' or in a drive's ':' ("C:", the drive's
// current folder) takes the entry's name as it is.
#ifdef _WIN32
constexpr bool windows_names = true;
#else
constexpr bool windows_names = false;
#endif

// The name an entry is ordered by: a folder's with the '/' that its patches'
// names put after it.
std::string order_name(const folder_entry& entry) {
    return entry.kind == entry_kind::folder ? entry.leaf + '/' : entry.leaf;
}

bool taken_entry(const folder_entry& entry) {
    if (entry.leaf.empty() || entry.leaf[0] == '.') return false;
    switch (entry.kind) {
        case entry_kind::folder:
            return true;
        case entry_kind::regular:
        case entry_kind::unknown:
            return is_patch_name(entry.leaf);
        case entry_kind::other:
            return false;
    }
    return false;
}

}  // namespace

bool is_patch_name(const std::string& leaf) {
    const std::size_t n = leaf.size();
    if (n <= 4) return false;
    return leaf[n - 4] == '.' && (leaf[n - 3] | 0x20) == 'v' && (leaf[n - 2] | 0x20) == 'k' &&
           (leaf[n - 1] | 0x20) == 'p';
}

std::string joined_name(const std::string& folder, const std::string& leaf) {
    const char last = folder.empty() ? '/' : folder.back();
    const bool separated = last == '/' || (windows_names && (last == '\\' || last == ':'));
    return separated ? folder + leaf : folder + '/' + leaf;
}

std::vector<folder_entry> walked_entries(std::vector<folder_entry> entries) {
    std::erase_if(entries, [](const folder_entry& e) { return !taken_entry(e); });
    // std::string compares its characters as unsigned bytes.
    std::sort(entries.begin(), entries.end(),
              [](const folder_entry& a, const folder_entry& b) { return order_name(a) < order_name(b); });
    return entries;
}

bool take_from_folder(taken_files& taken, const file_key& key) {
    if (taken.given.count(key) != 0) return false;
    return taken.from_folders.insert(key).second;
}

bool take_given(taken_files& taken, const file_key& key) {
    if (taken.from_folders.count(key) != 0) return false;
    taken.given.insert(key);
    return true;
}
