// Starting the programs under test with their output sent to files.
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program under test to its end and gives back its status and what it wrote. Output goes to
// numbered scratch files in the current directory, which are read and deleted once the program has
// ended, so a long output cannot stall on a full pipe. On Windows run_program does all of this
// itself; elsewhere start_program spawns, wait_for collects, and run_program joins the two. The
// scratch counter and the emulator command are plain globals shared by the calls, so these belong
// on one thread.
extern char** environ;
#endif

// Puts line_end for each newline, so that expected text can be held against output that read_whole
// takes in binary, line ends untouched.
std::string text_lines(const std::string& text) {
    std::string lines;
    for (char c : text) {
        if (c == '\n')
            lines += line_end;
        else
            lines += c;
    }
    return lines;
}

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int counter = 0;
std::vector<std::string> emulator_command;

// The number goes up with each call, not each run, so one run may use run-1.out and run-2.err.
std::string scratch_name(const char* suffix) {
    return "run-" + std::to_string(++counter) + suffix;
}

}  // namespace

void run_programs_through(const std::vector<std::string>& emulator) { emulator_command = emulator; }

void enter_scratch_folder(scratch_folder& folder, const std::string& name) {
    folder.name = name;
    std::filesystem::remove_all(name);
    std::filesystem::create_directory(name);
    std::filesystem::current_path(name);
}

void leave_scratch_folder(scratch_folder& folder) {
    std::filesystem::current_path("..");
    std::filesystem::remove_all(folder.name);
}

#ifdef _WIN32

namespace {

// One argument as the C runtime of the program will split it again: in quotes,
// with quotes escaped and the backslashes before them doubled.
std::string quoted(const std::string& argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special just before a quote. One backslash and a quote become 2 * 1 + 1
        // = 3 backslashes and the quote; before other characters the held ones go out unchanged.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes would stand before the closing quote and escape it, so they are
    // doubled.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::wstring wide(const std::string& utf8) {
    // With a length of -1 the size includes the ending zero, which is converted as well and then
    // popped off.
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), size);
    text.pop_back();
    return text;
}

// The environment block of this process with the given "NAME=value" entries in
// place of inherited ones of the same name: entries, each ended by a zero, and
// a zero after the last.
std::wstring environment_block(const std::vector<std::string>& given) {
    std::wstring block;
    auto is_given = [&](const std::wstring& entry) {
        for (const std::string& own : given) {
            // The equals sign is kept in the name, so that an entry for PATH does not also match
            // PATHEXT.
            const std::wstring name = wide(own.substr(0, own.find('=') + 1));
            if (entry.compare(0, name.size(), name) == 0) return true;
        }
        return false;
    };
    wchar_t* inherited = GetEnvironmentStringsW();
    // Entries lie end to end and an empty one ends the block; the + 1 copies, and steps over, each
    // entry's zero.
    for (const wchar_t* entry = inherited; *entry; entry += std::wcslen(entry) + 1)
        if (!is_given(entry)) block.append(entry, std::wcslen(entry) + 1);
    FreeEnvironmentStringsW(inherited);
    for (const std::string& own : given) block += wide(own) + L'\0';
    block += L'\0';
    return block;
}

HANDLE inheritable_file(const std::string& path, bool for_writing) {
    // TRUE makes the handle inheritable; without it the child could not use the file as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const run_options& options) {
    if (options.stdout_to_closed_pipe || !options.stdout_path.empty() || options.stdin_fd >= 0 ||
        !emulator_command.empty())
        throw std::runtime_error("not available on this platform");
    std::string out_path = scratch_name(".out");
    std::string err_path = scratch_name(".err");
    std::string command_line = quoted(program);
    for (const std::string& argument : arguments) {
        command_line += ' ';
        command_line += quoted(argument);
    }

    // CreateProcessW may write to its command line, so it gets a buffer that can be changed.
    std::wstring wide_command_line = wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file("NUL", false);
    startup.hStdOutput = inheritable_file(out_path, true);
    startup.hStdError = inheritable_file(err_path, true);
    PROCESS_INFORMATION process{};
    std::wstring environment = environment_block(options.environment);
    BOOL started = CreateProcessW(nullptr, wide_command_line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
    // The child holds its own copies by now. These are closed before the check below, so a failed
    // start leaves none open.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + program);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    program_result result;
    result.status = static_cast<int>(exit_code);
    result.out = read_whole(out_path);
    result.err = read_whole(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

#else

// Returns as soon as the program is spawned. The result must go to wait_for, which reaps the
// process and removes the scratch files.
started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const run_options& options) {
    started_program started;
    // A closed pipe goes before a given descriptor, and that before a file. Just a scratch file is
    // read back and deleted; one named by stdout_path is left for the caller.
    const bool out_to_file = !options.stdout_to_closed_pipe && options.stdout_fd < 0;
    if (out_to_file) started.out_path = options.stdout_path.empty() ? scratch_name(".out") : options.stdout_path;
    started.out_read_back = out_to_file && options.stdout_path.empty();
    if (options.stderr_fd < 0) started.err_path = scratch_name(".err");

    // These are pointers into the callers' strings, which must stay unchanged until the spawn; the
    // null at the end marks where the list stops.
    std::vector<char*> argv;
    for (const std::string& word : emulator_command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The given entries replace inherited ones of the same name.
    std::vector<char*> envp;
    auto given = [&](const char* entry) {
        for (const std::string& own : options.environment) {
            // Each given entry needs its equals sign: without one, npos + 1 wraps to 0, and an
            // empty name matches every inherited entry.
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
    if (options.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.stdout_to_closed_pipe) {
        // The reading end is closed before the program starts, so its very first
        // write finds the pipe broken, however quick it is.
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
        close(pipe_ends[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        // Descriptor 1 now holds the writing end, so the child does not need it under its old
        // number as well.
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    } else if (options.stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (options.stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // The programs get the default action for a broken pipe, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    // An ignored signal stays ignored across exec, so a test process that ignores SIGPIPE would
    // otherwise pass that on.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // A file size limit is inherited: set here just for the spawn.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    if (options.file_size_limit > 0) {
        rlimit limited = before;
        // Just the soft limit is lowered; the hard one stays, so that the old value can be put
        // back without privileges.
        limited.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    pid_t pid = 0;
    // The first word, the emulator's if there is one, is taken as a path and not searched for in
    // PATH. Failure comes back as the result, so it can be checked after the cleanup.
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (options.file_size_limit > 0) setrlimit(RLIMIT_FSIZE, &before);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (options.stdout_to_closed_pipe) close(pipe_ends[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    started.pid = pid;
    return started;
}

program_result wait_for(const started_program& started) {
    int wait_status = 0;
    // Tries again when a signal interrupts the wait. Call this once for each started program:
    // after the process is reaped, waitpid would fail each time and the loop would not end.
    while (waitpid(started.pid, &wait_status, 0) < 0) {
    }
    program_result result;
    // Death by a signal is given as 128 plus its number, as shells do: SIGPIPE, 13, gives 141.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                           : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
    if (started.out_read_back) {
        result.out = read_whole(started.out_path);
        std::remove(started.out_path.c_str());
    }
    // The path is empty when the caller gave its own descriptor for the error output, and err then
    // stays empty.
    if (!started.err_path.empty()) {
        result.err = read_whole(started.err_path);
        std::remove(started.err_path.c_str());
    }
    return result;
}

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const run_options& options) {
    return wait_for(start_program(program, arguments, options));
}

#endif
