// Black-box tests of the built listing_filter program, run in a fresh directory holding "edit.asm".
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

using namespace std::string_literals;

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct filter_case {
    std::string name;
    std::string input;
    std::string expected;
};

// The program reads "edit.asm" in blocks of 64 KiB.
constexpr std::size_t block = 65536;

// Rest text that starts with a non-blank and holds no line end.
std::string filler(std::size_t size) { return repeat("rest\x7f ", size / 6 + 1).substr(0, size); }

// Two lines over four blocks: a CR LF pair split by the first block edge, a lone CR closing the second
// block, and a 0x1A opening the fourth, which ends the input inside the second line.
filter_case lines_across_block_edges() {
    std::string input = "w1 w2 ";
    const std::string first_rest = filler(block - 1 - input.size());
    input += first_rest + "\r\n";
    input += "x1 x2 ";
    const std::size_t second_rest_start = input.size();
    input += filler(2 * block - 1 - input.size()) + "\r";
    input += filler(3 * block - input.size());
    const std::string second_rest = input.substr(second_rest_start);
    input += "\x1a" "y z\r\n";
    return {"lines_across_block_edges", input, first_rest + "\r\n" + second_rest + "\r\n"};
}

// A CR as the last byte before a 0x1A that closes the first block stays.
filter_case cr_and_1a_closing_a_block() {
    const std::string rest = filler(block - 2 - 4);
    return {"cr_and_1a_closing_a_block", "a b " + rest + "\r\x1a" "c d e\r\n", rest + "\r\r\n"};
}

void PrintTo(const filter_case& c, std::ostream* out) { *out << c.name; }

// Output line ends are CR LF; the pass that meets the end of input always writes a line.
std::vector<filter_case> filter_cases() {
    const std::string long_rest = repeat("ab\rc d\x7f\xff ", 300000);
    return {
        {"empty_file", "", "\r\n"},
        {"blanks_and_line_ends_only", " \t\n\n\v\f\r\n  ", "\r\n"},
        {"three_words_with_final_lf", "a b c\n", "c\r\n\r\n"},
        {"three_words_without_final_lf", "a b c", "c\r\n"},
        {"rest_keeps_inner_and_trailing_blanks", "w1 w2 c  d \t\n", "c  d \t\r\n\r\n"},
        {"trailing_blank_lines_give_one_empty_line", "a b c\n\n \t\n\n  ", "c\r\n\r\n"},
        {"blank_lines_between_lines_write_nothing", "a b c\n\n\n  \nd e f\n", "c\r\nf\r\n\r\n"},
        {"two_words_with_final_lf", "a b\n", "\r\n\r\n"},
        {"two_words_without_final_lf", "a b", "\r\n"},
        {"two_words_then_next_line", "a b\nc d e\n", "\r\ne\r\n\r\n"},
        {"one_word_last_line_with_lf", "a b c\nd\n", "c\r\n\r\n"},
        {"one_word_last_line_without_lf", "a b c\nd", "c\r\n\r\n"},
        {"one_word_line_takes_words_from_next_line", "a\nb c d", "c d\r\n"},
        {"one_word_line_takes_words_from_next_line_with_lf", "a\nb c d\n", "c d\r\n\r\n"},
        {"trailing_blanks_after_second_word", "a b  \t \nc d e f", "\r\ne f\r\n"},
        {"tabs_separate_words", "a\tb\tc d e\n", "c d e\r\n\r\n"},
        {"other_blanks_separate_words", "a\vb\f\r c\n", "c\r\n\r\n"},
        {"cr_lf_ends_a_line", "a b c\r\nd e f\r\n", "c\r\nf\r\n\r\n"},
        {"lone_cr_stays_inside_a_rest", "a b c\rd\r\n", "c\rd\r\n\r\n"},
        {"cr_before_cr_lf_stays", "a b c\r\r\n", "c\r\r\n\r\n"},
        {"lone_cr_at_end_of_file", "a b c\r", "c\r\r\n"},
        {"lone_cr_separates_and_is_trimmed", "a b\rc\n", "c\r\n\r\n"},
        {"byte_1a_ends_the_input", "a b c\x1a" " d e f\n", "c\r\n"},
        {"byte_1a_after_a_line", "a b c\n\x1a" "d e f\n", "c\r\n\r\n"},
        {"byte_1a_inside_first_word", "ab\x1a" "cd e f g\n", "\r\n"},
        {"leading_control_character_is_kept", "a b \x01x y\n", "\x01x y\r\n\r\n"},
        {"leading_delete_is_kept", "a b \x7f", "\x7f\r\n"},
        {"nul_inside_a_word", "a\0b c d\n"s, "d\r\n\r\n"},
        {"nul_inside_a_rest", "a b c\0d e\nf g h\n"s, "c\r\nh\r\n\r\n"},
        {"rest_starting_with_nul", "a b  \0c\n"s, "\r\n\r\n"},
        {"high_bytes_are_ordinary", "\xa0 \x85 \xff\xa0x \x80\n", "\xff\xa0x \x80\r\n\r\n"},
        {"byte_ff_ends_neither_line_nor_input", "a b \xff\xff c\n d e f", "\xff\xff c\r\nf\r\n"},
        {"several_megabyte_line",
         std::string(2000000, 'w') + " \t" + std::string(2000000, '\x80') + "  " + long_rest + "\r\nx y z",
         long_rest + "\r\nz\r\n"},
        {"many_cr_lf_lines_across_chunks", repeat("a b c\r\n", 70000), repeat("c\r\n", 70000) + "\r\n"},
        lines_across_block_edges(),
        cr_and_1a_closing_a_block(),
    };
}

enum class output_target { file, full_device, pipe_without_reader };

struct run_result {
    int status = 0;  // as waitpid reports it
    std::string out;
    std::string err;
};

// A fresh directory with a working directory for the program and room for its captured output.
class listing_filter_run : public ::testing::Test {
protected:
    listing_filter_run() : work_(root_.path() + "/work") { std::filesystem::create_directory(work_); }

    std::string edit_asm() const { return work_ + "/edit.asm"; }

    // Starts the program with its output to the target; an address-space limit other than RLIM_INFINITY
    // is set in the child before the program starts.
    pid_t start(output_target target, rlim_t address_space = RLIM_INFINITY) {
        const std::string program = LISTING_FILTER_PROGRAM;
        const std::string out_path = root_.path() + "/stdout";
        const std::string err_path = root_.path() + "/stderr";
        int pipe_fds[2] = {-1, -1};
        if (target == output_target::pipe_without_reader) {
            EXPECT_EQ(::pipe(pipe_fds), 0);
            ::close(pipe_fds[0]);
        }
        const struct rlimit limit = {address_space, address_space};
        pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls here; a test runner that ignores SIGPIPE must not hide it.
            ::signal(SIGPIPE, SIG_DFL);
            int in = ::open("/dev/null", O_RDONLY);
            int out = target == output_target::full_device  ? ::open("/dev/full", O_WRONLY)
                      : target == output_target::file        ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                                             : pipe_fds[1];
            int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
                ::chdir(work_.c_str()) != 0 ||
                (address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0)) {
                ::_exit(126);
            }
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pipe_fds[1] >= 0) {
            ::close(pipe_fds[1]);
        }
        return pid;
    }

    run_result finish(pid_t pid, output_target target) {
        run_result result;
        EXPECT_EQ(::waitpid(pid, &result.status, 0), pid);
        if (target == output_target::file) {
            result.out = read_file(root_.path() + "/stdout");
        }
        result.err = read_file(root_.path() + "/stderr");
        return result;
    }

    run_result run(output_target target = output_target::file) { return finish(start(target), target); }

    temp_dir root_;
    std::string work_;
};

int exit_code(const run_result& result) { return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1; }

// Whether the child ends within the time, leaving it to be waited for.
bool ends_within(pid_t pid, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 5) {
        siginfo_t info = {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
        ::usleep(5000);
    }
    return false;
}

bool is_one_line(const std::string& text) {
    return text.size() > 1 && text.find('\n') == text.size() - 1;
}

void expect_open_failure_reported(const run_result& result) {
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(is_one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find("edit.asm"), std::string::npos) << result.err;
}

class filter_output : public listing_filter_run, public ::testing::WithParamInterface<filter_case> {};

TEST_P(filter_output, matches_expected_bytes) {
    write_file(edit_asm(), GetParam().input);
    run_result result = run();
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == GetParam().expected) << describe_difference(result.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(listing_filter, filter_output, ::testing::ValuesIn(filter_cases()),
                         [](const ::testing::TestParamInfo<filter_case>& info) { return info.param.name; });

TEST_F(listing_filter_run, missing_file_is_reported_with_status_1) {
    expect_open_failure_reported(run());
}

TEST_F(listing_filter_run, directory_named_edit_asm_is_reported_with_status_1) {
    std::filesystem::create_directory(edit_asm());
    expect_open_failure_reported(run());
}

TEST_F(listing_filter_run, unreadable_file_is_reported_with_status_1) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file whatever its permissions";
    }
    write_file(edit_asm(), "a b c\n");
    ASSERT_EQ(::chmod(edit_asm().c_str(), 0), 0);
    expect_open_failure_reported(run());
}

// Reads of /proc/self/mem at offset 0 fail: the input ends there, its pass still writes its line, and the
// error is reported.
TEST_F(listing_filter_run, read_error_ends_the_input_and_is_reported_with_status_1) {
    if (::access("/proc/self/mem", R_OK) != 0) {
        GTEST_SKIP() << "no /proc/self/mem on this machine";
    }
    std::filesystem::create_symlink("/proc/self/mem", edit_asm());
    run_result result = run();
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.out, "\r\n");
    EXPECT_TRUE(is_one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find("cannot read edit.asm"), std::string::npos) << result.err;
}

// Writing stops at the first failed write: "edit.asm" is a FIFO that holds one line and is kept open, so a
// program that went on to a second pass would wait there for more input.
TEST_F(listing_filter_run, failed_write_is_reported_with_status_1) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    ASSERT_EQ(::mkfifo(edit_asm().c_str(), 0600), 0);
    pid_t pid = start(output_target::full_device);
    // Opened for reading too, so that the open does not wait for a program that failed to start.
    int fifo = ::open(edit_asm().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    EXPECT_EQ(::write(fifo, "a b c\n", 6), 6);
    const bool ended = ends_within(pid, 10000);
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    ::close(fifo);
    run_result result = finish(pid, output_target::full_device);
    EXPECT_TRUE(ended) << "the program went on after the failed write";
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_TRUE(is_one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find("cannot write to standard output: "s + std::strerror(ENOSPC)), std::string::npos)
        << result.err;
}

// Room for the program to start, and little more: an endless word or line soon fails to grow.
constexpr rlim_t small_address_space = 64 << 20;

void expect_allocation_failure_reported(const run_result& result) {
    EXPECT_EQ(exit_code(result), 1) << "status " << result.status;
    EXPECT_TRUE(is_one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find("out of memory"), std::string::npos) << result.err;
}

// /dev/zero is one endless word of NULs.
TEST_F(listing_filter_run, endless_word_is_reported_with_status_1) {
    if (address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    }
    std::filesystem::create_symlink("/dev/zero", edit_asm());
    expect_allocation_failure_reported(finish(start(output_target::file, small_address_space), output_target::file));
}

// A writer feeds two words and then an endless rest through a FIFO until the program is gone.
TEST_F(listing_filter_run, endless_line_is_reported_with_status_1) {
    if (address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    }
    ASSERT_EQ(::mkfifo(edit_asm().c_str(), 0600), 0);
    const std::string fifo = edit_asm();
    const std::string piece(65536, 'x');
    pid_t writer = ::fork();
    if (writer == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0 || ::write(fd, "a b ", 4) != 4) {
            ::_exit(1);
        }
        while (::write(fd, piece.data(), piece.size()) > 0) {
        }
        ::_exit(0);
    }
    run_result result = finish(start(output_target::file, small_address_space), output_target::file);
    // A writer still waiting for the FIFO to be opened would wait for good.
    if (!ends_within(writer, 10000)) {
        ::kill(writer, SIGKILL);
    }
    int writer_status = 0;
    EXPECT_EQ(::waitpid(writer, &writer_status, 0), writer);
    EXPECT_TRUE(WIFEXITED(writer_status) && WEXITSTATUS(writer_status) == 0) << "writer status " << writer_status;
    EXPECT_EQ(result.out, "");
    expect_allocation_failure_reported(result);
}

TEST_F(listing_filter_run, closed_pipe_ends_the_program_by_sigpipe) {
    write_file(edit_asm(), "a b c\nd e f\n");
    run_result result = run(output_target::pipe_without_reader);
    ASSERT_TRUE(WIFSIGNALED(result.status)) << "status " << result.status;
    EXPECT_EQ(WTERMSIG(result.status), SIGPIPE);
}

}  // namespace
