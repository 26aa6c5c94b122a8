// The benchmark: generates reproducible file pairs, then times both editions
// against `cat a b` (only reading both files), against the cost of moving the
// bytes once (`cat a b listing`, with the edition's own listing saved to a file
// beforehand) and against `cmp -l a b` (what a user would otherwise run), and
// prints one table of medians with each edition's peak memory.
//
//   patchcmp-bench [--data DIR] [--runs N] [--scale S] [--pin CPU] [--only TEXT]
//
// Pairs are written to DIR (default bench-data in the current folder) and kept
// there for the next run. --scale divides every pair's size, for a quick look.
// --pin runs every command on the one processor CPU, which steadies the times on
// a shared machine. --only measures just the pairs whose label holds TEXT
// ("every byte", "5%").
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// xorshift64*: the same bytes on every machine for the same seed.
struct random_bytes {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    std::size_t below_size(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

// A byte as the two upper-case hex digits a generated patch writes, appended
// to `text`; and `count` bytes so.
void append_hex_byte(std::string& text, unsigned char byte) {
    text += "0123456789ABCDEF"[byte >> 4];
    text += "0123456789ABCDEF"[byte & 15];
}

void append_hex(std::string& text, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) append_hex_byte(text, bytes[i]);
}

enum class pair_kind { identical, sparse, every_byte, five_percent };

struct pair_spec {
    const char* name;
    pair_kind kind;
    std::uint64_t size;
};

// "1 GiB", "16 MiB", "64 KiB": the size as it stands after --scale.
std::string size_label(std::uint64_t size) {
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    while (unit < 3 && size >= 1024 && size % 1024 == 0) {
        size /= 1024;
        ++unit;
    }
    return std::to_string(size) + " " + units[unit];
}

const std::uint64_t mib = 1024 * 1024;
const std::uint64_t seed = 0x5eed2026;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "patchcmp-bench: %s\n", what.c_str());
    std::exit(2);
}

void write_all(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written <= 0) die("cannot write a pair");
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Writes both files of a pair, a stretch at a time. The changes are placed by
// the same generator, so a pair is the same whenever it is made.
void make_pair(const pair_spec& spec, const std::string& original, const std::string& patched) {
    const std::size_t stretch = 4 * mib;
    std::vector<unsigned char> a(stretch);
    std::vector<unsigned char> b(stretch);
    random_bytes content{seed};
    random_bytes changes{seed ^ 0xC4A9E5};
    // The sparse pair: 10,000 stretches of 1 to 8 bytes at sorted random offsets.
    std::vector<std::uint64_t> sparse_at;
    if (spec.kind == pair_kind::sparse) {
        for (int i = 0; i < 10000; ++i) sparse_at.push_back(changes.below(spec.size - 8));
        std::sort(sparse_at.begin(), sparse_at.end());
    }
    std::size_t next_sparse = 0;
    int fa = open(original.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fb = open(patched.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fa < 0 || fb < 0) die("cannot create " + original);
    for (std::uint64_t at = 0; at < spec.size; at += stretch) {
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(stretch, spec.size - at));
        for (std::size_t i = 0; i < length; i += 8) {
            std::uint64_t word = content.next();
            std::memcpy(a.data() + i, &word, std::min<std::size_t>(8, length - i));
        }
        std::memcpy(b.data(), a.data(), length);
        // A change never leaves the byte as it was: it adds 1 to 255.
        auto change = [&](std::size_t i) {
            b[i] = static_cast<unsigned char>(a[i] + 1 + changes.below(255));
        };
        if (spec.kind == pair_kind::every_byte) {
            for (std::size_t i = 0; i < length; ++i) change(i);
        } else if (spec.kind == pair_kind::five_percent) {
            for (std::size_t i = 0; i < length; ++i)
                if (changes.below(20) == 0) change(i);
        } else if (spec.kind == pair_kind::sparse) {
            for (; next_sparse < sparse_at.size() && sparse_at[next_sparse] < at + length; ++next_sparse) {
                std::uint64_t start = sparse_at[next_sparse];
                std::uint64_t count = 1 + changes.below(8);
                for (std::uint64_t i = start; i < start + count && i < at + length; ++i)
                    change(static_cast<std::size_t>(i - at));
            }
        }
        write_all(fa, a.data(), length);
        write_all(fb, b.data(), length);
    }
    close(fa);
    close(fb);
}

// A vkp patch of about `size` bytes in the mix of the community's archive:
// patches one after another, each a header of comments and a pragma or two,
// then mostly short records, some long hex records and some string records,
// between offset lines. Gives how many bytes its records write.
std::uint64_t make_patch(std::uint64_t size, const std::string& path) {
    random_bytes random{seed ^ 0x7C9};
    std::string text;
    std::uint64_t written = 0;
    std::uint64_t record_bytes = 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot create " + path);
    char line[64];
    auto hex = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned>(random.below(256));
            text += "0123456789ABCDEF"[byte >> 4];
            text += "0123456789ABCDEF"[byte & 15];
        }
    };
    std::uint32_t address = 0xA0000000;
    while (written + text.size() < size) {
        text += ";  \xC7\xE0\xEF\xF0\xE5\xF2 \xE2\xFB\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF sound\n"
                "; Author: a patcher, 2008\n; Firmware: E71v45\n;\n#pragma enable old_equal_ff\n";
        if (random.below(4) == 0) text += "+A0000000\n";
        const std::size_t records = 20 + random.below_size(60);
        for (std::size_t r = 0; r < records; ++r) {
            const std::uint64_t kind = random.below(100);
            std::snprintf(line, sizeof line, "%X: ", address & 0x0FFFFFFF);
            text += line;
            std::size_t count = 0;
            if (kind < 80) {
                count = 1 + random.below_size(8);
                hex(count);
                text += ' ';
                hex(count);
            } else if (kind < 92) {
                count = 64 + random.below_size(448);
                hex(count);
                text += ' ';
                hex(count);
            } else {
                count = 8 + random.below_size(56);
                text += std::string(2 * count, 'F');
                text += " \"";
                for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + random.below(26));
                text += '"';
            }
            text += random.below(8) == 0 ? " ; a note\n" : "\n";
            record_bytes += count;
            address += static_cast<std::uint32_t>(count + random.below(256));
        }
        text += "+0\n#pragma disable old_equal_ff\n\n";
        if (text.size() > mib) {
            write_all(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            written += text.size();
            text.clear();
        }
    }
    write_all(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    close(fd);
    return record_bytes;
}

bool has_size(const std::string& path, std::uint64_t size) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size;
}

// Reads a file once so that every timed run finds it in the page cache.
void warm(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) die("cannot read " + path);
    static unsigned char buffer[1 << 20];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

// Starts the command with the file actions given and gives its process.
pid_t start_command(const std::vector<std::string>& command, const posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        die("cannot start " + command[0]);
    return pid;
}

// Waits for the command; cmp says 1 when the files differ, and anything above
// that is a failure.
void wait_for_command(pid_t pid, const std::vector<std::string>& command) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) die("cannot wait");
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) die("failed: " + command[0]);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command with standard output on /dev/zero (GNU cmp notices /dev/null and
// stops at the first difference), or on the file `output`.
double run_once(const std::vector<std::string>& command, const char* output = "/dev/zero") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_command(command, actions);
    posix_spawn_file_actions_destroy(&actions);
    wait_for_command(pid, command);
    return seconds_since(start);
}

// Runs a command with standard output on a pipe that this process reads to the
// end, as a reader of the listing would.
double run_into_pipe(const std::vector<std::string>& command) {
    int ends[2];
    if (pipe(ends) != 0) die("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_command(command, actions);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    static char buffer[64 * 1024];
    while (read(ends[0], buffer, sizeof buffer) > 0) {
    }
    close(ends[0]);
    wait_for_command(pid, command);
    return seconds_since(start);
}

// Peak resident memory of one run in KiB, by GNU time (Debian's package time),
// which starts the command from a process of its own size: a process forked from
// this one would carry this one's peak. -1 when GNU time is not there.
long peak_kib(const std::vector<std::string>& command) {
    std::string report = "bench-peak.txt";
    std::vector<std::string> measured = {"/usr/bin/time", "-f", "%M", "-o", report};
    measured.insert(measured.end(), command.begin(), command.end());
    if (access("/usr/bin/time", X_OK) != 0) return -1;
    run_once(measured);
    FILE* in = std::fopen(report.c_str(), "r");
    long peak = -1;
    if (in) {
        // A command that ends with a status other than 0 has a line about it
        // first: the figure is the last line.
        char line[256];
        while (std::fgets(line, sizeof line, in))
            if (std::sscanf(line, "%ld", &peak) != 1) peak = -1;
        std::fclose(in);
    }
    std::remove(report.c_str());
    return peak;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The vkp reader: `vkptool show` on a patch of the archive's mix, against
// `cat` of the patch and against the community's parser reading it (when node
// and the parser, `make vkp-reference`, are there), with the peak memory
// beside the bytes that the records write.
void bench_reader(const std::string& data, std::uint64_t size, const std::string& only, int runs,
                  const std::string& vkptool, const std::string& reference_dir) {
    const std::string label = "vkp patch " + size_label(size);
    if (label.find(only) == std::string::npos) return;
    const std::string patch = data + "/patch-" + std::to_string(size) + ".vkp";
    const std::string bytes_file = patch + ".record-bytes";
    std::uint64_t record_bytes = 0;
    if (FILE* in = std::fopen(bytes_file.c_str(), "r")) {
        if (std::fscanf(in, "%llu", reinterpret_cast<unsigned long long*>(&record_bytes)) != 1) record_bytes = 0;
        std::fclose(in);
    }
    if (record_bytes == 0 || access(patch.c_str(), R_OK) != 0) {
        record_bytes = make_patch(size, patch);
        FILE* out = std::fopen(bytes_file.c_str(), "w");
        if (!out) die("cannot write " + bytes_file);
        std::fprintf(out, "%llu\n", static_cast<unsigned long long>(record_bytes));
        std::fclose(out);
    }
    warm(patch);
    struct stat status {};
    stat(patch.c_str(), &status);
    const double megabytes = static_cast<double>(status.st_size) / 1e6;
    const bool reference = access("/usr/bin/node", X_OK) == 0 &&
                           access((reference_dir + "/node_modules/@sie-js/vkp/package.json").c_str(), R_OK) == 0;
    const std::vector<std::string> show = {vkptool, "show", patch};
    const std::vector<std::string> cat = {"cat", patch};
    const std::vector<std::string> parser = {"node", PATCHCMP_BENCH_DIR "/vkp_reference.mjs", reference_dir, patch};
    std::vector<double> show_times;
    std::vector<double> cat_times;
    std::vector<double> parser_times;
    for (int run = 0; run < runs; ++run) {
        cat_times.push_back(run_once(cat));
        show_times.push_back(run_once(show));
        // The parser takes seconds a run: three runs give its median.
        if (reference && run < 3) parser_times.push_back(run_once(parser));
    }
    const double show_time = median(show_times);
    const double cat_time = median(cat_times);
    std::printf("\n| patch | command | median s | MB/s | x cat | parser / this | peak RSS KiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    auto row = [&](const char* command, double t, const std::string& peak) {
        char ratio[32] = "";
        if (!parser_times.empty()) std::snprintf(ratio, sizeof ratio, "%.1f", median(parser_times) / t);
        std::printf("| %s | %s | %.3f | %.0f | %.2f | %s | %s |\n", label.c_str(), command, t, megabytes / t,
                    t / cat_time, ratio, peak.c_str());
    };
    row("cat patch", cat_time, "");
    const long peak = peak_kib(show);
    row("vkptool show", show_time, peak < 0 ? "" : std::to_string(peak));
    if (!parser_times.empty()) row("community parser", median(parser_times), "");
    std::printf("\nThe records write %llu bytes: the memory goal is %llu KiB (twice that and 4 MiB).\n",
                static_cast<unsigned long long>(record_bytes),
                static_cast<unsigned long long>((2 * record_bytes + 4 * mib) / 1024));
    if (!reference) std::printf("(The community parser was not found: node and make vkp-reference give its row.)\n");
    std::fflush(stdout);
}

// A patch of `records` records against the image open as `fd`, each with the
// image's bytes as its old data, so that it fits: 1 to 8 bytes mostly, and a
// long one now and then, at random places.
std::string patch_for_image(int fd, std::uint64_t size, std::size_t records, random_bytes& random) {
    std::string text = "; a patch for the benchmark\n";
    char line[64];
    unsigned char old_bytes[512];
    for (std::size_t r = 0; r < records; ++r) {
        const std::size_t count = random.below(10) == 0 ? 64 + random.below_size(448) : 1 + random.below_size(8);
        const std::uint64_t offset = random.below(size - count);
        if (pread(fd, old_bytes, count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count))
            die("cannot read the image");
        std::snprintf(line, sizeof line, "%llX: ", static_cast<unsigned long long>(offset));
        text += line;
        for (std::size_t i = 0; i < count; ++i) {
            text += "0123456789ABCDEF"[old_bytes[i] >> 4];
            text += "0123456789ABCDEF"[old_bytes[i] & 15];
        }
        text += ' ';
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned>(random.below(256));
            text += "0123456789ABCDEF"[byte >> 4];
            text += "0123456789ABCDEF"[byte & 15];
        }
        text += '\n';
    }
    return text;
}

void write_text_file(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot create " + path);
    write_all(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    close(fd);
}

// A variant of a patch: the same records with other new data, as the
// archive holds several variants of one patch that write the same bytes.
std::string variant_of(const std::string& text, random_bytes& random) {
    std::string variant = text;
    for (std::size_t at = variant.find('\n'); at != std::string::npos && at + 1 < variant.size();
         at = variant.find('\n', at + 1)) {
        const std::size_t space = variant.find(' ', variant.find(": ", at) + 2);
        const std::size_t end = variant.find('\n', space);
        // Most records stay as they are; one in ten takes other bytes.
        if (random.below(10) != 0) continue;
        for (std::size_t i = space + 1; i < end; ++i) variant[i] = "0123456789ABCDEF"[random.below(16)];
    }
    return variant;
}

// The records of a patch_for_image text and the bytes of their old and new
// data.
void count_records(const std::string& text, std::uint64_t& records, std::uint64_t& bytes) {
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1)) {
        const std::size_t colon = text.find(": ", at);
        const std::size_t end = text.find('\n', colon);
        ++records;
        bytes += (end - colon - 3) / 2;  // two hex digits a byte, a space between old and new
    }
}

// The image of a vkptool row at `image`, made once: the original of an
// identical pair of that size, whose twin is not kept.
void make_image(const std::string& image, std::uint64_t size, const char* label) {
    if (has_size(image, size)) return;
    make_pair({label, pair_kind::identical, size}, image, image + ".unused");
    std::remove((image + ".unused").c_str());
}

// vkptool apply of one patch of 100 records to the identical pair's 1 GiB
// original, alone and with --backup, paired with cp of that image; and check
// of 10,000 patches of the archive's mix of sizes against a 64 MiB image, a
// third of them variants of an earlier one (the conflict search included),
// against cat of the patches and the community's parser reading them alone,
// with check's peak memory against its goal.
void bench_image_commands(const std::string& data, std::uint64_t scale, const std::string& only, int runs,
                          const std::string& vkptool, const std::string& reference_dir, bool reference) {
    random_bytes random{seed ^ 0xA991};
    std::printf("\n| image | command | median s | MB/s | x baseline | parser / this |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    const std::uint64_t big = 1024 * mib / scale;
    const std::string apply_label = "apply to " + size_label(big);
    if (apply_label.find(only) != std::string::npos) {
        const pair_spec identical{"identical", pair_kind::identical, big};
        const std::string stem = data + "/" + std::to_string(static_cast<int>(pair_kind::identical)) + "-" +
                                 std::to_string(big);
        const std::string image = stem + ".a";
        if (!has_size(image, big)) make_pair(identical, image, stem + ".b");
        const int fd = open(image.c_str(), O_RDONLY);
        if (fd < 0) die("cannot read " + image);
        const std::string patch = data + "/apply.vkp";
        write_text_file(patch, patch_for_image(fd, big, 100, random));
        close(fd);
        warm(image);
        const std::string output = data + "/apply-out.bin";
        const std::string backup = data + "/apply-backup.vkp";
        std::vector<double> apply_times;
        std::vector<double> backup_times;
        std::vector<double> cp_times;
        for (int run = 0; run < runs; ++run) {
            cp_times.push_back(run_once({"cp", image, output}));
            apply_times.push_back(run_once({vkptool, "apply", "-q", "-o", output, image, patch}));
            backup_times.push_back(run_once({vkptool, "apply", "-q", "--backup", backup, "-o", output, image, patch}));
        }
        std::remove(output.c_str());
        std::remove(backup.c_str());
        const double megabytes = static_cast<double>(big) / 1e6;
        const double cp_time = median(cp_times);
        std::printf("| %s | cp image output | %.3f | %.0f | 1.00 |  |\n", apply_label.c_str(), cp_time,
                    megabytes / cp_time);
        std::printf("| %s | vkptool apply | %.3f | %.0f | %.2f |  |\n", apply_label.c_str(), median(apply_times),
                    megabytes / median(apply_times), median(apply_times) / cp_time);
        std::printf("| %s | vkptool apply --backup | %.3f | %.0f | %.2f |  |\n", apply_label.c_str(),
                    median(backup_times), megabytes / median(backup_times), median(backup_times) / cp_time);
    }
    const std::uint64_t small = 64 * mib / scale;
    constexpr int check_patch_count = 10000;
    const std::string check_label = "check " + std::to_string(check_patch_count) + " patches, " + size_label(small);
    if (check_label.find(only) == std::string::npos) return;
    const std::string folder = data + "/check";
    mkdir(folder.c_str(), 0755);
    const std::string image = folder + "/image.bin";
    make_image(image, small, "check image");
    const int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0) die("cannot read " + image);
    std::vector<std::string> patches;
    std::vector<std::string> texts;
    std::uint64_t patch_bytes = 0, records = 0, record_bytes = 0;
    for (int i = 0; i < check_patch_count; ++i) {
        // Most patches hold a few records, some dozens, a few hundreds; a
        // third are variants of an earlier one.
        const std::uint64_t kind = random.below(100);
        const std::size_t count = kind < 70 ? 1 + random.below_size(10) : kind < 95 ? 10 + random.below_size(90)
                                                                               : 100 + random.below_size(900);
        const std::string text = i > 0 && random.below(3) == 0
                                     ? variant_of(texts[random.below_size(texts.size())], random)
                                     : patch_for_image(fd, small, count, random);
        texts.push_back(text);
        patches.push_back(folder + "/patch-" + std::to_string(i) + ".vkp");
        write_text_file(patches.back(), text);
        patch_bytes += text.size();
        count_records(text, records, record_bytes);
    }
    close(fd);
    warm(image);
    for (const std::string& p : patches) warm(p);
    std::vector<std::string> check = {vkptool, "check", image};
    check.insert(check.end(), patches.begin(), patches.end());
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), patches.begin(), patches.end());
    std::vector<std::string> parser = {"node", PATCHCMP_BENCH_DIR "/vkp_reference.mjs", reference_dir};
    parser.insert(parser.end(), patches.begin(), patches.end());
    std::vector<double> check_times;
    std::vector<double> cat_times;
    std::vector<double> parser_times;
    for (int run = 0; run < runs; ++run) {
        cat_times.push_back(run_once(cat));
        check_times.push_back(run_once(check));
        if (reference && run < 3) parser_times.push_back(run_once(parser));
    }
    const double megabytes = static_cast<double>(patch_bytes) / 1e6;
    const double cat_time = median(cat_times);
    auto ratio = [&](double t) {
        char text[32] = "";
        if (!parser_times.empty()) std::snprintf(text, sizeof text, "%.1f", median(parser_times) / t);
        return std::string(text);
    };
    std::printf("| %s | cat patches | %.3f | %.0f | 1.00 | %s |\n", check_label.c_str(), cat_time,
                megabytes / cat_time, ratio(cat_time).c_str());
    std::printf("| %s | vkptool check | %.3f | %.0f | %.2f | %s |\n", check_label.c_str(), median(check_times),
                megabytes / median(check_times), median(check_times) / cat_time, ratio(median(check_times)).c_str());
    if (!parser_times.empty())
        std::printf("| %s | community parser | %.3f | %.0f | %.2f | 1.0 |\n", check_label.c_str(),
                    median(parser_times), megabytes / median(parser_times), median(parser_times) / cat_time);
    std::printf("\nMB/s counts the image for apply and the patches' %.1f MB for check.\n", megabytes);
    const long peak = peak_kib(check);
    const std::uint64_t goal = (2 * record_bytes + 64 * records + 8 * mib) / 1024;
    if (peak >= 0)
        std::printf("check's peak memory: %ld KiB; the goal %llu KiB (%llu records of %llu bytes: twice the bytes, 64 "
                    "bytes a record and 8 MiB).\n",
                    peak, static_cast<unsigned long long>(goal), static_cast<unsigned long long>(records),
                    static_cast<unsigned long long>(record_bytes));
    std::fflush(stdout);
}

// The medians of `text`, a check in text, and of the same check with --json
// (into `json`), the runs alternating.
void time_text_and_json(const std::vector<std::string>& text, int runs, std::vector<std::string>& json,
                        double& text_time, double& json_time) {
    json = text;
    json.insert(json.begin() + 2, "--json");
    std::vector<double> text_times, json_times;
    for (int run = 0; run < runs; ++run) {
        text_times.push_back(run_once(text));
        json_times.push_back(run_once(json));
    }
    text_time = median(text_times);
    json_time = median(json_times);
}

// check --json of 40 patches that all write one 64 KiB range, each its own
// bytes (so that every pair conflicts there, in many ranges), against check
// in text of the same patches: the goal is 1.10 times text.
void bench_check_overlap(const std::string& data, const std::string& only, int runs, const std::string& vkptool) {
    constexpr int patch_count = 40;
    constexpr std::size_t range = 64 * 1024, record = 256, start = 0x1000;
    const std::string label = "check --json, 40 patches on one 64 KiB range";
    if (label.find(only) == std::string::npos) return;
    const std::string folder = data + "/overlap";
    mkdir(folder.c_str(), 0755);
    random_bytes random{seed ^ 0x0E41};
    std::string image(start + range, '\0');
    for (char& c : image) c = static_cast<char>(random.below(256));
    write_text_file(folder + "/image.bin", image);
    std::vector<std::string> text = {vkptool, "check", folder + "/image.bin"};
    for (int i = 0; i < patch_count; ++i) {
        std::string patch = "; patch " + std::to_string(i) + " of the overlap\n";
        char line[32];
        for (std::size_t at = start; at < start + range; at += record) {
            std::snprintf(line, sizeof line, "%zX: ", at);
            patch += line;
            for (std::size_t k = 0; k < record; ++k) append_hex_byte(patch, static_cast<unsigned char>(image[at + k]));
            patch += ' ';
            for (std::size_t k = 0; k < record; ++k) append_hex_byte(patch, static_cast<unsigned char>(random.below(256)));
            patch += '\n';
        }
        text.push_back(folder + "/patch-" + std::to_string(i) + ".vkp");
        write_text_file(text.back(), patch);
        warm(text.back());
    }
    std::vector<std::string> json;
    double text_time = 0, json_time = 0;
    time_text_and_json(text, runs, json, text_time, json_time);
    std::printf("\n| patches | command | median s | x text | goal |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    std::printf("| %s | vkptool check | %.3f | 1.00 |  |\n", label.c_str(), text_time);
    std::printf("| %s | vkptool check --json | %.3f | %.2f | 1.10 |\n", label.c_str(), json_time,
                json_time / text_time);
    std::fflush(stdout);
}

// check of one patch whose one record spans a 16 MiB image and 10,000 small
// patches of two overlapping records each inside it, every patch fitting the
// image on its own: the shape where check once compared the whole span for
// every patch of several records there. Against apply --force of the same
// patches, which takes them all in one cluster too and is the baseline; the
// goal, no longer than the baseline, and both peaks of memory.
void bench_check_crowd(const std::string& data, std::uint64_t scale, const std::string& only, int runs,
                         const std::string& vkptool) {
    const std::uint64_t size = 16 * mib / scale;
    constexpr int small_patches = 10000;
    const std::string label = "check in one record, " + std::to_string(small_patches) + " patches, " + size_label(size);
    if (label.find(only) == std::string::npos) return;
    const std::string folder = data + "/overlap";
    mkdir(folder.c_str(), 0755);
    const std::string image = folder + "/image.bin";
    make_image(image, size, "overlap image");
    std::vector<unsigned char> held(static_cast<std::size_t>(size));
    const int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, held.data(), held.size(), 0) != static_cast<ssize_t>(held.size()))
        die("cannot read " + image);
    close(fd);
    random_bytes random{seed ^ 0x0E1A};
    std::vector<std::string> patches = {folder + "/big.vkp"};
    {
        // The image's bytes as the old data, their complement as the new.
        std::string text = "; one record over the whole image\n0: ";
        text.reserve(4 * held.size() + 64);
        append_hex(text, held.data(), held.size());
        text += ' ';
        std::vector<unsigned char> fresh(held.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<unsigned char>(~held[i]);
        append_hex(text, fresh.data(), fresh.size());
        text += '\n';
        write_text_file(patches.back(), text);
    }
    char line[32];
    for (int i = 0; i < small_patches; ++i) {
        // A record of 1 to 8 bytes, then one of 1 to 8 from within it whose
        // old data is what the first leaves there.
        const std::size_t first = 1 + random.below_size(8), second = 1 + random.below_size(8);
        const std::size_t at = random.below_size(held.size() - 16);
        unsigned char state[16], fresh[16];
        std::memcpy(state, held.data() + at, sizeof state);
        std::string text = "; two records that meet\n";
        std::snprintf(line, sizeof line, "%zX: ", at);
        text += line;
        append_hex(text, state, first);
        for (std::size_t b = 0; b < first; ++b) fresh[b] = static_cast<unsigned char>(random.below(256));
        text += ' ';
        append_hex(text, fresh, first);
        text += '\n';
        std::memcpy(state, fresh, first);
        const std::size_t inside = random.below_size(first);
        std::snprintf(line, sizeof line, "%zX: ", at + inside);
        text += line;
        append_hex(text, state + inside, second);
        for (std::size_t b = 0; b < second; ++b) fresh[b] = static_cast<unsigned char>(random.below(256));
        text += ' ';
        append_hex(text, fresh, second);
        text += '\n';
        patches.push_back(folder + "/patch-" + std::to_string(i) + ".vkp");
        write_text_file(patches.back(), text);
    }
    warm(image);
    for (const std::string& p : patches) warm(p);
    const std::string output = folder + "/out.bin";
    std::vector<std::string> check = {vkptool, "check", image};
    check.insert(check.end(), patches.begin(), patches.end());
    // --force-unfit: the small patches meet the big record's bytes, none of
    // their records fitting, which --force alone refuses to write.
    std::vector<std::string> apply = {vkptool, "apply", "-q", "--force-unfit", "-o", output, image};
    apply.insert(apply.end(), patches.begin(), patches.end());
    std::vector<double> check_times;
    std::vector<double> apply_times;
    for (int run = 0; run < runs; ++run) {
        apply_times.push_back(run_once(apply));
        check_times.push_back(run_once(check));
    }
    const long apply_peak = peak_kib(apply);
    std::remove(output.c_str());
    const long check_peak = peak_kib(check);
    const double apply_time = median(apply_times);
    const double check_time = median(check_times);
    auto kib = [](long peak) { return peak < 0 ? std::string() : std::to_string(peak); };
    std::printf("\n| image | command | median s | x baseline | goal | peak RSS KiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    std::printf("| %s | vkptool apply --force-unfit | %.3f | 1.00 |  | %s |\n", label.c_str(), apply_time,
                kib(apply_peak).c_str());
    std::printf("| %s | vkptool check | %.3f | %.2f | 1.00 | %s |\n", label.c_str(), check_time, check_time / apply_time,
                kib(check_peak).c_str());
    std::fflush(stdout);
}

// check --json and check in text of patches where the conflicts' cost used
// to be the square of their number: 40 variants of one patch of 256 KiB
// (records of 256 bytes with old data) that differ on every other byte, and
// 5,000 patches of one record on the same two bytes; with each one's peak
// memory.
void bench_check_variants(const std::string& data, const std::string& only, int runs, const std::string& vkptool) {
    struct variants_row {
        const char* label;
        int patches;
        std::size_t length;  // the bytes each patch writes
        std::size_t record;  // a record's bytes
    };
    const variants_row rows[] = {
        {"check, 40 variants of 256 KiB differing on every other byte", 40, 256 * 1024, 256},
        {"check, 5000 two-byte patches on the same two bytes", 5000, 2, 2},
    };
    bool header = false;
    for (const variants_row& row : rows) {
        if (std::string(row.label).find(only) == std::string::npos) continue;
        const std::string folder = data + "/variants-" + std::to_string(row.patches);
        mkdir(folder.c_str(), 0755);
        random_bytes random{seed ^ 0x7A41 ^ static_cast<std::uint64_t>(row.patches)};
        constexpr std::size_t start = 0x1000;
        std::string image(start + row.length, '\0');
        for (char& c : image) c = static_cast<char>(random.below(256));
        write_text_file(folder + "/image.bin", image);
        std::string shared(row.length, '\0');
        for (char& c : shared) c = static_cast<char>(random.below(256));
        std::vector<std::string> text = {vkptool, "check", folder + "/image.bin"};
        for (int i = 0; i < row.patches; ++i) {
            std::string patch;
            char line[32];
            for (std::size_t at = 0; at < row.length; at += row.record) {
                std::snprintf(line, sizeof line, "%zX: ", start + at);
                patch += line;
                for (std::size_t k = 0; k < row.record; ++k)
                    append_hex_byte(patch, static_cast<unsigned char>(image[start + at + k]));
                patch += ' ';
                // The even bytes are every variant's, the odd ones its own.
                for (std::size_t k = 0; k < row.record; ++k)
                    append_hex_byte(patch, (at + k) % 2 == 0 ? static_cast<unsigned char>(shared[at + k])
                                                            : static_cast<unsigned char>(random.below(256)));
                patch += '\n';
            }
            text.push_back(folder + "/patch-" + std::to_string(i) + ".vkp");
            write_text_file(text.back(), patch);
            warm(text.back());
        }
        std::vector<std::string> json;
        double text_time = 0, json_time = 0;
        time_text_and_json(text, runs, json, text_time, json_time);
        if (!header) {
            std::printf("\n| patches | command | median s | x text | peak RSS KiB |\n");
            std::printf("|---|---|---:|---:|---:|\n");
            header = true;
        }
        std::printf("| %s | vkptool check | %.3f | 1.00 | %ld |\n", row.label, text_time, peak_kib(text));
        std::printf("| %s | vkptool check --json | %.3f | %.2f | %ld |\n", row.label, json_time,
                    json_time / text_time, peak_kib(json));
        std::fflush(stdout);
    }
}

// 64 MiB that look like a phone's firmware, 4 KiB at a time: Thumb code
// (halfwords of the common opcodes' high bytes, random low bytes) mostly,
// tables of pointers into the flash at A0000000, strings, free area (FF)
// and zeros.
std::vector<unsigned char> firmware_like(std::size_t size, random_bytes& random) {
    static const unsigned char opcodes[] = {0x20, 0x21, 0x28, 0x2C, 0x30, 0x38, 0x40, 0x42, 0x46, 0x47, 0x48,
                                            0x49, 0x4B, 0x60, 0x68, 0x69, 0x6A, 0x70, 0x78, 0x80, 0x88, 0x90,
                                            0x98, 0xB0, 0xB4, 0xB5, 0xBC, 0xBD, 0xD0, 0xD1, 0xD8, 0xDB, 0xE0,
                                            0xE7, 0xF0, 0xF7, 0xF8, 0xFF};
    std::vector<unsigned char> image(size);
    for (std::size_t at = 0; at < size; at += 4096) {
        const std::size_t kind = random.below_size(100);
        unsigned char* block = image.data() + at;
        for (std::size_t k = 0; k < 4096; k += 2) {
            if (kind < 70) {
                block[k] = static_cast<unsigned char>(random.below(256));
                block[k + 1] = opcodes[random.below_size(sizeof opcodes)];
            } else if (kind < 82) {
                const std::uint64_t word = random.next();
                block[k] = static_cast<unsigned char>(word);
                block[k + 1] = k % 4 == 0 ? static_cast<unsigned char>(word >> 8) : (k % 8 == 2 ? 0xA0 : 0xA1);
            } else if (kind < 88) {
                block[k] = static_cast<unsigned char>('a' + random.below(26));
                block[k + 1] = random.below(8) == 0 ? ' ' : static_cast<unsigned char>('a' + random.below(26));
            } else {
                block[k] = block[k + 1] = kind < 96 ? 0xFF : 0x00;
            }
        }
    }
    return image;
}

// vkptool find of 100 patterns in a 64 MiB image against cat of the image,
// the goal 2x: 80 patterns of 20 bytes taken from the image's code, the last
// four of each second one a BL's offset written as wildcards (?? F? ?? F?),
// as porters write them, and 20 made up that it does not hold.
void bench_find(const std::string& data, std::uint64_t scale, const std::string& only, int runs,
                const std::string& vkptool) {
    const std::uint64_t size = 64 * mib / scale;
    const std::string label = "find, 100 patterns, " + size_label(size);
    if (label.find(only) == std::string::npos) return;
    const std::string folder = data + "/find";
    mkdir(folder.c_str(), 0755);
    const std::string image = folder + "/image.bin";
    random_bytes random{seed ^ 0xF1D};
    const std::vector<unsigned char> bytes = firmware_like(static_cast<std::size_t>(size), random);
    if (!has_size(image, size))
        write_text_file(image, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::vector<std::string> find = {vkptool, "find", image};
    constexpr std::size_t length = 20;
    for (int p = 0; p < 100; ++p) {
        std::string pattern;
        if (p < 80) {
            // From a block of code: its second byte is an opcode's.
            std::size_t at = 0;
            do at = random.below_size(bytes.size() - length) & ~std::size_t{1};
            while (bytes[at + 1] == 0xFF || bytes[at + 1] == 0xA0 || bytes[at + 1] == 0xA1 ||
                   (bytes[at + 1] >= 'a' && bytes[at + 1] <= 'z') || bytes[at + 1] == 0x00);
            append_hex(pattern, bytes.data() + at, p % 2 == 0 ? length : length - 4);
            if (p % 2 != 0) pattern += "??F???F?";
        } else {
            for (std::size_t k = 0; k < length; ++k) append_hex_byte(pattern, static_cast<unsigned char>(random.below(256)));
        }
        find.push_back(pattern);
    }
    warm(image);
    const std::vector<std::string> cat = {"cat", image};
    std::vector<double> cat_times;
    std::vector<double> find_times;
    for (int run = 0; run < runs; ++run) {
        cat_times.push_back(run_once(cat));
        find_times.push_back(run_once(find));
    }
    const double cat_time = median(cat_times);
    const double find_time = median(find_times);
    const double megabytes = static_cast<double>(size) / 1e6;
    const long peak = peak_kib(find);
    std::printf("\n| image | command | median s | MB/s | x cat | goal | peak RSS KiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    std::printf("| %s | cat image | %.3f | %.0f | 1.00 |  |  |\n", label.c_str(), cat_time, megabytes / cat_time);
    std::printf("| %s | vkptool find | %.3f | %.0f | %.2f | 2.00 | %s |\n", label.c_str(), find_time,
                megabytes / find_time, find_time / cat_time, peak < 0 ? "" : std::to_string(peak).c_str());
    std::fflush(stdout);
}

// The start-up: both editions on a 2-byte pair, where a run is only the
// program's start and end, each run paired with `cmp -l` on the same pair,
// over 30 runs whatever --runs says (a run takes a millisecond).
void bench_startup(const std::string& data, const std::string& only, const std::string& patchcmp1,
                   const std::string& patchcmp2) {
    const std::string label = "start-up, 2-byte pair";
    if (label.find(only) == std::string::npos) return;
    const std::string a = data + "/startup.a";
    const std::string b = data + "/startup.b";
    write_text_file(a, std::string("\x12\x34", 2));
    write_text_file(b, std::string("\x12\x35", 2));
    const std::vector<std::vector<std::string>> commands = {
        {"cmp", "-l", a, b}, {patchcmp1, a, b}, {patchcmp2, a, b}};
    const char* labels[] = {"cmp -l a b", "patchcmp1", "patchcmp2"};
    std::vector<std::vector<double>> times(commands.size());
    for (int run = 0; run < 30; ++run)
        for (std::size_t c = 0; c < commands.size(); ++c) times[c].push_back(run_once(commands[c]));
    const double cmp_time = median(times[0]);
    std::printf("\n| start-up | command | median ms | x cmp -l |\n");
    std::printf("|---|---|---:|---:|\n");
    for (std::size_t c = 0; c < commands.size(); ++c)
        std::printf("| %s | %s | %.3f | %.2f |\n", label.c_str(), labels[c], median(times[c]) * 1000,
                    median(times[c]) / cmp_time);
    std::fflush(stdout);
}

// What a patch for the memory row holds: its records, their old and new
// bytes, and the size of the image (of zero bytes) that they fit.
struct memory_patch {
    std::uint64_t records = 0;
    std::uint64_t record_bytes = 0;
    std::uint64_t image_size = 0;
};

// A patch of about `size` bytes of the archive's mix of records (short hex
// records mostly, some long ones, some strings), each with zero bytes as its
// old data, at rising addresses a few bytes apart, so that it fits an image
// of zero bytes.
memory_patch make_memory_patch(std::uint64_t size, const std::string& path) {
    random_bytes random{seed ^ 0x3E3};
    memory_patch made;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot create " + path);
    std::string text = "; a patch for the memory row\n";
    std::uint64_t written = 0;
    std::uint64_t address = 0;
    char line[32];
    auto hex = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned>(random.below(256));
            text += "0123456789ABCDEF"[byte >> 4];
            text += "0123456789ABCDEF"[byte & 15];
        }
    };
    while (written + text.size() < size) {
        const std::uint64_t kind = random.below(100);
        const std::size_t count = kind < 80 ? 1 + random.below_size(8)
                                  : kind < 92 ? 64 + random.below_size(448)
                                              : 8 + random.below_size(56);
        std::snprintf(line, sizeof line, "%08llX: ", static_cast<unsigned long long>(address));
        text += line;
        text += std::string(2 * count, '0');
        text += ' ';
        if (kind < 92) {
            hex(count);
        } else {
            text += '"';
            for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + random.below(26));
            text += '"';
        }
        text += '\n';
        ++made.records;
        made.record_bytes += 2 * count;
        address += count + random.below(16);
        if (text.size() > mib) {
            write_all(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            written += text.size();
            text.clear();
        }
    }
    write_all(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    close(fd);
    made.image_size = address;
    return made;
}

// The peak memory of vkptool apply of a 200 MB patch against its goal: twice
// the bytes that its records carry (old and new data), 64 bytes a record and
// 8 MiB.
void bench_apply_memory(const std::string& data, std::uint64_t scale, const std::string& only,
                        const std::string& vkptool) {
    const std::uint64_t size = 200 * 1000 * 1000 / scale;
    const std::string label = "apply memory, " + std::to_string(size / 1000000) + " MB patch";
    if (label.find(only) == std::string::npos) return;
    const std::string patch = data + "/memory-" + std::to_string(size) + ".vkp";
    const std::string facts = patch + ".facts";
    memory_patch made;
    if (FILE* in = std::fopen(facts.c_str(), "r")) {
        unsigned long long records = 0, bytes = 0, image = 0;
        if (std::fscanf(in, "%llu %llu %llu", &records, &bytes, &image) == 3) made = {records, bytes, image};
        std::fclose(in);
    }
    if (made.records == 0 || access(patch.c_str(), R_OK) != 0) {
        made = make_memory_patch(size, patch);
        FILE* out = std::fopen(facts.c_str(), "w");
        if (!out) die("cannot write " + facts);
        std::fprintf(out, "%llu %llu %llu\n", static_cast<unsigned long long>(made.records),
                     static_cast<unsigned long long>(made.record_bytes),
                     static_cast<unsigned long long>(made.image_size));
        std::fclose(out);
    }
    // The image: zero bytes, as a file without blocks.
    const std::string image = data + "/memory-image.bin";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(made.image_size)) != 0) die("cannot make " + image);
    close(fd);
    const std::string output = data + "/memory-out.bin";
    const long peak = peak_kib({vkptool, "apply", "-q", "-o", output, image, patch});
    std::remove(output.c_str());
    std::remove(image.c_str());
    const std::uint64_t goal = (2 * made.record_bytes + 64 * made.records + 8 * mib) / 1024;
    std::printf("\n| patch | command | records | record bytes | peak RSS KiB | goal KiB | x goal |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    if (peak < 0) {
        std::printf("(GNU time was not found: the memory row needs it.)\n");
        return;
    }
    std::printf("| %s | vkptool apply | %llu | %llu | %ld | %llu | %.2f |\n", label.c_str(),
                static_cast<unsigned long long>(made.records), static_cast<unsigned long long>(made.record_bytes),
                peak, static_cast<unsigned long long>(goal), static_cast<double>(peak) / static_cast<double>(goal));
    std::printf("\nThe goal: twice the bytes the records carry (old and new data), 64 bytes a record and 8 MiB.\n");
    std::fflush(stdout);
}

// The peak memory of vkptool check of 100,000 patches of one record each,
// given as one folder, against a 1 MiB image of zero bytes, against the
// goal: twice the bytes that the records carry and of the patches' names, 64
// bytes a record, 256 bytes a patch and 8 MiB.
void bench_check_memory(const std::string& data, std::uint64_t scale, const std::string& only,
                        const std::string& vkptool) {
    const std::uint64_t count = std::max<std::uint64_t>(1, 100000 / scale);
    const std::string label = "check memory, " + std::to_string(count) + " one-record patches";
    if (label.find(only) == std::string::npos) return;
    const std::string folder = data + "/crowd-" + std::to_string(count);
    char name[32];
    std::snprintf(name, sizeof name, "/%06llu.vkp", static_cast<unsigned long long>(count - 1));
    if (access((folder + name).c_str(), R_OK) != 0) {
        mkdir(folder.c_str(), 0755);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "/%06llu.vkp", static_cast<unsigned long long>(i));
            write_text_file(folder + name, "1EC: 00 7B\n");
        }
    }
    const std::string image = data + "/crowd-image.bin";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(mib)) != 0) die("cannot make " + image);
    close(fd);
    const long peak = peak_kib({vkptool, "check", image, folder});
    std::remove(image.c_str());
    // The names vkptool is given: the folder's, a '/', then 000123.vkp.
    const std::uint64_t name_bytes = count * (folder.size() + 11);
    const std::uint64_t goal = (2 * 2 * count + 2 * name_bytes + 64 * count + 256 * count + 8 * mib) / 1024;
    std::printf("\n| patches | command | records | record bytes | name bytes | peak RSS KiB | goal KiB | x goal |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    if (peak < 0) {
        std::printf("(GNU time was not found: the memory row needs it.)\n");
        return;
    }
    std::printf("| %s | vkptool check | %llu | %llu | %llu | %ld | %llu | %.2f |\n", label.c_str(),
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(2 * count),
                static_cast<unsigned long long>(name_bytes), peak, static_cast<unsigned long long>(goal),
                static_cast<double>(peak) / static_cast<double>(goal));
    std::printf("\nThe goal: twice the bytes the records carry and of the names, 64 bytes a record, 256 bytes a patch "
                "and 8 MiB.\n");
    std::fflush(stdout);
}

// The peak memory of vkptool show and check of a patch whose first line is a
// comment of 256 MiB, the worst line the reader passes over, against the
// goals: 16 MiB for show, and for check, as for apply, twice the record's
// bytes, 64 bytes and 8 MiB.
void bench_long_line_memory(const std::string& data, std::uint64_t scale, const std::string& only,
                            const std::string& vkptool) {
    const std::uint64_t size = 256 * mib / scale;
    const std::string label = "long line memory, " + std::to_string(size / mib) + " MiB comment";
    if (label.find(only) == std::string::npos) return;
    const std::string patch = data + "/long-comment-" + std::to_string(size) + ".vkp";
    if (access(patch.c_str(), R_OK) != 0) {
        const int fd = open(patch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) die("cannot create " + patch);
        const std::string piece(mib, 'x');
        write_all(fd, reinterpret_cast<const unsigned char*>("; "), 2);
        for (std::uint64_t written = 0; written < size; written += mib)
            write_all(fd, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        const std::string record = "\n0000: 00 11\n";
        write_all(fd, reinterpret_cast<const unsigned char*>(record.data()), record.size());
        close(fd);
    }
    const std::string image = data + "/long-comment-image.bin";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, 16) != 0) die("cannot make " + image);
    close(fd);
    const long shown = peak_kib({vkptool, "show", patch});
    const long checked = peak_kib({vkptool, "check", image, patch});
    std::remove(image.c_str());
    std::printf("\n| patch | command | peak RSS KiB | goal KiB | x goal |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    if (shown < 0 || checked < 0) {
        std::printf("(GNU time was not found: the memory row needs it.)\n");
        return;
    }
    const std::uint64_t show_goal = 16 * mib / 1024;
    const std::uint64_t check_goal = (2 * 2 + 64 + 8 * mib) / 1024;
    std::printf("| %s | vkptool show | %ld | %llu | %.2f |\n", label.c_str(), shown,
                static_cast<unsigned long long>(show_goal), static_cast<double>(shown) / static_cast<double>(show_goal));
    std::printf("| %s | vkptool check | %ld | %llu | %.2f |\n", label.c_str(), checked,
                static_cast<unsigned long long>(check_goal),
                static_cast<double>(checked) / static_cast<double>(check_goal));
    std::fflush(stdout);
}

// port --from of a 300-record patch between two images of 64 MiB made from
// the seed: OLD random with copies of blocks, pointers into itself and a free
// area of FF bytes at its end; NEW made of OLD's pieces of 256 KiB to 2 MiB,
// some 2 to 8 KiB left out, 2 to 8 KiB of new bytes put between some (a
// multiple of 4, as code moves by whole instructions), some
// neighbours swapped, and every pointer whose word and target both stay
// relocated to the target's new place. The patch's records gather in 30
// clusters of 10, a tenth hold an ARM BL, and 4 lie in the free area. Goals:
// 4x cat of both images, and at most both images' size and 64 MiB of memory.
void bench_port(const std::string& data, std::uint64_t scale, const std::string& only, int runs,
                const std::string& vkptool) {
    const std::size_t size = static_cast<std::size_t>(64 * mib / scale);
    const std::string label = "port --from, 300 records, two " + std::to_string(size / mib) + " MiB images";
    if (label.find(only) == std::string::npos) return;
    random_bytes random{seed ^ 0x9047};
    std::string old_image(size, '\0');
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t w = random.next();
        std::memcpy(&old_image[at], &w, 8);
    }
    for (std::size_t k = 0; k < size / mib; ++k) {
        const std::size_t from = random.below_size(size - 4096), to = random.below_size(size - 4096);
        std::memmove(&old_image[to], &old_image[from], 64 + random.below_size(1024));
    }
    const std::size_t free_area = size - size / 16;
    std::memset(&old_image[free_area], 0xFF, size - free_area);
    struct pointer {
        std::size_t at;
        std::size_t target;
    };
    std::vector<pointer> pointers;
    for (int k = 0; k < 20000; ++k) {
        const pointer p{random.below_size(free_area / 4) * 4, random.below_size(free_area / 4) * 4};
        const std::uint32_t w = 0xA0000000u + static_cast<std::uint32_t>(p.target);
        std::memcpy(&old_image[p.at], &w, 4);
        pointers.push_back(p);
    }
    struct piece {
        std::size_t from, length, to;
    };
    std::vector<piece> pieces;
    for (std::size_t at = 0; at < free_area;) {
        const std::size_t length = std::min(free_area - at, 256 * 1024 + 4 * random.below_size(448 * 1024));
        pieces.push_back({at, length, 0});
        at += length;
        if (random.below(3) == 0) at += 2048 + 4 * random.below_size(1536);
    }
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
        if (random.below(5) == 0) std::swap(pieces[k], pieces[k + 1]);
    std::string new_image;
    new_image.reserve(size + size / 16);
    for (piece& p : pieces) {
        if (random.below(3) == 0)
            for (std::size_t k = 2048 + 4 * random.below_size(1536); k > 0; --k)
                new_image += static_cast<char>(random.below(256));
        p.length = std::min(p.length, free_area - p.from);
        p.to = new_image.size();
        new_image.append(old_image, p.from, p.length);
    }
    new_image.append(old_image, free_area, size - free_area);
    std::sort(pieces.begin(), pieces.end(), [](const piece& a, const piece& b) { return a.from < b.from; });
    auto moved = [&](std::size_t offset, std::size_t length, std::size_t& to) {
        auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                   [](std::size_t o, const piece& p) { return o < p.from; });
        if (it == pieces.begin()) return false;
        --it;
        if (offset + length > it->from + it->length) return false;
        to = it->to + (offset - it->from);
        return true;
    };
    for (const pointer& p : pointers) {
        std::size_t at = 0, target = 0;
        if (!moved(p.at, 4, at) || !moved(p.target, 1, target)) continue;
        const std::uint32_t w = 0xA0000000u + static_cast<std::uint32_t>(target);
        std::memcpy(&new_image[at], &w, 4);
    }
    std::string patch = "; 300 records for the port row\n";
    char line[32];
    for (int cluster = 0; cluster < 30; ++cluster) {
        const std::size_t centre = random.below_size(free_area - 65536) & ~std::size_t{3};
        for (int k = 0; k < 10; ++k) {
            const bool free = cluster == 0 && k < 4;
            const std::size_t at = free ? free_area + 4096 * static_cast<std::size_t>(k)
                                        : centre + random.below_size(16384) * 4;
            const std::size_t length = 4 + 4 * random.below_size(4);
            std::snprintf(line, sizeof line, "%08zX: ", 0xA0000000u + at);
            patch += line;
            for (std::size_t b = 0; b < length; ++b) append_hex_byte(patch, static_cast<unsigned char>(old_image[at + b]));
            patch += ' ';
            std::string fresh(length, '\0');
            for (char& c : fresh) c = static_cast<char>(random.below(256));
            if (k == 5) {
                const std::size_t target = random.below_size(free_area / 4) * 4;
                const std::uint32_t w = 0xEB000000u | (static_cast<std::uint32_t>((static_cast<std::int64_t>(target) -
                                                                                   static_cast<std::int64_t>(at) - 8) >> 2) & 0xFFFFFFu);
                std::memcpy(&fresh[0], &w, 4);
            }
            for (const char c : fresh) append_hex_byte(patch, static_cast<unsigned char>(c));
            patch += '\n';
        }
    }
    const std::string folder = data + "/port";
    mkdir(folder.c_str(), 0755);
    const std::string old_name = folder + "/old.bin", new_name = folder + "/new.bin", patch_name = folder + "/patch.vkp",
                      out_name = folder + "/ported.vkp";
    write_text_file(old_name, old_image);
    write_text_file(new_name, new_image);
    write_text_file(patch_name, patch);
    warm(old_name);
    warm(new_name);
    const std::vector<std::string> command = {vkptool, "port", "-b", "A0000000", "--from", old_name, "-o", out_name,
                                              new_name, patch_name};
    std::vector<double> port_times, cat_times;
    for (int run = 0; run < runs; ++run) {
        cat_times.push_back(run_once({"cat", old_name, new_name}));
        port_times.push_back(run_once(command, "/dev/null"));
    }
    const double cat_time = median(cat_times), port_time = median(port_times);
    const long peak = peak_kib(command);
    const std::uint64_t goal_kib = (old_image.size() + new_image.size() + 64 * mib) / 1024;
    std::printf("\n| images | command | median s | x cat | goal | peak RSS KiB | goal KiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    std::printf("| %s | cat of both | %.3f | 1.00 |  |  |  |\n", label.c_str(), cat_time);
    std::printf("| %s | vkptool port --from | %.3f | %.2f | 4.00 | %ld | %llu |\n", label.c_str(), port_time,
                port_time / cat_time, peak, static_cast<unsigned long long>(goal_kib));
    std::fflush(stdout);
}

struct contender {
    std::string label;
    std::vector<std::string> command;  // the two file names are added at the end
    bool edition;
};

}  // namespace

int main(int argc, char** argv) {
    std::string data = "bench-data";
    int runs = 5;
    std::uint64_t scale = 1;
    int pin = -1;
    std::string only;
    std::string vkp_reference;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 == argc) die("no value after " + option);
        if (option == "--data") data = argv[i + 1];
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--scale") scale = std::max<std::uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        else if (option == "--pin") pin = std::atoi(argv[i + 1]);
        else if (option == "--only") only = argv[i + 1];
        else if (option == "--vkp-reference") vkp_reference = argv[i + 1];
        else die("unknown option " + option);
    }
    // The commands inherit the processor from this process.
    if (pin >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(pin, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) die("cannot pin to CPU " + std::to_string(pin));
    }
    // The editions are found beside this program.
    std::string here = argv[0];
    here = here.find('/') == std::string::npos ? "." : here.substr(0, here.rfind('/'));
    const std::string patchcmp1 = here + "/patchcmp1";
    const std::string patchcmp2 = here + "/patchcmp2";
    const std::string vkptool = here + "/vkptool";
    if (vkp_reference.empty()) vkp_reference = here + "/../vkp-reference";

    const std::vector<pair_spec> pairs = {
        {"identical", pair_kind::identical, 1024 * mib / scale},
        {"sparse", pair_kind::sparse, 1024 * mib / scale},
        {"every byte", pair_kind::every_byte, 16 * mib / scale},
        {"5%", pair_kind::five_percent, 16 * mib / scale},
        {"sparse", pair_kind::sparse, 1 * mib},
    };
    const std::vector<contender> contenders = {
        {"cat a b", {"cat"}, false},
        {"cmp -l a b", {"cmp", "-l"}, false},
        {"patchcmp1 -v", {patchcmp1, "-v"}, true},
        {"patchcmp1", {patchcmp1}, true},
        {"patchcmp2", {patchcmp2}, true},
        {"patchcmp2 -32", {patchcmp2, "-32"}, true},
    };

    mkdir(data.c_str(), 0755);
    std::printf("%d runs each, alternating%s; medians of wall time; throughput counts both files\n\n",
                runs, pin >= 0 ? (", pinned to CPU " + std::to_string(pin)).c_str() : "");
    std::printf("| pair | command | median s | MB/s | x cat | x move limit | cmp -l / this | peak RSS KiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (const pair_spec& spec : pairs) {
        const std::string pair_name = std::string(spec.name) + " " + size_label(spec.size);
        if (pair_name.find(only) == std::string::npos) continue;
        std::string stem = data + "/" + std::to_string(static_cast<int>(spec.kind)) + "-" +
                           std::to_string(spec.size);
        std::string a = stem + ".a";
        std::string b = stem + ".b";
        if (!has_size(a, spec.size) || !has_size(b, spec.size)) make_pair(spec, a, b);
        warm(a);
        warm(b);

        // Each edition's listing, saved once: the move limit reads it after the pair.
        std::vector<std::string> listings(contenders.size());
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            if (!contenders[c].edition) continue;
            std::vector<std::string> command = contenders[c].command;
            command.push_back(a);
            command.push_back(b);
            listings[c] = stem + ".listing" + std::to_string(c);
            run_once(command, listings[c].c_str());
            warm(listings[c]);
        }

        // Every edition's run is paired with its move limit, and the pairs alternate.
        std::vector<std::vector<double>> times(contenders.size());
        std::vector<std::vector<double>> limits(contenders.size());
        std::vector<long> peaks(contenders.size(), -1);
        for (int run = 0; run < runs; ++run) {
            for (std::size_t c = 0; c < contenders.size(); ++c) {
                std::vector<std::string> command = contenders[c].command;
                command.push_back(a);
                command.push_back(b);
                times[c].push_back(run_once(command));
                if (!contenders[c].edition) continue;
                limits[c].push_back(run_once({"cat", a, b, listings[c]}));
                if (run == 0) peaks[c] = peak_kib(command);
            }
        }
        double cat_time = median(times[0]);
        double cmp_time = median(times[1]);
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            double t = median(times[c]);
            double megabytes = 2.0 * static_cast<double>(spec.size) / 1e6;
            std::string peak = peaks[c] < 0 ? "" : std::to_string(peaks[c]);
            char limit[32] = "";
            if (contenders[c].edition) std::snprintf(limit, sizeof limit, "%.2f", t / median(limits[c]));
            std::printf("| %s | %s | %.3f | %.0f | %.2f | %s | %.1f | %s |\n", pair_name.c_str(),
                        contenders[c].label.c_str(), t, megabytes / t, t / cat_time, limit,
                        cmp_time / t, peak.c_str());
        }
        // The densest listing through a pipe, in whole lines of at most
        // PIPE_BUF bytes, against cat of the pair and the listing into a pipe.
        if (spec.kind == pair_kind::every_byte) {
            for (std::size_t c = 0; c < contenders.size(); ++c) {
                if (!contenders[c].edition) continue;
                std::vector<std::string> command = contenders[c].command;
                command.push_back(a);
                command.push_back(b);
                std::vector<double> piped;
                std::vector<double> piped_limits;
                for (int run = 0; run < runs; ++run) {
                    piped.push_back(run_into_pipe(command));
                    piped_limits.push_back(run_into_pipe({"cat", a, b, listings[c]}));
                }
                const double t = median(piped);
                const double megabytes = 2.0 * static_cast<double>(spec.size) / 1e6;
                std::printf("| %s | %s \\| pipe | %.3f | %.0f | %.2f | %.2f | %.1f |  |\n", pair_name.c_str(),
                            contenders[c].label.c_str(), t, megabytes / t, t / cat_time, t / median(piped_limits),
                            cmp_time / t);
            }
        }
        std::fflush(stdout);
        for (const std::string& listing : listings)
            if (!listing.empty()) std::remove(listing.c_str());
    }
    bench_startup(data, only, patchcmp1, patchcmp2);
    bench_reader(data, 100 * mib / scale, only, runs, vkptool, vkp_reference);
    const bool reference = access("/usr/bin/node", X_OK) == 0 &&
                           access((vkp_reference + "/node_modules/@sie-js/vkp/package.json").c_str(), R_OK) == 0;
    bench_image_commands(data, scale, only, runs, vkptool, vkp_reference, reference);
    bench_check_overlap(data, only, runs, vkptool);
    bench_check_crowd(data, scale, only, runs, vkptool);
    bench_check_variants(data, only, runs, vkptool);
    bench_find(data, scale, only, runs, vkptool);
    bench_apply_memory(data, scale, only, vkptool);
    bench_check_memory(data, scale, only, vkptool);
    bench_long_line_memory(data, scale, only, vkptool);
    bench_port(data, scale, only, runs, vkptool);
    return 0;
}
