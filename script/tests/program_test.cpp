// Black-box tests of the built compiled_script program: its output, its error stream and its exit
// status with standard output on a file, on a full device and closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The three ways the child's standard output is set up: a regular file, /dev/full (where every
// write fails with "No space left on device"), or descriptor 1 closed.
enum class output_target { file, full_device, closed };

// One run of the program, with its expected exit status and the exact bytes expected in the
// standard output file and the standard error file.
struct program_case {
    const char* name;
    output_target target;
    int status;
    std::string output;
    std::string errors;
};

// gtest calls this to describe a failing parameter, so a failure names the case instead of dumping
// the struct's bytes.
void PrintTo(const program_case& c, std::ostream* out) { *out << c.name; }

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class program_test : public testing::TestWithParam<program_case> {};

TEST_P(program_test, EndsWithTheStatusOfItsOutput) {
    const program_case& c = GetParam();
    const std::filesystem::path scratch = std::filesystem::temp_directory_path();
    // The case name and this process's id keep the scratch files of different cases and of
    // concurrent runs of the suite apart.
    const std::string stem = "compiled_script_" + std::string(c.name) + "_" + std::to_string(getpid());
    const std::string out_path = scratch / (stem + ".out");
    const std::string err_path = scratch / (stem + ".err");
    // The build must define COMPILED_SCRIPT_PROGRAM as the path of the program under test.
    const char* const program = COMPILED_SCRIPT_PROGRAM;

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 marks a failed redirection in the child and differs from the expected 0 and
        // 1, so such a failure shows up as a status mismatch.
        if (err < 0 || dup2(err, 2) < 0) _exit(126);
        // Closing descriptor 1 instead of redirecting it makes the program's writes to standard
        // output fail with "Bad file descriptor".
        if (c.target == output_target::closed) {
            close(1);
        } else {
            const int out = c.target == output_target::file
                                ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                : open("/dev/full", O_WRONLY);
            if (out < 0 || dup2(out, 1) < 0) _exit(126);
        }
        // The program gets the single argument "one"; execl's argument list must end with a null
        // pointer of type char*.
        execl(program, program, "one", static_cast<char*>(nullptr));
        // Reached only when execl fails; 127 sets this apart from the program's own statuses.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal stops the test here, with the raw wait status printed.
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // For the full-device and closed cases the output file is never created; reading a missing
    // file yields an empty string, which is what those cases expect.
    EXPECT_EQ(file_content(out_path), c.output);
    EXPECT_EQ(file_content(err_path), c.errors);
    // Removing a file that was never created returns false instead of throwing, so cleanup works
    // for every case.
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
}

// Common prefix of both failure messages; each case appends the system's text for the error,
// ending with a newline.
const std::string write_failure = "compiled_script: cannot write to standard output: ";

INSTANTIATE_TEST_SUITE_P(
    compiled_script, program_test,
    testing::Values(program_case{"output_to_a_file", output_target::file, 0, "Hello, World!\n", ""},
                    program_case{"output_to_a_full_device", output_target::full_device, 1, "",
                                 write_failure + "No space left on device\n"},
                    program_case{"output_closed", output_target::closed, 1, "", write_failure + "Bad file descriptor\n"}),
    [](const testing::TestParamInfo<program_case>& info) { return std::string(info.param.name); });

}  // namespace
