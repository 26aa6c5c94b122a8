// vkptool check as the manager of a folder of patches: conflicts between
// patches with their statuses, the summary, --only, --json read back with a
// strict JSON parser, and apply naming the patch that wrote the bytes a later
// one does not fit.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// "N patches: ..." as check ends; `shown` the conflicts that --only shows,
// when it leaves some out.
std::string summary(int patches, int applied, int applicable, int partly, int unfit, int errors, int empty,
                    int conflicts, int shown = -1) {
    return std::to_string(patches) + " patches: " + std::to_string(applied) + " applied, " +
           std::to_string(applicable) + " applicable, " + std::to_string(partly) + " partly applied, " +
           std::to_string(unfit) + (unfit == 1 ? " does not fit, " : " do not fit, ") + std::to_string(errors) +
           " with errors or unreadable, " + std::to_string(empty) + " without records; " +
           std::to_string(conflicts) + (conflicts == 1 ? " conflicting range" : " conflicting ranges") +
           (shown >= 0 ? ", " + std::to_string(shown) + " of them shown\n" : "\n");
}

void write_manage_files() {
    write_text("blank.bin", std::string(4096, '\xFF'));
    write_text("a.vkp", "0100: FFFF 1111\n");
    write_text("same.vkp", "0100: FFFF 1111\n");
    write_text("touch.vkp", "0102: FF 22\n");
    write_text("apart.vkp", "0200: FF 22\n");
    write_text("overlap.vkp", "0101: FFFF 2222\n");
    write_text("inside.vkp", "00FF: FFFFFFFF 33333333\n");
    write_text("third.vkp", "0101: FF 44\n");
    write_text("needs.vkp", "0101: FFFF 55\n");
    write_text("applied.vkp", "0000: 00 FF\n");
    write_text("partly.vkp", "0200: FF 11\n0201: 00 FF\n");
    write_text("unfit.vkp", "0300: 00 11\n0301: FF 22\n");
    write_text("other.vkp", "0300: 00 11\n0301: 00 33\n0302: 22\n");
    write_text("errors.vkp", "0400: 0 11\n");
    write_text("empty.vkp", "; nothing here\n");
    write_text("named.vkp", "; Clock on the left\n;(c) Ivan\n\n#pragma enable undo\n0500: FF 66\n");
    write_text("zeros.bin", std::string(4, '\0'));
    write_text("writes-aa.vkp", "0: 00 AA\n");
    write_text("writes-aabb.vkp", "0: 0000 AABB\n");
    write_text("cyrillic.vkp", "; \xD7\xE0\xF1\xFB \"\\\x01\n0600: FF 77\n");
}

// One run of the program: `out` and `err` are the complete expected streams, not parts of them,
// and `status` is the exit status.
struct manage_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class Manage : public testing::TestWithParam<manage_case> {};

TEST_P(Manage, SaysExactly) {
    // The inputs are written before the run because the arguments name them by relative paths.
    write_manage_files();
    const manage_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    // Whole streams are compared, so the order counts too: verdicts in the order of the arguments,
    // then the conflicts by address.
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

const std::string two_applicable = summary(2, 0, 2, 0, 0, 0, 0, 0);
const std::string two_applicable_one_conflict = summary(2, 0, 2, 0, 0, 0, 0, 1);

INSTANTIATE_TEST_SUITE_P(
    Table, Manage,
    testing::Values(
        manage_case{"Disjoint", {"check", "blank.bin", "a.vkp", "apart.vkp"},
                    "a.vkp: applicable\napart.vkp: applicable\n", two_applicable, 0},
        manage_case{"Touching", {"check", "blank.bin", "a.vkp", "touch.vkp"},
                    "a.vkp: applicable\ntouch.vkp: applicable\n", two_applicable, 0},
        // The later record no longer fits, over both its bytes.
        manage_case{"OverlappingByOneByte", {"check", "blank.bin", "a.vkp", "overlap.vkp"},
                    "a.vkp: applicable\noverlap.vkp: applicable\nconflict: 00000101 to 00000102: a.vkp, overlap.vkp\n",
                    summary(2, 0, 2, 0, 0, 0, 0, 1), 1},
        manage_case{"SameBytes", {"check", "blank.bin", "a.vkp", "same.vkp"},
                    "a.vkp: applicable\nsame.vkp: applicable\n", two_applicable, 0},
        manage_case{"OneInsideAnother", {"check", "blank.bin", "inside.vkp", "a.vkp"},
                    "inside.vkp: applicable\na.vkp: applicable\nconflict: 00000100 to 00000101: inside.vkp, a.vkp\n",
                    summary(2, 0, 2, 0, 0, 0, 0, 1), 1},
        manage_case{"ThreePairwise", {"check", "blank.bin", "a.vkp", "overlap.vkp", "third.vkp"},
                    "a.vkp: applicable\noverlap.vkp: applicable\nthird.vkp: applicable\n"
                    "conflict: 00000101 to 00000101: a.vkp, overlap.vkp, third.vkp\n"
                    "conflict: 00000102 to 00000102: a.vkp, overlap.vkp\n",
                    summary(3, 0, 3, 0, 0, 0, 0, 2), 1},
        manage_case{"APatchGivenTwice", {"check", "blank.bin", "a.vkp", "a.vkp"},
                    "a.vkp: applicable\na.vkp: applicable\n", two_applicable, 0},
        manage_case{"OnePatchHasNoSummary", {"check", "blank.bin", "a.vkp"}, "a.vkp: applicable\n", "", 0},
        // A conflict among patches that do not fit makes no difference to
        // the status, which is 1 already; one beside errors leaves it 2.
        manage_case{"ConflictBesideErrors", {"check", "blank.bin", "a.vkp", "overlap.vkp", "errors.vkp"},
                    "a.vkp: applicable\noverlap.vkp: applicable\nerrors.vkp: has errors, which are shown above\n"
                    "conflict: 00000101 to 00000102: a.vkp, overlap.vkp\n",
                    "errors.vkp:1:7: error: hex bytes with an odd number of digits\n" +
                        summary(3, 0, 2, 0, 0, 1, 0, 1),
                    2},
        manage_case{"Verbose", {"check", "-v", "blank.bin", "a.vkp", "needs.vkp", "overlap.vkp"},
                    "a.vkp: applicable\n  00000100: applicable\nneeds.vkp: applicable\n  00000101: applicable\n"
                    "overlap.vkp: applicable\n  00000101: applicable\n"
                    "conflict: 00000101 to 00000102: a.vkp, needs.vkp, overlap.vkp\n  a.vkp leaves 11 --\n"
                    "  needs.vkp leaves and [needs] 55 [FF]\n  overlap.vkp leaves 22 22\n",
                    summary(3, 0, 3, 0, 0, 0, 0, 1), 1},
        // Check says what apply meets: the later one needs 00 where the
        // earlier leaves AA; the other way round apply finds it applied.
        manage_case{"NeedsWhereAnEarlierWrites", {"check", "-v", "zeros.bin", "writes-aa.vkp", "writes-aabb.vkp"},
                    "writes-aa.vkp: applicable\n  00000000: applicable\nwrites-aabb.vkp: applicable\n"
                    "  00000000: applicable\nconflict: 00000000 to 00000001: writes-aa.vkp, writes-aabb.vkp\n"
                    "  writes-aa.vkp leaves AA --\n  writes-aabb.vkp leaves AA BB\n",
                    two_applicable_one_conflict, 1},
        manage_case{"NeedsWhereALaterWrites", {"check", "zeros.bin", "writes-aabb.vkp", "writes-aa.vkp"},
                    "writes-aabb.vkp: applicable\nwrites-aa.vkp: applicable\n", two_applicable, 0},
        manage_case{"ApplyRefusesWhatCheckSays", {"apply", "-o", "out.bin", "zeros.bin", "writes-aa.vkp", "writes-aabb.vkp"},
                    "",
                    "vkptool: writes-aabb.vkp:1: 00000000: the image holds AA 00 (written by writes-aa.vkp:1), the patch "
                    "expects 00 00\nvkptool: nothing was written\n",
                    1},
        manage_case{"EveryVerdict",
                    {"check", "blank.bin", "applied.vkp", "a.vkp", "partly.vkp", "unfit.vkp", "errors.vkp", "empty.vkp",
                     "missing.vkp", "other.vkp"},
                    "applied.vkp: applied\na.vkp: applicable\npartly.vkp: partly applied: 1 of 2 records\n"
                    "unfit.vkp: does not fit: 1 of 2 records differs; the first at 00000300: the image holds FF, the "
                    "patch expects 00\nerrors.vkp: has errors, which are shown above\nempty.vkp: has no records\n"
                    "missing.vkp: cannot be read\n"
                    "other.vkp: does not fit: none of its 2 records match this image\n",
                    "errors.vkp:1:7: error: hex bytes with an odd number of digits\n"
                    "vkptool: cannot open 'missing.vkp': No such file or directory\n"
                    "other.vkp:3:7: warning: a record without old data: undo is impossible\n" +
                        summary(8, 1, 1, 1, 2, 2, 1, 0),
                    2},
        // The patches that do not fit conflict where neither can be in the
        // image: only --all-conflicts tells.
        manage_case{"OnlyUnfit", {"check", "--only", "unfit", "blank.bin", "a.vkp", "unfit.vkp", "other.vkp"},
                    "unfit.vkp: does not fit: 1 of 2 records differs; the first at 00000300: the image holds FF, the "
                    "patch expects 00\nother.vkp: does not fit: none of its 2 records match this image\n",
                    "other.vkp:3:7: warning: a record without old data: undo is impossible\n" +
                        summary(3, 0, 1, 0, 2, 0, 0, 0),
                    1},
        manage_case{"OnlyUnfitAllConflicts",
                    {"check", "--only", "unfit", "--all-conflicts", "blank.bin", "a.vkp", "unfit.vkp", "other.vkp"},
                    "unfit.vkp: does not fit: 1 of 2 records differs; the first at 00000300: the image holds FF, the "
                    "patch expects 00\nother.vkp: does not fit: none of its 2 records match this image\n"
                    "conflict: 00000301 to 00000301: unfit.vkp, other.vkp\n",
                    "other.vkp:3:7: warning: a record without old data: undo is impossible\n" +
                        summary(3, 0, 1, 0, 2, 0, 0, 1),
                    1},
        // A conflict is shown where one of the shown patches takes part,
        // with all of its patches.
        manage_case{"OnlyTwoVerdicts", {"check", "--only=applied,partly", "blank.bin", "a.vkp", "applied.vkp",
                                        "partly.vkp", "apart.vkp", "overlap.vkp"},
                    "applied.vkp: applied\npartly.vkp: partly applied: 1 of 2 records\n"
                    "conflict: 00000200 to 00000200: partly.vkp, apart.vkp\n",
                    summary(5, 1, 3, 1, 0, 0, 0, 2, 1), 1},
        manage_case{"OnlyNoneShown", {"check", "--only", "empty", "blank.bin", "a.vkp", "overlap.vkp"}, "",
                    summary(2, 0, 2, 0, 0, 0, 0, 1, 0), 1},
        manage_case{"OnlyUnknownVerdict", {"check", "--only", "unfit,fit", "blank.bin", "a.vkp"}, "",
                    "vkptool: option '--only' takes verdicts among applied, applicable, partly, unfit, errors and "
                    "empty, with commas between (unfit,errors), not 'unfit,fit'\nTry 'vkptool --help'.\n",
                    2},
        manage_case{"OnlyEmptyValue", {"check", "--only=", "blank.bin", "a.vkp"}, "",
                    "vkptool: option '--only' takes verdicts among applied, applicable, partly, unfit, errors and "
                    "empty, with commas between (unfit,errors), not ''\nTry 'vkptool --help'.\n",
                    2},
        manage_case{"OnlyWithoutValue", {"check", "blank.bin", "a.vkp", "--only"}, "",
                    "vkptool: option '--only' needs an argument\nTry 'vkptool --help'.\n", 2},
        manage_case{"OnlyTwice", {"check", "--only", "unfit", "--only", "empty", "blank.bin", "a.vkp"}, "",
                    "vkptool: option '--only' is given twice\nTry 'vkptool --help'.\n", 2},
        manage_case{"OnlyIsForCheck", {"apply", "--only", "unfit", "-o", "out.bin", "blank.bin", "a.vkp"}, "",
                    "vkptool: option '--only' is for check, not apply\nTry 'vkptool --help'.\n", 2},
        manage_case{"JsonIsForCheck", {"undo", "--json", "-o", "out.bin", "blank.bin", "a.vkp"}, "",
                    "vkptool: option '--json' is for check, find and port, not undo\nTry 'vkptool --help'.\n", 2},
        manage_case{"JsonTakesNoValue", {"check", "--json=yes", "blank.bin", "a.vkp"}, "",
                    "vkptool: option '--json' takes no value\nTry 'vkptool --help'.\n", 2},
        // apply of patches that build on each other names the one that
        // wrote the bytes a later one does not fit.
        manage_case{"ApplyNamesTheWriter", {"apply", "-o", "out.bin", "blank.bin", "a.vkp", "apart.vkp", "third.vkp"},
                    "",
                    "vkptool: third.vkp:1: 00000101: the image holds 11 (written by a.vkp:1), the patch expects FF\n"
                    "vkptool: nothing was written\n",
                    1},
        manage_case{"ApplyNamesTheLastWriter",
                    {"apply", "-o", "out.bin", "blank.bin", "inside.vkp", "apart.vkp", "partly.vkp", "third.vkp"}, "",
                    "vkptool: partly.vkp:1: 00000200: the image holds 22 (written by apart.vkp:1), the patch expects "
                    "FF\nvkptool: third.vkp:1: 00000101: the image holds 33 (written by inside.vkp:1), the patch "
                    "expects FF\nvkptool: nothing was written\n",
                    1},
        manage_case{"ApplyOfOnePatchNamesNoWriter", {"apply", "-o", "out.bin", "blank.bin", "unfit.vkp"}, "",
                    "vkptool: unfit.vkp:1: 00000300: the image holds FF, the patch expects 00\n"
                    "vkptool: nothing was written\n",
                    1}),
    case_name{});

// A strict JSON parser: a value of each kind, nothing left over, no raw
// control in a string, escapes decoded to UTF-8.
struct json_value {
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    bool truth = false;
    double figure = 0;
    std::string text;
    // A vector of the type being defined is allowed since C++17, as long as the type is complete
    // before a member of the vector is used.
    std::vector<json_value> items;  // of an array, or an object's values
    std::vector<std::string> keys;  // of an object, one a value

    // Gives null for an absent key, and also for a value that is no object, since its `keys` are
    // empty. The pointer leads into `items`, so it lasts only as long as this value is neither
    // changed nor destroyed.
    const json_value* find(const std::string& key) const {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// A recursive descent over one text. `at` is the next unread byte, and each step leaves it right
// after what it took. A failed step does not put `at` back, so a reader is of no further use after
// a failure.
struct json_reader {
    // Only a reference is held: the string has to outlive the reader, which is why callers read
    // from a named string and not from a temporary.
    const std::string& text;
    std::size_t at = 0;
    bool failed = false;

    // Returns false so that a step can note the failure and leave with a single `return fail()`.
    bool fail() {
        failed = true;
        return false;
    }
    // Just the four characters JSON counts as space; isspace would also let a form feed or
    // vertical tab through.
    void skip_space() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    // A probe: a character that does not match is no failure, so the loops can ask for a comma and
    // then for the closing bracket. Where the character is required, the caller adds the failure.
    // Spaces before it are skipped either way.
    bool take(char c) {
        skip_space();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // A text that ends early, such as "tru", compares unequal and is refused. Letters after the
    // word are not looked at here; they fail at the next separator or in the caller's check that
    // the whole text was read.
    bool word(const char* w, json_value& v, json_value::kind_t kind, bool truth) {
        const std::size_t n = std::strlen(w);
        if (text.compare(at, n, w) != 0) return fail();
        at += n;
        v.kind = kind;
        v.truth = truth;
        return true;
    }
    // Expects a code point up to 10FFFF that is no surrogate, which string_value sees to. Example:
    // E9 is below 800, so it becomes C0 | 3 = C3 and 80 | 29 = A9.
    static void put_utf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Reached only through a surrogate pair, since four hex digits end at FFFF. Example:
            // 1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool hex4(unsigned& c) {
        // Checked before the loop, which then reads four characters without a test of its own.
        if (at + 4 > text.size()) return fail();
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text[at++];
            // Setting bit 20 folds 'A' to 'F' onto 'a' to 'f', so either case is taken. For "00e9"
            // the sum runs 0, 0, 14, 14 * 16 + 9 = 233.
            const int d = h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
            if (d < 0) return fail();
            c = c * 16 + static_cast<unsigned>(d);
        }
        return true;
    }
    // Has to start on the opening quote, as it skips no spaces. It appends to `out` without
    // clearing it, so callers pass an empty string. Bytes above 7F are copied as they stand.
    bool string_value(std::string& out) {
        if (at >= text.size() || text[at] != '"') return fail();
        ++at;
        while (at < text.size() && text[at] != '"') {
            // Unsigned, because where char is signed a byte above 7F would be negative and be
            // taken for a control below 20.
            const auto c = static_cast<unsigned char>(text[at++]);
            if (c < 0x20) return fail();
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size()) return fail();
            const char e = text[at++];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the terminator of its string, so a zero byte after the backslash
            // has to be ruled out separately.
            if (e != '\0' && simple != nullptr && e != 'u') {
                static const char decoded[] = "\"\\/\b\f\n\r\t";
                out += decoded[simple - "\"\\/bfnrt"];
                continue;
            }
            if (e != 'u') return fail();
            unsigned u = 0;
            if (!hex4(u)) return false;
            // A character above FFFF is written as two escapes, a high surrogate and then a low
            // one; a high one followed by anything else is refused.
            if (u >= 0xD800 && u <= 0xDBFF) {
                unsigned low = 0;
                if (text.compare(at, 2, "\\u") != 0) return fail();
                at += 2;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail();
                // Each half carries ten bits. Example: D83D and DE00 give 10000 + (3D << 10) + 200
                // = 1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                // A low surrogate without a high one before it stands for no character.
                return fail();
            }
            put_utf8(out, u);
        }
        // The loop also ends where the text does; without this check an unclosed string would
        // pass.
        if (at >= text.size()) return fail();
        ++at;
        return true;
    }
    bool number_value(json_value& v) {
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        // Also the place where a character that starts no JSON value ends up, because value()
        // sends here whatever it does not recognise.
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return fail();
        // A leading zero ends the whole part. In "01" the 1 stays unread, and the object around it
        // then fails for want of a comma or brace.
        if (text[at] == '0') {
            ++at;
        } else {
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            // JSON wants a digit after the point, so "1." is refused; the exponent below has the
            // same rule.
            if (at >= text.size() || text[at] < '0' || text[at] > '9') return fail();
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            if (at >= text.size() || text[at] < '0' || text[at] > '9') return fail();
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        }
        v.kind = json_value::number;
        // strtod takes more than JSON does, such as hex, "inf" or a leading plus. The grammar is
        // therefore checked by hand first, and strtod gets a copy of just the characters that
        // passed.
        v.figure = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }
    // The first character after spaces decides the kind. `v` has to be fresh, since items and keys
    // are appended to it. What follows the value is left to the caller, which matters for a text
    // like "{} {}".
    bool value(json_value& v) {
        skip_space();
        if (at >= text.size()) return fail();
        const char c = text[at];
        if (c == 'n') return word("null", v, json_value::null, false);
        if (c == 't') return word("true", v, json_value::boolean, true);
        if (c == 'f') return word("false", v, json_value::boolean, false);
        if (c == '"') {
            v.kind = json_value::string;
            return string_value(v.text);
        }
        if (c == '[') {
            ++at;
            v.kind = json_value::array;
            // The empty array is settled before the loop, so that after a comma a value is always
            // required: in "[1,]" the bracket reaches number_value and is refused.
            if (take(']')) return true;
            do {
                v.items.emplace_back();
                // The reference to the last item stays valid during the nested call, which adds
                // only to that item's own vectors.
                if (!value(v.items.back())) return false;
            } while (take(','));
            return take(']') || fail();
        }
        if (c == '{') {
            ++at;
            v.kind = json_value::object;
            if (take('}')) return true;
            do {
                // Needed because string_value takes no leading spaces, unlike value() and take().
                skip_space();
                std::string key;
                if (!string_value(key) || !take(':')) return fail();
                // A repeated key is an error here, as find() would return the first and hide the
                // second. Keys are compared after their escapes are decoded.
                for (const std::string& k : v.keys)
                    if (k == key) return fail();
                // Key and value are added together, which keeps keys[i] the name of items[i], as
                // find() relies on.
                v.keys.push_back(key);
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
            } while (take(','));
            return take('}') || fail();
        }
        return number_value(v);
    }
};

// Each line of the output as a JSON value; a line that does not parse fails
// the test.
std::vector<json_value> json_lines(const std::string& out) {
    // A line that does not parse is still added, so indexes into the result keep matching the
    // lines of the output. Empty output gives no values and no failure.
    std::vector<json_value> values;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line has no line end";
        // Without this the next start would be npos + 1, which wraps to 0, and the loop would
        // begin again without end.
        if (end == std::string::npos) break;
        const std::string line = out.substr(start, end - start);
        json_reader reader{line};
        json_value v;
        const bool parsed = reader.value(v);
        reader.skip_space();
        // Both halves are needed: value() is content with a good beginning, and only the position
        // shows that nothing follows it on the line.
        EXPECT_TRUE(parsed && reader.at == line.size()) << "not one JSON value: " << line;
        values.push_back(std::move(v));
        start = end + 1;
    }
    return values;
}

// The tests below trust the reader to notice bad output, so it is tried first on one text for each
// rule it has to keep.
TEST(JsonParser, RefusesWhatIsNotJson) {
    for (const char* bad : {"{\"a\":1,}", "{\"a\" 1}", "[1 2]", "\"a\x01\"", "{\"a\":01}", "\"\\x41\"", "{'a':1}",
                            "\"\\uD800\"", "{\"a\":1,\"a\":2}", "tru", "-", "1."}) {
        const std::string text = bad;
        // `bad` is copied into a named string because the reader keeps a reference to it.
        json_reader reader{text};
        json_value v;
        const bool parsed = reader.value(v);
        reader.skip_space();
        EXPECT_FALSE(parsed && reader.at == text.size()) << bad;
    }
    const std::string good = "{\"a\":[1,-2.5e3,true,null,\"\\u00e9\\n\\\\\"],\"b\":{}}";
    json_reader reader{good};
    json_value v;
    // ASSERT and not EXPECT, since the lines below go through find() without looking for null.
    ASSERT_TRUE(reader.value(v));
    EXPECT_EQ(reader.at, good.size());
    EXPECT_EQ(v.find("a")->items[1].figure, -2500);
    EXPECT_EQ(v.find("a")->items[4].text, "\xC3\xA9\n\\");
}

// A missing key or another kind fails the test but does not end it; the empty string keeps the
// caller from following a null pointer.
std::string text_of(const json_value& object, const char* key) {
    const json_value* v = object.find(key);
    EXPECT_TRUE(v != nullptr && v->kind == json_value::string) << key;
    return v ? v->text : std::string();
}

double number_of(const json_value& object, const char* key) {
    const json_value* v = object.find(key);
    EXPECT_TRUE(v != nullptr && v->kind == json_value::number) << key;
    // No count or line number is negative, so -1 cannot pass for a real figure.
    return v ? v->figure : -1;
}

TEST(Json, EveryVerdictReadsBack) {
    write_manage_files();
    const program_result result =
        run_program(vkptool_path, {"check", "--json", "blank.bin", "applied.vkp", "named.vkp", "partly.vkp", "unfit.vkp",
                                   "errors.vkp", "empty.vkp", "missing.vkp", "other.vkp", "cyrillic.vkp", "a.vkp",
                                   "overlap.vkp", "third.vkp"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(text_lines(summary(12, 1, 5, 1, 2, 2, 1, 2))), std::string::npos) << result.err;
    const std::vector<json_value> lines = json_lines(result.out);
    const char* names[] = {"applied.vkp", "named.vkp",   "partly.vkp",   "unfit.vkp", "errors.vkp",  "empty.vkp",
                           "missing.vkp", "other.vkp",   "cyrillic.vkp", "a.vkp",     "overlap.vkp", "third.vkp"};
    const char* verdicts[] = {"applied", "applicable", "partly", "unfit", "errors", "empty",
                              "errors",  "unfit",      "applicable", "applicable", "applicable", "applicable"};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(text_of(lines[i], "name"), names[i]);
        EXPECT_EQ(text_of(lines[i], "verdict"), verdicts[i]) << names[i];
        EXPECT_EQ(lines[i].find("header") != nullptr, true) << names[i];
        const bool judged = std::strcmp(verdicts[i], "errors") != 0;
        EXPECT_EQ(lines[i].find("records") != nullptr, judged) << names[i];
        EXPECT_EQ(lines[i].find("first_misfit") != nullptr, std::strcmp(verdicts[i], "unfit") == 0) << names[i];
        if (!judged) continue;
        const double sum = number_of(lines[i], "applied") + number_of(lines[i], "applicable") +
                           number_of(lines[i], "unchecked") + number_of(lines[i], "differ") +
                           number_of(lines[i], "outside");
        EXPECT_EQ(sum, number_of(lines[i], "records")) << names[i];
    }
    EXPECT_EQ(number_of(lines[2], "applied"), 1);
    EXPECT_EQ(number_of(lines[2], "applicable"), 1);
    EXPECT_EQ(number_of(lines[5], "records"), 0);
    EXPECT_EQ(text_of(lines[5], "header"), "; nothing here");
    EXPECT_EQ(text_of(lines[1], "header"), "; Clock on the left\n;(c) Ivan");
    EXPECT_EQ(text_of(lines[1], "author"), "Ivan");
    EXPECT_EQ(lines[0].find("author"), nullptr);
    // Windows-1251 in the file, UTF-8 in the output; the quote, backslash
    // and control as JSON escapes them.
    EXPECT_EQ(text_of(lines[8], "header"), "; \xD0\xA7\xD0\xB0\xD1\x81\xD1\x8B \"\\\x01");
    EXPECT_NE(result.out.find("\\u0001"), std::string::npos);
    const json_value* misfit = lines[3].find("first_misfit");
    ASSERT_NE(misfit, nullptr);
    EXPECT_EQ(number_of(*misfit, "address"), 0x300);
    EXPECT_EQ(number_of(*misfit, "line"), 1);
    EXPECT_EQ(number_of(*misfit, "differs_at"), 0x300);
    EXPECT_EQ(number_of(*misfit, "shown_at"), 0x300);
    EXPECT_EQ(text_of(*misfit, "holds"), "FF");
    EXPECT_EQ(text_of(*misfit, "expects"), "00");
    EXPECT_EQ(number_of(lines[7], "unchecked"), 1);
    EXPECT_EQ(number_of(lines[7], "differ"), 2);
    // The conflicting ranges by address, each with its patches in the order
    // given and what each leaves and needs there.
    struct side_row {
        const char* name;
        const char* leaves;
        const char* needs;
    };
    struct range_row {
        const char* first;
        const char* last;
        std::vector<side_row> sides;
    };
    const std::vector<range_row> ranges = {
        {"00000101", "00000101", {{"a.vkp", "11", "--"}, {"overlap.vkp", "22", "--"}, {"third.vkp", "44", "--"}}},
        {"00000102", "00000102", {{"a.vkp", "--", "--"}, {"overlap.vkp", "22", "--"}}},
    };
    ASSERT_EQ(lines.size(), 12u + ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const json_value& c = lines[12 + i];
        ASSERT_EQ(c.keys.size(), 2u);
        const json_value* range = c.find("conflict");
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(text_of(*range, "first"), ranges[i].first);
        EXPECT_EQ(text_of(*range, "last"), ranges[i].last);
        const json_value* sides = c.find("patches");
        ASSERT_TRUE(sides && sides->items.size() == ranges[i].sides.size());
        for (std::size_t k = 0; k < ranges[i].sides.size(); ++k) {
            EXPECT_EQ(text_of(sides->items[k], "name"), ranges[i].sides[k].name);
            EXPECT_EQ(text_of(sides->items[k], "leaves"), ranges[i].sides[k].leaves) << ranges[i].first;
            EXPECT_EQ(text_of(sides->items[k], "needs"), ranges[i].sides[k].needs) << ranges[i].first;
        }
    }
}

// A range over more than 16 bytes shows its first 16 and " ..."; what a
// patch needs is apart from what it leaves.
TEST(Json, ARangeShowsWhatEachLeavesAndNeeds) {
    write_manage_files();
    write_text("long-a.vkp", "0100: " + std::string(40, 'F') + " " + std::string(38, '1') + "\n");
    write_text("long-b.vkp", "0100: " + std::string(40, 'F') + " " + std::string(40, '2') + "\n");
    const program_result result = run_program(vkptool_path, {"check", "--json", "blank.bin", "long-a.vkp", "long-b.vkp"});
    EXPECT_EQ(result.status, 1);
    const std::vector<json_value> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 3u);
    const json_value* sides = lines[2].find("patches");
    ASSERT_TRUE(sides && sides->items.size() == 2);
    const std::string sixteen = "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 ...";
    EXPECT_EQ(text_of(sides->items[0], "leaves"), sixteen);
    EXPECT_EQ(text_of(sides->items[0], "needs"), "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- ...");
    EXPECT_EQ(text_of(*lines[2].find("conflict"), "last"), "00000113");
    EXPECT_EQ(lines[2].find("patches")->items[1].find("name")->text, "long-b.vkp");
}

TEST(Json, OnlyFiltersObjectsAndRanges) {
    write_manage_files();
    const program_result result = run_program(
        vkptool_path, {"check", "--json", "--only", "partly,unfit", "blank.bin", "a.vkp", "partly.vkp", "apart.vkp",
                       "overlap.vkp"});
    EXPECT_EQ(result.status, 1);
    const std::vector<json_value> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(text_of(lines[0], "name"), "partly.vkp");
    EXPECT_EQ(text_of(lines[1].find("patches")->items[1], "name"), "apart.vkp");
    EXPECT_EQ(result.err, text_lines(summary(4, 0, 3, 1, 0, 0, 0, 2, 1)));
}

#ifndef _WIN32
// A name as check --json writes it, and the header and the author: the
// exact bytes of the line, which must also read back as JSON.
const std::string applicable_fields =
    ",\"verdict\":\"applicable\",\"records\":1,\"applied\":0,\"applicable\":1,\"unchecked\":0,\"differ\":0,"
    "\"outside\":0";

struct json_text_case {
    const char* name;
    std::string file;
    std::string content;
    std::string name_json;    // the value of "name"
    std::string header_json;  // the value of "header"
    std::string author_json;  // the value of "author", empty when there is none
    std::string judged = applicable_fields;  // what comes between the name and the header
};

class JsonText : public testing::TestWithParam<json_text_case> {};

TEST_P(JsonText, ReadsBackWithoutAControlOrATurn) {
    const json_text_case& c = GetParam();
    write_manage_files();
    write_text(c.file, c.content);
    const program_result result = run_program(vkptool_path, {"check", "--json", "blank.bin", c.file});
    const std::string author = c.author_json.empty() ? "" : ",\"author\":" + c.author_json;
    EXPECT_EQ(result.out, "{\"name\":" + c.name_json + c.judged + ",\"header\":" + c.header_json + author +
                              ",\"firmware\":null}\n");
    EXPECT_EQ(json_lines(result.out).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonText,
    testing::Values(
        json_text_case{"NotUtf8IsItsBytesInHex", "odd\xFF\x1B.vkp", "0700: FF 11\n",
                       "{\"hex\":\"6F6464FF1B2E766B70\"}", "\"\"", ""},
        json_text_case{"BackslashesThatLookLikeAByteStayText", "odd\\xFF.vkp", "0700: FF 11\n",
                       "\"odd\\\\xFF.vkp\"", "\"\"", ""},
        json_text_case{"ControlsInAName", "a\x1B\x7F\xC2\x9B.vkp", "0700: FF 11\n",
                       "\"a\\u001B\\u007F\\u009B.vkp\"", "\"\"", ""},
        json_text_case{"TurnsAndSeparatorsInAName", "\xE2\x80\xAE" "a\xE2\x80\xA8" "b\xE2\x80\x8E" "c\xD8\x9C.vkp",
                       "0700: FF 11\n", "\"\\u202Ea\\u2028b\\u200Ec\\u061C.vkp\"", "\"\"", ""},
        json_text_case{"TurnsAndSeparatorsInTheHeader", "marks.vkp",
                       "; \xE2\x80\xAE" "a\xE2\x80\xA9" "b\xE2\x80\x8F" "c\xD8\x9C\n;(c) \xE2\x81\xA6Ivan\xE2\x80\xA8\n"
                       "0700: FF 11\n",
                       "\"marks.vkp\"", "\"; \\u202Ea\\u2029b\\u200Fc\\u061C\\u000A;(c) \\u2066Ivan\\u2028\"",
                       "\"\\u2066Ivan\\u2028\""},
        // After a BOM the header is UTF-8 whatever it holds (and the patch
        // has an error): a byte of no character is U+FFFD, and the text
        // "\xFF" stays text.
        json_text_case{"ByteOfNoCharacterInTheHeader", "bom.vkp", "\xEF\xBB\xBF; \xFF \\xFF\n0700: FF 11\n",
                       "\"bom.vkp\"", "\"; \xEF\xBF\xBD \\\\xFF\"", "", ",\"verdict\":\"errors\""},
        json_text_case{"NoCharacterOfWindows1251", "w.vkp", "; \xCF \x98\n0700: FF 11\n", "\"w.vkp\"",
                       "\"; \xD0\x9F \xEF\xBF\xBD\"", ""}),
    case_name());

// In a conflict's object too, a name that is not UTF-8 is its bytes in hex.
TEST(Json, ConflictNamesThatAreNotUtf8) {
    write_manage_files();
    write_text("\xFF.vkp", "0100: FFFF 2222\n");
    const program_result result = run_program(vkptool_path, {"check", "--json", "blank.bin", "a.vkp", "\xFF.vkp"});
    EXPECT_EQ(result.status, 1);
    const std::vector<json_value> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(result.out.find("\"patches\":[{\"name\":\"a.vkp\",\"leaves\":\"11 11\",\"needs\":\"-- --\"},"
                              "{\"name\":{\"hex\":\"FF2E766B70\"},\"leaves\":\"22 22\",\"needs\":\"-- --\"}]}\n"),
              std::string::npos)
        << result.out;
}

// A patch on standard input, read once, has its header too: it is taken from
// the bytes that the reading brought in.
TEST(Json, StandardInputHasAHeader) {
    write_manage_files();
    write_text("piped.vkp", "; Piped in\n;(c) Olga\n0700: FF 11\n");
    run_options options;
    options.stdin_fd = open("piped.vkp", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(options.stdin_fd, 0);
    const program_result result = run_program(vkptool_path, {"check", "--json", "blank.bin", "-"}, options);
    close(options.stdin_fd);
    EXPECT_EQ(result.status, 0);
    const std::vector<json_value> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(text_of(lines[0], "name"), "<stdin>");
    EXPECT_EQ(text_of(lines[0], "header"), "; Piped in\n;(c) Olga");
    EXPECT_EQ(text_of(lines[0], "author"), "Olga");
}
#endif

}  // namespace
