// Starting the programs under test with their output sent to files.
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

const std::string line_end = "\n";

std::string text_lines(const std::string& text) { return text; }

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int counter = 0;

}  // namespace

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const run_options& options) {
    std::string tag = std::to_string(getpid()) + "." + std::to_string(++counter);
    std::string out_path = options.stdout_path.empty() ? "run-" + tag + ".out" : options.stdout_path;
    std::string err_path = "run-" + tag + ".err";

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The given entries replace inherited ones of the same name.
    std::vector<char*> envp;
    auto given = [&](const char* entry) {
        for (const std::string& own : options.environment) {
            std::size_t name_end = own.find('=') + 1;
            if (own.compare(0, name_end, entry, name_end) == 0) return true;
        }
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!given(*entry)) envp.push_back(*entry);
    for (const std::string& entry : options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.stdout_to_closed_pipe) {
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // The programs get the default action for a broken pipe, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (options.stdout_to_closed_pipe) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    program_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    if (!options.stdout_to_closed_pipe && options.stdout_path.empty()) {
        result.out = read_whole(out_path);
        std::remove(out_path.c_str());
    }
    result.err = read_whole(err_path);
    std::remove(err_path.c_str());
    return result;
}
