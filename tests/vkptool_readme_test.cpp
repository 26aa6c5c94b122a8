// The README's vkptool sessions run as written: each `console` block of its
// vkptool section, in a copy of examples/, one command after another as a
// shell would run them, with what each writes compared to the README's text.
// The README is the one place that holds the expected text: when vkptool's
// words change, the failure shows each block as it runs now, to be put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
// One command of a block ("$ vkptool show sound.vkp") and what the README
// shows under it.
struct console_step {
    std::string command;
    std::string expected;
};

struct console_block {
    std::size_t line;  // of its opening fence, for the failure
    std::vector<console_step> steps;
};

// The console blocks between "## vkptool" and the next section of that level.
std::vector<console_block> vkptool_blocks(const std::string& readme) {
    std::vector<console_block> blocks;
    std::istringstream lines(readme);
    bool in_section = false;
    bool in_block = false;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!in_block && line.rfind("## ", 0) == 0) in_section = line == "## vkptool";
        if (!in_section) continue;
        if (!in_block && line == "```console") {
            in_block = true;
            blocks.push_back({number, {}});
        } else if (in_block && line == "```") {
            in_block = false;
        } else if (in_block && line.rfind("$ ", 0) == 0) {
            blocks.back().steps.push_back({line.substr(2), ""});
        } else if (in_block && !blocks.back().steps.empty()) {
            blocks.back().steps.back().expected += line + "\n";
        }
    }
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

// Runs one command of the few that the sessions use; what it writes, both
// streams in the order written, as a terminal shows them.
std::string run_step(const std::string& command, const std::string& vkptool, const std::string& console,
                     int& status) {
    const std::vector<std::string> w = expanded(words(command));
    if (w.size() == 2 && w[0] == "cd") {
        std::filesystem::current_path(w[1]);
        status = 0;
        return "";
    }
    if (w.size() == 2 && w[0] == "cat") {
        status = std::filesystem::is_regular_file(w[1]) ? 0 : 1;
        return status == 0 ? read_whole(w[1]) : "cat: " + w[1] + ": No such file or directory\n";
    }
    if (w.size() == 2 && w[0] == "ls") {
        std::string out;
        for (const std::string& name : names_in(w[1])) out += name + "\n";
        status = 0;
        return out;
    }
    if (w.size() == 2 && w[0] == "echo" && w[1] == "$?") return std::to_string(status) + "\n";
    if (!w.empty() && w[0] == "vkptool") {
        const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        run_options options;
        // The time a backup names.
        options.environment = {"SOURCE_DATE_EPOCH=1798160523"};
        options.stdout_fd = fd;
        options.stderr_fd = fd;
        status = run_program(vkptool, std::vector<std::string>(w.begin() + 1, w.end()), options).status;
        close(fd);
        return read_whole(console);
    }
    ADD_FAILURE() << "a command that this test does not run: " << command;
    return "";
}
#endif

TEST(Readme, VkptoolSessionsRunAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the README's sessions are a POSIX shell's";
#else
    const std::filesystem::path source = PATCHCMP_SOURCE_DIR;
    const std::vector<console_block> blocks = vkptool_blocks(read_whole((source / "README.md").string()));
    ASSERT_FALSE(blocks.empty()) << "no console blocks in the README's vkptool section";
    const std::filesystem::path start = std::filesystem::current_path();
    const std::filesystem::path session = start / "readme-session";
    std::filesystem::remove_all(session);
    std::filesystem::create_directory(session);
    std::filesystem::copy(source / "examples", session / "examples", std::filesystem::copy_options::recursive);
    const std::string vkptool = std::filesystem::absolute(vkptool_path).string();
    const std::string console = (start / "readme-console.txt").string();
    // One shell for every block: a `cd` holds for the blocks after it.
    std::filesystem::current_path(session);
    // Back where the other tests work, however this one ends.
    struct back_at_start {
        std::filesystem::path folder;
        ~back_at_start() { std::filesystem::current_path(folder); }
    } back{start};
    int status = 0;
    for (const console_block& block : blocks) {
        std::string expected;
        std::string ran;
        for (const console_step& step : block.steps) {
            expected += "$ " + step.command + "\n" + step.expected;
            ran += "$ " + step.command + "\n" + run_step(step.command, vkptool, console, status);
        }
        EXPECT_EQ(ran, expected) << "the block of README.md line " << block.line << " runs as\n" << ran;
    }
    std::filesystem::current_path(start);
    std::filesystem::remove_all(session);
    std::remove(console.c_str());
#endif
}

}  // namespace
