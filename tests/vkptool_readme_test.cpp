// The console sessions of the README and of the manual pages' EXAMPLES run as
// written: each block, in a copy of examples/, one command after another as a
// shell would run them, with what each writes compared to the text. The README
// and the pages are the one place that holds the expected text: when the
// programs' words change, the failure shows each block as it runs now, to be
// put there. What the sessions write into examples/ is named by its
// .gitignore, so that a reader's clone stays clean after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

#ifndef _WIN32
// One command of a block ("$ vkptool show sound.vkp") and what the text
// shows under it.
struct console_step {
    std::string command;
    std::string expected;
};

struct console_block {
    std::size_t line;  // of its opening fence or mark, for the failure
    std::vector<console_step> steps;
};

// Adds a line of a block: "$ " opens a command, any other line is what the
// command before it writes.
void add_line(console_block& block, const std::string& line) {
    if (line.rfind("$ ", 0) == 0)
        block.steps.push_back({line.substr(2), ""});
    else if (!block.steps.empty())
        block.steps.back().expected += line + "\n";
}

// Every ```console block of a Markdown text.
std::vector<console_block> markdown_blocks(const std::string& text) {
    std::vector<console_block> blocks;
    std::istringstream lines(text);
    bool in_block = false;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!in_block && line == "```console") {
            in_block = true;
            blocks.push_back({number, {}});
        } else if (in_block && line == "```") {
            in_block = false;
        } else if (in_block) {
            add_line(blocks.back(), line);
        }
    }
    return blocks;
}

// A line of a session in a manual page as the reader sees it: roff's escapes
// for a minus sign, a backslash and nothing (which keeps a leading dot from
// being a request). Any other escape would show otherwise than it reads here,
// so it fails the test.
std::string roff_text(const std::string& line, std::size_t number) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (next == '-')
            out += '-';
        else if (next == 'e')
            out += '\\';
        else if (next != '&')
            ADD_FAILURE() << "line " << number << " of a session holds an escape that this test does not read: "
                          << line;
        ++i;
    }
    return out;
}

// The sessions of a manual page: each starts at a line `.\" console`, and its
// text runs from the `.nf` after it to the `.fi`.
std::vector<console_block> roff_blocks(const std::string& text) {
    std::vector<console_block> blocks;
    std::istringstream lines(text);
    enum { outside, marked, inside } state = outside;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (state == outside && line == ".\\\" console") {
            state = marked;
            blocks.push_back({number, {}});
        } else if (state == marked && line == ".nf") {
            state = inside;
        } else if (state == inside && line == ".fi") {
            state = outside;
        } else if (state == inside) {
            add_line(blocks.back(), roff_text(line, number));
        }
    }
    EXPECT_EQ(state, outside) << "a session of a manual page is not closed with .fi";
    return blocks;
}

std::vector<std::string> words(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The names in `folder` in the shell's order (the C locale's: byte by byte).
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool matches(const std::string& pattern, const std::string& name) {
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern == name;
    const std::string head = pattern.substr(0, star);
    const std::string tail = pattern.substr(star + 1);
    return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// A word with one `*` in its last part becomes the names it matches, as the
// shell expands it.
std::vector<std::string> expanded(const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    for (const std::string& argument : arguments) {
        const std::size_t slash = argument.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : argument.substr(0, slash + 1);
        const std::string pattern = argument.substr(folder.size());
        if (pattern.find('*') == std::string::npos) {
            out.push_back(argument);
            continue;
        }
        for (const std::string& name : names_in(folder))
            if (name[0] != '.' && matches(pattern, name)) out.push_back(folder + name);
    }
    return out;
}

// Where a session runs: the programs by their full names, the folder it
// started in (the top of a clone, which the README's PATH line needs), the
// file that takes what a command writes, and the status of the last command.
struct console_shell {
    std::string vkptool;
    std::string patchcmp1;
    std::string patchcmp2;
    std::filesystem::path top;
    std::string console;
    int status = 0;
};

// Runs one command of the few that the sessions use; what it writes, both
// streams in the order written, as a terminal shows them (standard output to
// a file when the command ends in `> FILE`).
std::string run_step(const std::string& command, console_shell& shell) {
    std::vector<std::string> w = expanded(words(command));
    if (w.size() == 2 && w[0] == "cd") {
        std::filesystem::current_path(w[1]);
        shell.status = 0;
        return "";
    }
    // The README's line that puts a clone's programs first on the PATH,
    // which holds only from the clone's top; here they are run by their
    // full names.
    if (w.size() == 2 && w[0] == "export" && w[1] == "PATH=\"$PWD/build/bin:$PATH\"") {
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), shell.top))
            << "the PATH line runs outside the clone's top, where build/bin is not";
        shell.status = 0;
        return "";
    }
    if (w.size() == 2 && w[0] == "cat") {
        shell.status = std::filesystem::is_regular_file(w[1]) ? 0 : 1;
        return shell.status == 0 ? read_whole(w[1]) : "cat: " + w[1] + ": No such file or directory\n";
    }
    if (w.size() == 2 && w[0] == "ls") {
        std::string out;
        for (const std::string& name : names_in(w[1])) out += name + "\n";
        shell.status = 0;
        return out;
    }
    if (w.size() == 3 && w[0] == "cmp") {
        const bool same = read_whole(w[1]) == read_whole(w[2]);
        shell.status = same ? 0 : 1;
        return same ? "" : w[1] + " " + w[2] + " differ\n";
    }
    if (w.size() == 2 && w[0] == "echo" && w[1] == "$?") return std::to_string(shell.status) + "\n";
    const std::string program = w.empty()            ? ""
                                : w[0] == "vkptool"   ? shell.vkptool
                                : w[0] == "patchcmp1" ? shell.patchcmp1
                                : w[0] == "patchcmp2" ? shell.patchcmp2
                                                      : "";
    if (program.empty()) {
        ADD_FAILURE() << "a command that this test does not run: " << command;
        return "";
    }
    std::string listing;
    if (w.size() >= 3 && w[w.size() - 2] == ">") {
        listing = w.back();
        w.resize(w.size() - 2);
    }
    const int fd = open(shell.console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = listing.empty() ? fd : open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    run_options options;
    // The time a backup names.
    options.environment = {"SOURCE_DATE_EPOCH=1798160523"};
    options.stdout_fd = out;
    options.stderr_fd = fd;
    shell.status = run_program(program, std::vector<std::string>(w.begin() + 1, w.end()), options).status;
    if (out != fd) close(out);
    close(fd);
    return read_whole(shell.console);
}

// The files under `folder`, by their paths below it.
std::set<std::string> files_under(const std::filesystem::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.insert(entry.path().lexically_relative(folder).generic_string());
    return files;
}

// The patterns of examples/.gitignore, each of a file in that folder
// (`/patched.bin`).
std::vector<std::string> ignored_patterns(const std::filesystem::path& examples) {
    std::vector<std::string> patterns;
    std::istringstream lines(read_whole((examples / ".gitignore").string()));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '/') patterns.push_back(line.substr(1));
    return patterns;
}

// Runs the blocks one after another in one shell, from `start` in a fresh
// copy of examples/ (a `cd` holds for the blocks after it), and compares each
// with its text; then every file that they left in the copy is one that git
// is told to ignore.
void run_sessions(const std::vector<console_block>& blocks, const std::string& document,
                  const std::filesystem::path& start_below_top) {
    const std::filesystem::path source = PATCHCMP_SOURCE_DIR;
    const std::filesystem::path start = std::filesystem::current_path();
    const std::filesystem::path session = start / "readme-session";
    std::filesystem::remove_all(session);
    std::filesystem::create_directory(session);
    std::filesystem::copy(source / "examples", session / "examples", std::filesystem::copy_options::recursive);
    console_shell shell{std::filesystem::absolute(vkptool_path).string(),
                        std::filesystem::absolute(patchcmp1_path).string(),
                        std::filesystem::absolute(patchcmp2_path).string(),
                        session,
                        (start / "readme-console.txt").string(),
                        0};
    std::filesystem::current_path(session / start_below_top);
    {
        // Back where the other tests work, however the blocks end.
        struct back_at_start {
            std::filesystem::path folder;
            ~back_at_start() { std::filesystem::current_path(folder); }
        } back{start};
        for (const console_block& block : blocks) {
            std::string expected;
            std::string ran;
            for (const console_step& step : block.steps) {
                expected += "$ " + step.command + "\n" + step.expected;
                ran += "$ " + step.command + "\n" + run_step(step.command, shell);
            }
            EXPECT_EQ(ran, expected) << "the block of " << document << " line " << block.line << " runs as\n"
                                     << ran;
        }
    }
    const std::set<std::string> before = files_under(source / "examples");
    const std::vector<std::string> patterns = ignored_patterns(source / "examples");
    for (const std::string& file : files_under(session / "examples")) {
        // The lock file is the runs' own, and its tests say where it may stay.
        if (before.count(file) != 0 || file == ".vkptool.lock" || file.ends_with("/.vkptool.lock")) continue;
        EXPECT_TRUE(std::any_of(patterns.begin(), patterns.end(),
                                [&](const std::string& pattern) { return matches(pattern, file); }))
            << "the sessions of " << document << " write examples/" << file
            << ", which examples/.gitignore does not name";
    }
    std::filesystem::remove_all(session);
    std::remove(shell.console.c_str());
}
#endif

// Show that every console session of the README runs as written, in one shell
// from the top of a clone, as a new reader would follow them.
TEST(Readme, SessionsRunAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the README's sessions are a POSIX shell's";
#else
    const std::filesystem::path source = PATCHCMP_SOURCE_DIR;
    const std::vector<console_block> blocks = markdown_blocks(read_whole((source / "README.md").string()));
    ASSERT_GE(blocks.size(), 5u) << "the README's console blocks were not found";
    run_sessions(blocks, "README.md", ".");
#endif
}

// Show that the sessions of each manual page's EXAMPLES run as written, from
// the examples/ folder, as the pages say.
TEST(Readme, ManualPageSessionsRunAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the pages' sessions are a POSIX shell's";
#else
    const std::filesystem::path source = PATCHCMP_SOURCE_DIR;
    for (const char* page : {"patchcmp1.1", "patchcmp2.1", "vkptool.1"}) {
        const std::string document = std::string("man/") + page;
        const std::vector<console_block> blocks = roff_blocks(read_whole((source / document).string()));
        EXPECT_FALSE(blocks.empty()) << document << " has no session in its EXAMPLES";
        run_sessions(blocks, document, "examples");
    }
#endif
}

}  // namespace
