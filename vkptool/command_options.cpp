// The options of the commands that take an image.
#include "command_options.h"

#include <cstring>

namespace {

// A whole hexadecimal number of at most 32 bits, with an optional 0x: an
// address that patches the wrong bytes when misread, so nothing else passes.
bool read_strict_address(const char* text, std::uint32_t& address) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    if (*text == '\0') return false;
    std::uint64_t value = 0;
    for (; *text; ++text) {
        const char c = *text;
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                    : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > UINT32_MAX) return false;
    }
    address = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

const char* read_image_command(bool changes_image, char** arguments, int count, image_command& command) {
    command = image_command{};
    int i = 0;
    for (; i < count && arguments[i][0] == '-' && arguments[i][1] != '\0'; ++i) {
        const char* option = arguments[i];
        if (std::strcmp(option, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(option, "-b") == 0) {
            if (i + 1 == count) return "-b takes the image's address";
            if (!read_strict_address(arguments[++i], command.base))
                return "-b takes a hexadecimal address of at most 32 bits (A0000000)";
        } else if (!changes_image && std::strcmp(option, "-v") == 0) {
            command.verbose = true;
        } else if (changes_image && std::strcmp(option, "--force") == 0) {
            command.force = true;
        } else if (changes_image && std::strcmp(option, "-o") == 0) {
            if (i + 1 == count) return "-o takes the output's name";
            command.output = arguments[++i];
        } else {
            return "an unknown option";
        }
    }
    if (changes_image && command.output == nullptr) return "-o names the output";
    if (count - i < 2) return "an image and at least one patch are needed";
    command.image = arguments[i];
    command.patches = arguments + i + 1;
    command.patch_count = count - i - 1;
    return nullptr;
}
