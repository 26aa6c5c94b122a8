// vkptool's command line: the command, its options and its names.
#include "command_options.h"

#include <cstdint>
#include <cstring>

#include "messages.h"
#include "text.h"

namespace {

enum class option_id {
    help, version, base, verbose, output, force, force_unfit, backup, set, only, json, all_conflicts, quiet, settings,
    from, map
};

struct option_kind {
    option_id id;
    const char* long_name;  // null when it has none
    char short_name;        // 0 when it has none
    bool takes_value;
    unsigned bit;  // its option_bit in the commands' rows; 0 for one of every command, taken anywhere
};

// Long options are written whole: a prefix of one is no option, so that a
// later option cannot change what an old script means.
constexpr option_kind option_kinds[] = {
    {option_id::help, "help", 'h', false, 0},
    {option_id::version, "version", 0, false, 0},
    {option_id::base, nullptr, 'b', true, option_base},
    {option_id::verbose, nullptr, 'v', false, option_verbose},
    {option_id::output, nullptr, 'o', true, option_output},
    {option_id::force, "force", 0, false, option_force},
    {option_id::force_unfit, "force-unfit", 0, false, option_force_unfit},
    {option_id::backup, "backup", 0, true, option_backup},
    {option_id::set, "set", 0, true, option_set},
    {option_id::only, "only", 0, true, option_only},
    {option_id::json, "json", 0, false, option_json},
    {option_id::all_conflicts, "all-conflicts", 0, false, option_all_conflicts},
    {option_id::quiet, "quiet", 'q', false, option_quiet},
    {option_id::settings, "settings", 0, false, option_settings},
    {option_id::from, "from", 0, true, option_from},
    {option_id::map, "map", 0, true, option_map},
};

// The reading of one command line: what it has found so far.
struct reading {
    command_line line{};
    const command_kind* command = nullptr;  // null while the first argument is read
    bool base_given = false;
    bool map_given = false;
};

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

// "VERDICT[,VERDICT]": check's verdicts by their keywords, as bits.
bool read_verdicts(const char* text, unsigned& bits) {
    bits = 0;
    for (const char* at = text;; ++at) {
        const char* end = std::strchr(at, ',');
        const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        bool known = false;
        for (unsigned v = 0; v < verdict_count; ++v) {
            const char* keyword = verdict_keyword(static_cast<check_verdict>(v));
            if (std::strlen(keyword) == length && std::strncmp(keyword, at, length) == 0) {
                bits |= 1u << v;
                known = true;
            }
        }
        if (!known) return false;
        if (!end) return true;
        at = end;
    }
}

// Ends the reading with a usage error; false, for the caller to return.
bool wrong(reading& r, const std::string& what) {
    r.line.request = command_request::usage;
    r.line.wrong = what;
    return false;
}

// --set NAME=HH: the byte of the placeholder NAME, or the bytes of a run of
// them, in hex. Each name takes one value.
bool take_setting(reading& r, const std::string& option, const char* value) {
    if (r.command == nullptr) return wrong(r, "option " + option + " comes after the command");
    const char* equals = std::strchr(value, '=');
    if (equals == nullptr)
        return wrong(r, "option " + option + " takes NAME=HH, a placeholder and its byte in hex (NN=01), not " +
                            quoted_name(value));
    const std::string name(value, equals);
    const int index = vkp_placeholder_index(name.data(), name.size());
    if (index < 0)
        return wrong(r, "option " + option + ": " + quoted_name(name.c_str()) +
                            " is no placeholder; the placeholders are ??, XX, xx, YY, yy, ZZ, zz, HH, hh, NN, nn and Nn");
    vkp_setting& setting = r.line.image.settings.of[index];
    if (setting.length > 0) return wrong(r, "option " + option + " is given twice for " + name);
    const char* digits = equals + 1;
    const std::size_t count = std::strlen(digits);
    bool hex = count > 0 && count % 2 == 0;
    for (std::size_t k = 0; hex && k < count; ++k) hex = hex_digit_value(digits[k]) >= 0;
    if (!hex)
        return wrong(r, "option " + option + ": " + quoted_name(value) +
                            " gives no hex bytes: two hex digits a byte (NN=01, or NN=0102 for a run of two)");
    if (count / 2 > vkp_setting_room)
        return wrong(r, "option " + option + ": the value of " + name + " has " + std::to_string(count / 2) +
                            " bytes, more than " + std::to_string(vkp_setting_room));
    for (std::size_t k = 0; k < count; k += 2)
        setting.bytes[setting.length++] = static_cast<unsigned char>(hex_digit_value(digits[k]) * 16 + hex_digit_value(digits[k + 1]));
    return true;
}

// Whether the command takes the option, `shown` as it was written ("-b",
// "--force"): asked before its value is looked for, so that an option of
// another command is named as such even at the end of the line.
bool every_command_takes(unsigned bit) {
    for (std::size_t k = 0; k < command_count; ++k)
        if ((command_kinds[k].options & bit) == 0) return false;
    return true;
}

// An option that every command takes is refused before the command only
// once its value is read, as --set is.
bool belongs(reading& r, const option_kind& o, const char* shown) {
    if (o.bit == 0) return true;
    if (r.command == nullptr && !every_command_takes(o.bit))
        return wrong(r, "option " + quoted_name(shown) + " comes after the command");
    if (r.command != nullptr && (o.bit & r.command->options) == 0)
        return wrong(r, "option " + quoted_name(shown) + " is for " + commands_taking(o.bit) + ", not " +
                            r.command->name);
    return true;
}

// Takes one option of the command, with its value when it takes one. False
// when the reading ends here: at a usage error, or at --help or --version.
bool take_option(reading& r, const option_kind& o, const char* shown, const char* value) {
    const std::string name = quoted_name(shown);
    image_command& c = r.line.image;
    switch (o.id) {
        case option_id::help:
            r.line.request = command_request::help;
            return false;
        case option_id::version:
            r.line.request = command_request::version;
            return false;
        case option_id::base:
            if (r.base_given) return wrong(r, "option " + name + " is given twice");
            r.base_given = true;
            if (!read_strict_address(value, c.base))
                return wrong(r, "option " + name + " takes a hexadecimal address of at most 32 bits (A0000000), not " +
                                    quoted_name(value));
            return true;
        case option_id::verbose:
            c.verbose = true;
            return true;
        case option_id::output:
            if (c.output != nullptr) return wrong(r, "option " + name + " is given twice");
            c.output = value;
            return true;
        case option_id::force:
            c.force = true;
            return true;
        case option_id::force_unfit:
            c.force = true;
            c.force_unfit = true;
            return true;
        case option_id::backup:
            if (c.backup != nullptr) return wrong(r, "option " + name + " is given twice");
            if (*value == '\0') return wrong(r, "option " + name + " needs a file name");
            c.backup = value;
            return true;
        case option_id::set:
            return take_setting(r, name, value);
        case option_id::only:
            if (c.only != 0) return wrong(r, "option " + name + " is given twice");
            if (!read_verdicts(value, c.only))
                return wrong(r, "option " + name +
                                    " takes verdicts among applied, applicable, partly, unfit, errors and empty, "
                                    "with commas between (unfit,errors), not " + quoted_name(value));
            return true;
        case option_id::json:
            c.json = true;
            return true;
        case option_id::all_conflicts:
            c.all_conflicts = true;
            return true;
        case option_id::quiet:
            c.quiet = true;
            return true;
        case option_id::settings:
            c.list_settings = true;
            return true;
        case option_id::from:
            if (c.from != nullptr) return wrong(r, "option " + name + " is given twice");
            if (*value == '\0') return wrong(r, "option " + name + " needs a file name");
            c.from = value;
            return true;
        case option_id::map:
            if (r.map_given) return wrong(r, "option " + name + " is given twice");
            r.map_given = true;
            if (!read_strict_address(value, c.map))
                return wrong(r, "option " + name + " takes a hexadecimal address of at most 32 bits (A0000000), not " +
                                    quoted_name(value));
            return true;
    }
    return true;
}

// "--NAME", or for one that takes a value "--NAME VALUE" or "--NAME=VALUE";
// a value in the next argument is taken whatever it holds, which `at` then
// passes.
bool take_long_option(reading& r, int argc, char** argv, int& at) {
    const char* argument = argv[at];
    const char* name = argument + 2;
    const char* equals = std::strchr(name, '=');
    const std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    for (const option_kind& o : option_kinds) {
        if (o.long_name == nullptr || std::strlen(o.long_name) != length || std::strncmp(o.long_name, name, length) != 0)
            continue;
        const std::string shown = std::string("--") + o.long_name;
        if (!belongs(r, o, shown.c_str())) return false;
        if (!o.takes_value) {
            if (equals) return wrong(r, "option " + quoted_name(shown.c_str()) + " takes no value");
            return take_option(r, o, shown.c_str(), nullptr);
        }
        const char* value = equals ? equals + 1 : at + 1 < argc ? argv[++at] : nullptr;
        if (value == nullptr) return wrong(r, "option " + quoted_name(shown.c_str()) + " needs an argument");
        return take_option(r, o, shown.c_str(), value);
    }
    return wrong(r, "unrecognized option " + quoted_name(argument));
}

// "-X", "-XY..." or "-XVALUE"; a value may also be the next argument, which
// `at` then passes.
bool take_short_options(reading& r, int argc, char** argv, int& at) {
    const char* argument = argv[at];
    for (std::size_t i = 1; argument[i] != '\0'; ++i) {
        const option_kind* found = nullptr;
        for (const option_kind& o : option_kinds)
            if (o.short_name != 0 && o.short_name == argument[i]) found = &o;
        const char shown[] = {'-', argument[i], '\0'};
        if (found == nullptr) {
            if (i == 1) return wrong(r, "unrecognized option " + quoted_name(argument));
            return wrong(r, "unrecognized option " + quoted_name(shown) + " in " + quoted_name(argument));
        }
        if (!belongs(r, *found, shown)) return false;
        if (!found->takes_value) {
            if (!take_option(r, *found, shown, nullptr)) return false;
            continue;
        }
        const char* value = argument[i + 1] != '\0' ? argument + i + 1 : at + 1 < argc ? argv[++at] : nullptr;
        if (value == nullptr) return wrong(r, "option " + quoted_name(shown) + " needs an argument");
        return take_option(r, *found, shown, value);
    }
    return true;
}

bool is_option(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// An option in the command's place: --help, --version, or a usage error.
bool take_first_option(reading& r, int argc, char** argv) {
    int at = 1;
    if (std::strcmp(argv[1], "--") == 0) return wrong(r, "the command comes first, before '--'");
    if (argv[1][1] == '-') return take_long_option(r, argc, argv, at);
    return take_short_options(r, argc, argv, at);
}

// Whether the names suit the command: what show and the image commands need,
// and standard input among the patches at most once, as it can be read once.
bool check_names(reading& r, char* const* names, int count) {
    const std::string command = r.command->name;
    if (r.command->takes_patterns) {
        if (count < 2) return wrong(r, command + " needs an image and at least one pattern");
        return true;
    }
    if (!r.command->takes_image) {
        if (count < 1) return wrong(r, command + " needs at least one patch ('-' for standard input)");
    } else {
        if (r.command->writes && r.line.image.output == nullptr) return wrong(r, command + " needs -o OUTPUT");
        if (count < 2) return wrong(r, command + " needs an image and at least one patch");
    }
    int standard_inputs = 0;
    for (int i = r.command->takes_image ? 1 : 0; i < count; ++i) standard_inputs += std::strcmp(names[i], "-") == 0;
    if (standard_inputs > 1) return wrong(r, "standard input ('-') is given twice: it can be read only once");
    return true;
}

}  // namespace

command_line read_command_line(int argc, char** argv) {
    reading r;
    r.line.request = command_request::usage;
    r.line.image.map = 0xA0000000;
    if (argc < 2) return r.line;
    if (is_option(argv[1])) {
        // Every option there ends the reading: --help, --version or an error.
        take_first_option(r, argc, argv);
        return r.line;
    }
    for (std::size_t k = 0; k < command_count; ++k)
        if (std::strcmp(argv[1], command_kinds[k].name) == 0) r.command = &command_kinds[k];
    if (r.command == nullptr) {
        wrong(r, "unknown command " + quoted_name(argv[1]));
        return r.line;
    }
    // The names are gathered at the front as they come; none is ever written
    // over an argument not yet read.
    int names = 2;
    bool options_ended = false;
    for (int at = 2; at < argc; ++at) {
        char* argument = argv[at];
        if (options_ended || !is_option(argument)) {
            argv[names++] = argument;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        const bool more =
            argument[1] == '-' ? take_long_option(r, argc, argv, at) : take_short_options(r, argc, argv, at);
        if (!more) return r.line;
    }
    if (!check_names(r, argv + 2, names - 2)) return r.line;
    r.line.request = command_request::run;
    r.line.command = r.command;
    const int first_patch = r.command->takes_image ? 3 : 2;
    if (r.command->takes_image) r.line.image.image = argv[2];
    r.line.image.patches = argv + first_patch;
    r.line.image.patch_count = names - first_patch;
    return r.line;
}
