// Tests of the text-mode layer: the bytes the input keeps at every chunk size, the end of input, reading on
// after a take or a failed growth, and line output through writes cut short, interrupted or failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "test_support.h"
#include "text_mode.h"

using namespace std::string_literals;

namespace {

class pipe_pair {
public:
    pipe_pair() {
        if (::pipe(fds_) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
    }
    ~pipe_pair() {
        close_read();
        close_write();
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close_end(fds_[0]); }
    void close_write() { close_end(fds_[1]); }

private:
    static void close_end(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2];
};

struct bytes_case {
    std::string raw;
    std::string kept;
};

// Nothing is taken, so every byte read stays in the buffer as the file has it, cut at the first 0x1A.
// Small chunk sizes put a 0x1A, a CR or an LF at either edge of a chunk.
TEST(text_mode_input, keeps_every_byte_not_taken_up_to_the_first_0x1a) {
    const std::string long_line = "ab\r\ncd\r" + std::string(100000, 'x') + "\r\n";
    const bytes_case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\r\n\r\n\r\n", "\r\n\r\n\r\n"},
        {"a\rb", "a\rb"},
        {"\r", "\r"},
        {"abc\r", "abc\r"},
        {"\r\r\n\r", "\r\r\n\r"},
        {"\n\r\n\r", "\n\r\n\r"},
        {"ab\x1a" "cd\r\n", "ab"},
        {"\x1a", ""},
        {"\x1a" "ab", ""},
        {"ab\r\x1a\n", "ab\r"},
        {"ab\r\n\x1a\r\n", "ab\r\n"},
        {"\0\x80\xff\x1b\x19\n"s, "\0\x80\xff\x1b\x19\n"s},
        {long_line + "\x1a" "ef", long_line},
    };
    for (const auto& c : cases) {
        for (std::size_t size : {1, 2, 3, 4, 5, 7, 4096, 65536}) {
            file_input file(c.raw, size);
            text_mode_input& input = file.input();
            EXPECT_EQ(input.next(), input.end());
            while (input.read_more()) {
                EXPECT_FALSE(input.reached_end());
            }
            EXPECT_TRUE(input.reached_end());
            const std::string kept(input.next(), input.end());
            EXPECT_TRUE(kept == c.kept) << "chunks of " << size << ": " << describe_difference(kept, c.kept);
            EXPECT_FALSE(input.read_more());
        }
    }
}

TEST(text_mode_input, ends_for_good_at_0x1a) {
    pipe_pair pipe;
    const std::string raw = "ab\x1a" "cd";
    ASSERT_EQ(::write(pipe.write_end(), raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    text_mode_input input(pipe.read_end(), 2);
    EXPECT_EQ(bytes_left(input), "ab");

    // More bytes arriving later are not read either.
    ASSERT_EQ(::write(pipe.write_end(), "ef", 2), 2);
    pipe.close_write();
    EXPECT_FALSE(input.read_more());
    EXPECT_TRUE(input.reached_end());
    EXPECT_EQ(std::string(input.next(), input.end()), "ab");
}

TEST(text_mode_input, takes_a_read_error_as_the_end) {
    temp_dir dir;
    int fd = ::open(dir.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    text_mode_input input(fd);
    EXPECT_FALSE(input.read_more());
    EXPECT_TRUE(input.reached_end());
    EXPECT_EQ(input.next(), input.end());
    EXPECT_EQ(input.error(), EISDIR);
    ::close(fd);
}

TEST(text_mode_input, ends_at_a_read_error_after_some_bytes_and_keeps_its_reason) {
    for (std::size_t size : {1, 2, 3, 65536}) {
        failing_after_bytes source("ab\r\nc\r");
        if (source.fd() < 0) {
            GTEST_SKIP() << "no /proc/self/mem on this machine";
        }
        text_mode_input input(source.fd(), size);
        EXPECT_EQ(bytes_left(input), "ab\r\nc\r") << "with chunks of " << size;
        EXPECT_EQ(input.error(), EIO) << "with chunks of " << size;
    }
}

TEST(text_mode_input, has_no_error_at_the_end_of_a_file) {
    pipe_pair pipe;
    ASSERT_EQ(::write(pipe.write_end(), "ab", 2), 2);
    pipe.close_write();
    text_mode_input input(pipe.read_end());
    EXPECT_EQ(bytes_left(input), "ab");
    EXPECT_EQ(input.error(), 0);
}

// What is taken is gone; reading more keeps the rest from there on, whatever chunk it fell in.
TEST(text_mode_input, reads_on_after_a_take) {
    for (std::size_t size : {1, 2, 5, 65536}) {
        file_input file("ab\r\ncd\r\r\nef\r", size);
        text_mode_input& input = file.input();
        while (input.end() - input.next() < 3 && input.read_more()) {
        }
        ASSERT_EQ(std::string(input.next(), input.next() + 3), "ab\r");
        input.take_to(input.next() + 1);
        EXPECT_EQ(bytes_left(input), "b\r\ncd\r\r\nef\r") << "with chunks of " << size;
        EXPECT_FALSE(input.read_more());
    }
}

// The address space the process has mapped, in bytes.
std::size_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A buffer that cannot grow leaves the input as it was, and reading goes on once memory allows. A limit on
// the address space makes the growth fail; a chunk larger than any block that malloc takes from its heap
// makes sure that growing needs new address space. One byte is taken, so that moving the kept bytes to the
// front would change what lies at next().
TEST(text_mode_input, keeps_its_bytes_when_the_buffer_cannot_grow) {
    if (address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    }
    file_input file("abcdef", 64 << 20);
    text_mode_input& input = file.input();
    ASSERT_TRUE(input.read_more());
    input.take_to(input.next() + 1);

    rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = std::min<rlim_t>(address_space_in_use() + (16 << 20), old_limit.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    bool failed = false;
    try {
        input.read_more();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_AS, &old_limit);
    ASSERT_TRUE(failed) << "the buffer grew under the limit";
    EXPECT_EQ(std::string(input.next(), input.end()), "bcdef");

    EXPECT_FALSE(input.read_more());
    EXPECT_EQ(std::string(input.next(), input.end()), "bcdef");
}

// Each line goes out as it is, a CR in it included, with a CR LF behind it.
TEST(text_mode_output, writes_each_line_with_cr_lf) {
    pipe_pair pipe;
    text_mode_output out(pipe.write_end());
    for (const std::string& line : {"a\rb"s, ""s, "\r"s, "\0e\xff"s, "c\r"s}) {
        EXPECT_TRUE(out.write_line(line.data(), line.size()));
    }
    pipe.close_write();
    EXPECT_EQ(read_all(pipe.read_end()), "a\rb\r\n\r\n\r\r\n\0e\xff\r\nc\r\r\n"s);
}

volatile std::sig_atomic_t signals_caught = 0;

void count_signal(int) { signals_caught = signals_caught + 1; }

// In a child process, so that the handler and the timer end with it: writes the lines to the descriptor
// while a timer signal, whose handler does not ask for calls to restart, keeps interrupting the writes,
// and exits with 0 when every line went out, 1 when a write_line failed and 2 when no signal came.
[[noreturn]] void write_lines_under_a_timer(int fd, const std::vector<std::string>& lines) {
    struct sigaction action = {};
    action.sa_handler = count_signal;
    ::sigemptyset(&action.sa_mask);
    const itimerval timer = {{0, 100}, {0, 100}};
    if (::sigaction(SIGALRM, &action, nullptr) != 0 || ::setitimer(ITIMER_REAL, &timer, nullptr) != 0) {
        ::_exit(3);
    }
    text_mode_output out(fd);
    for (const std::string& line : lines) {
        if (!out.write_line(line.data(), line.size())) {
            ::_exit(1);
        }
    }
    ::_exit(signals_caught > 0 ? 0 : 2);
}

// Reads the descriptor in small pieces with pauses, so that a writer finds the pipe full most of the time,
// until the end of the file or a read error (true), or until more than limit bytes came or the deadline
// passed (false).
bool read_slowly(int fd, std::string& bytes, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
    char piece[1024];
    while (bytes.size() <= limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            return false;
        }
        const ssize_t count = ::read(fd, piece, sizeof piece);
        if (count <= 0) {
            return true;
        }
        bytes.append(piece, static_cast<std::size_t>(count));
        ::usleep(200);
    }
    return false;
}

struct sent {
    bool ended;          // the reader came to the end of the pipe
    int status;          // the writer's wait status
    std::string received;
};

// Writes the lines in a child, under the timer, through a pipe of one page, and reads them slowly. With
// wait_until_full, the reading starts only once the pipe is full and the writer has waited on it for a
// while, so that its first write returns at the end of the page. A writer that sent a line again from
// its start might never end, so it is stopped at a deadline or once it has written more than the lines.
sent send_through_a_page(const std::vector<std::string>& lines, std::size_t expected_size, bool wait_until_full) {
    pipe_pair pipe;
    const int page = static_cast<int>(::sysconf(_SC_PAGESIZE));
    // In a larger pipe the writes never wait, and nothing is interrupted.
    const int size = ::fcntl(pipe.write_end(), F_SETPIPE_SZ, page);
    if (size != page) {
        throw std::runtime_error("the pipe cannot be made a page long: " +
                                 (size < 0 ? std::string(std::strerror(errno)) : std::to_string(size) + " bytes"));
    }
    const pid_t writer = ::fork();
    if (writer < 0) {
        throw std::runtime_error("fork failed");
    }
    if (writer == 0) {
        pipe.close_read();
        write_lines_under_a_timer(pipe.write_end(), lines);
    }
    pipe.close_write();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int held = 0; wait_until_full && held < page && std::chrono::steady_clock::now() < deadline;) {
        ::usleep(1000);
        ::ioctl(pipe.read_end(), FIONREAD, &held);
    }
    if (wait_until_full) {
        ::usleep(20000);
    }
    sent result{false, -1, {}};
    result.ended = read_slowly(pipe.read_end(), result.received, expected_size, deadline);
    if (!result.ended) {
        ::kill(writer, SIGKILL);
    }
    ::waitpid(writer, &result.status, 0);
    return result;
}

void expect_sent(const sent& result, const std::string& expected) {
    EXPECT_TRUE(result.ended) << "the writer wrote more than the lines, or was still writing after 10 seconds";
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << "writer status " << result.status;
    EXPECT_TRUE(result.received == expected) << describe_difference(result.received, expected);
}

// Lines larger than the pipe, written while a timer interrupts the writer as it waits for room, so that
// writev returns after part of a line or fails with EINTR: each line still arrives whole and once, in
// order.
TEST(text_mode_output, sends_whole_lines_through_interrupted_writes) {
    std::vector<std::string> lines;
    std::string expected;
    for (std::size_t i = 0; i < 6; ++i) {
        std::string line(70000 + 1000 * i, ' ');
        for (std::size_t j = 0; j < line.size(); ++j) {
            line[j] = static_cast<char>('a' + (7 * i + 13 * j + j / 26) % 26);
        }
        expected += line + "\r\n";
        lines.push_back(std::move(line));
    }
    expect_sent(send_through_a_page(lines, expected.size(), false), expected);
}

// A line of a page, or of a page less one byte, fills the pipe up to the end of its text or up to its CR:
// the interrupted write returns there, and the rest is sent from the next piece or from within it.
TEST(text_mode_output, goes_on_from_the_next_piece_after_an_interrupted_write) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t size : {page, page - 1}) {
        SCOPED_TRACE(size);
        const std::string line(size, 'x');
        expect_sent(send_through_a_page({line}, size + 2, true), line + "\r\n");
    }
}

// A file size limit makes the first write partial and the next one fail: the line goes out up to the
// limit, and the failure of the write that would send the rest is reported. The limits cut inside the
// text, at its end and inside the CR LF, so that the write goes on from each piece and from the next.
TEST(text_mode_output, goes_on_after_a_partial_write) {
    for (const char* kept : {"abcd", "abcdef", "abcdef\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(kept)));
        temp_dir dir;
        const std::string path = dir.path() + "/out";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        rlimit old_limit;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit limit = old_limit;
        limit.rlim_cur = std::strlen(kept);
        auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        text_mode_output out(fd);
        const bool written = out.write_line("abcdef", 6);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        ::signal(SIGXFSZ, old_handler);
        ::close(fd);
        EXPECT_FALSE(written);
        EXPECT_EQ(out.error(), EFBIG);
        EXPECT_EQ(read_file(path), kept);
    }
}

TEST(text_mode_output, reports_a_failed_write) {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    text_mode_output out(fd);
    EXPECT_FALSE(out.write_line("line", 4));
    EXPECT_EQ(out.error(), ENOSPC);
    ::close(fd);
}

}  // namespace
