// Times the listing filter beside the floor (bench/floor.cpp) on two inputs that it makes: one million
// short CR LF lines, and one line of 20 MB. Both programs run in turn, in the same run, with their output
// to /dev/null (or to a file with --output=file); it prints the median and the least wall time, the peak
// resident set and, with --callgrind, the user-space instructions that callgrind counts, each with the
// ratio of the filter to the floor. It first checks that both programs write the same bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct bench_input {
    std::string name;
    std::string directory;    // holds edit.asm
    std::size_t line_length;  // of a single line, line end included; 0 for many lines
};


void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Listing-like lines: address, instruction bytes, instruction text; 36 bytes on average.
std::string million_lines() {
    static const char* const instructions[][2] = {
        {"55", "push bp"},          {"89E5", "mov bp,sp"},      {"8B4604", "mov ax,[bp+0x4]"},
        {"03460A", "add ax,[bp+0xa]"}, {"C9", "leave"},         {"C3", "ret"},
        {"E83412", "call 0x1234"},  {"3D3412", "cmp ax,0x1234"}, {"7405", "jz 0x12"},
        {"B83412", "mov ax,0x1234"}, {"31C0", "xor ax,ax"},     {"268B07", "mov ax,[es:bx]"},
    };
    std::string text;
    text.reserve(37 * 1000000);
    unsigned state = 12345;
    char line[64];
    for (unsigned address = 0; address < 1000000; ++address) {
        state = state * 1103515245u + 12345u;
        const auto& instruction = instructions[(state >> 16) % (sizeof instructions / sizeof instructions[0])];
        int size = std::snprintf(line, sizeof line, "%08X  %-14s%s\r\n", address * 3, instruction[0], instruction[1]);
        text.append(line, static_cast<std::size_t>(size));
    }
    return text;
}

std::string long_line() {
    const std::string piece = "push bp ; mov bp,sp ; ";
    std::string text = "00000000  55  ";
    while (text.size() < 20000000) {
        text += piece;
    }
    text += "\r\n";
    return text;
}

double now() {
    timespec time;
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Runs argv in the directory with standard output to the path; the wall time from start to end.
double run_in(const std::string& directory, const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    double start = now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("cannot run " + argv[0]);
    }
    double seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
    }
    return seconds;
}

// The peak resident set of one run of the program, in KiB, as /proc shows it when the program exits.
// (The figure that wait4 gives for a child also counts the pages of the process that it was forked from.)
// -1 where the child cannot be traced.
long peak_kib(const std::string& directory, const std::string& program) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open("/dev/null", O_WRONLY);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(125);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("cannot run " + program);
    }
    if (!WIFSTOPPED(status)) {  // stopped at the exec, unless it could not be traced
        return -1;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/status"));
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("VmHWM:", 0) == 0) {
                    peak = std::atol(line.c_str() + 6);
                }
            }
        } else {
            signal = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed with status " + std::to_string(status));
    }
    return peak;
}

std::string megabytes(long kib) {
    if (kib < 0) {
        return "(not traceable)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kib) * 1024 / 1e6);
    return text;
}

// The user-space instructions of one run under callgrind, from the summary line of its output file.
double instructions(const std::string& directory, const std::string& program, const std::string& scratch) {
    const std::string out_file = scratch + "/callgrind.out";
    run_in(directory, {"valgrind", "--tool=callgrind", "--log-file=" + scratch + "/valgrind.log",
                       "--callgrind-out-file=" + out_file, program},
           "/dev/null");
    std::istringstream lines(read_file(out_file));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
            return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    throw std::runtime_error("no instruction count in " + out_file);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void usage() {
    std::fprintf(stderr, "usage: listing_filter_bench [--runs=N] [--output=null|file] [--callgrind]\n");
}

struct options {
    int runs = 11;
    bool to_file = false;
    bool callgrind = false;
};

// Reads the arguments into the options; false at one that it does not know.
bool parse_options(int argc, char** argv, options& chosen) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0 && std::atoi(arg.c_str() + 7) > 0) {
            chosen.runs = std::atoi(arg.c_str() + 7);
        } else if (arg == "--output=file" || arg == "--output=null") {
            chosen.to_file = arg == "--output=file";
        } else if (arg == "--callgrind") {
            chosen.callgrind = true;
        } else {
            return false;
        }
    }
    return true;
}

// A fresh directory under the system's temporary directory; empty, after a message, when none can be made.
std::string make_scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "listing_filter_bench.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        std::perror("listing_filter_bench: cannot make a temporary directory");
        return "";
    }
    return name.data();
}

// The two inputs, each in its own directory under scratch; the long line's text is freed before the runs.
std::vector<bench_input> make_inputs(const std::string& scratch) {
    std::vector<bench_input> inputs = {{"1,000,000 CR LF lines", scratch + "/lines", 0},
                                       {"one 20 MB line", scratch + "/long", 0}};
    std::filesystem::create_directory(inputs[0].directory);
    write_file(inputs[0].directory + "/edit.asm", million_lines());
    std::filesystem::create_directory(inputs[1].directory);
    const std::string line = long_line();
    write_file(inputs[1].directory + "/edit.asm", line);
    inputs[1].line_length = line.size();
    return inputs;
}

// Throws unless the program and the floor write the same bytes for the input.
void check_same_output(const bench_input& input, const std::string& program, const std::string& floor,
                       const std::string& scratch) {
    const std::string program_out = scratch + "/program.out";
    const std::string floor_out = scratch + "/floor.out";
    run_in(input.directory, {program}, program_out);
    run_in(input.directory, {floor}, floor_out);
    if (read_file(program_out) != read_file(floor_out)) {
        throw std::runtime_error("the program and the floor write different bytes for " + input.name);
    }
}

struct wall_times {
    std::vector<double> program;
    std::vector<double> floor;
};

// Runs the program and the floor in turn, runs times each, with their output to the path.
wall_times time_in_turn(const bench_input& input, const std::string& program, const std::string& floor, int runs,
                        const std::string& output) {
    wall_times times;
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so that neither always finds the caches as the other left them.
        for (int turn = 0; turn < 2; ++turn) {
            bool program_turn = (turn == 0) == (run % 2 == 0);
            double seconds = run_in(input.directory, {program_turn ? program : floor}, output);
            (program_turn ? times.program : times.floor).push_back(seconds);
        }
    }
    return times;
}

// Checks, times and measures the program against the floor on the input, and prints the figures.
void measure(const bench_input& input, const options& chosen, const std::string& scratch) {
    const std::string program = LISTING_FILTER_PROGRAM;
    const std::string floor = LISTING_FILTER_FLOOR;
    const std::string timed_out = chosen.to_file ? scratch + "/timed.out" : "/dev/null";
    check_same_output(input, program, floor, scratch);
    const wall_times times = time_in_turn(input, program, floor, chosen.runs, timed_out);
    double program_median = median(times.program);
    double floor_median = median(times.floor);
    long program_peak = peak_kib(input.directory, program);
    long floor_peak = peak_kib(input.directory, floor);
    std::printf("\n%s (%.1f MB):\n", input.name.c_str(),
                static_cast<double>(std::filesystem::file_size(input.directory + "/edit.asm")) / 1e6);
    double program_least = *std::min_element(times.program.begin(), times.program.end());
    double floor_least = *std::min_element(times.floor.begin(), times.floor.end());
    std::printf("  wall time     %9.4f s  floor %9.4f s  ratio %.3f   (medians)\n", program_median, floor_median,
                program_median / floor_median);
    std::printf("                %9.4f s  floor %9.4f s  ratio %.3f   (least)\n", program_least, floor_least,
                program_least / floor_least);
    std::printf("  peak memory   %12s  floor %12s", megabytes(program_peak).c_str(), megabytes(floor_peak).c_str());
    if (input.line_length > 0 && program_peak >= 0) {
        std::printf("  (%.2f times the line)",
                    static_cast<double>(program_peak) * 1024 / static_cast<double>(input.line_length));
    }
    std::printf("\n");
    if (chosen.callgrind) {
        double program_instructions = instructions(input.directory, program, scratch);
        double floor_instructions = instructions(input.directory, floor, scratch);
        std::printf("  instructions  %9.3f G  floor %9.3f G  ratio %.3f\n", program_instructions / 1e9,
                    floor_instructions / 1e9, program_instructions / floor_instructions);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    options chosen;
    if (!parse_options(argc, argv, chosen)) {
        usage();
        return 2;
    }
    const std::string scratch = make_scratch_directory();
    if (scratch.empty()) {
        return 1;
    }
    int status = 0;
    try {
        const std::vector<bench_input> inputs = make_inputs(scratch);
        std::printf("listing_filter against the floor, %d runs each, output to %s\n", chosen.runs,
                    chosen.to_file ? "a file" : "/dev/null");
        for (const bench_input& input : inputs) {
            measure(input, chosen, scratch);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "listing_filter_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
}
