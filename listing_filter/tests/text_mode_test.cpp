// Tests of the text-mode layer: input translation at every chunk size, the end of input, scanning in
// place, and output.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <istream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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

// Sends raw bytes through a pipe into a text_mode_input whose chunks hold buffer_size bytes.
std::string read_in_text_mode(const std::string& raw, std::size_t buffer_size) {
    pipe_pair pipe;
    EXPECT_EQ(::write(pipe.write_end(), raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    pipe.close_write();
    text_mode_input buffer(pipe.read_end(), buffer_size);
    std::istream in(&buffer);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct translation_case {
    std::string raw;
    std::string text;
};

// Small chunk sizes put a CR at the end of a chunk, with its LF (or not) at the start of the next.
TEST(text_mode_input, translates_at_every_chunk_size) {
    const translation_case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"\r\n\r\n\r\n", "\n\n\n"},
        {"a\rb", "a\rb"},
        {"\r", "\r"},
        {"abc\r", "abc\r"},
        {"\r\r\n\r", "\r\n\r"},
        {"\n\r\n\r", "\n\n\r"},
        {"\r\r\r\n", "\r\r\n"},
        {"ab\x1a" "cd\r\n", "ab"},
        {"\x1a", ""},
        {"ab\r\x1a\n", "ab\r"},
        {"ab\r\n\x1a\r\n", "ab\n"},
        {"\0\x80\xff\x1b\x19\n"s, "\0\x80\xff\x1b\x19\n"s},
    };
    for (const auto& c : cases) {
        for (std::size_t size : {1, 2, 3, 4, 5, 7, 65536}) {
            EXPECT_EQ(read_in_text_mode(c.raw, size), c.text) << "with chunks of " << size;
        }
    }
}

TEST(text_mode_input, ends_for_good_at_0x1a) {
    pipe_pair pipe;
    const std::string raw = "ab\x1a" "cd";
    ASSERT_EQ(::write(pipe.write_end(), raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    text_mode_input buffer(pipe.read_end(), 2);
    std::istream in(&buffer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab");

    // More bytes arriving later are not read either.
    ASSERT_EQ(::write(pipe.write_end(), "ef", 2), 2);
    pipe.close_write();
    in.clear();
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
}

TEST(text_mode_input, takes_a_read_error_as_the_end) {
    temp_dir dir;
    int fd = ::open(dir.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    text_mode_input buffer(fd);
    std::istream in(&buffer);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(buffer.error(), EISDIR);
    ::close(fd);
}

TEST(text_mode_input, ends_at_a_read_error_after_some_bytes_and_keeps_its_reason) {
    for (std::size_t size : {1, 2, 3, 65536}) {
        failing_after_bytes source("ab\r\nc\r");
        if (source.fd() < 0) {
            GTEST_SKIP() << "no /proc/self/mem on this machine";
        }
        text_mode_input buffer(source.fd(), size);
        std::istream in(&buffer);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab\nc\r") << "with chunks of " << size;
        EXPECT_EQ(buffer.error(), EIO) << "with chunks of " << size;
    }
}

TEST(text_mode_input, has_no_error_at_the_end_of_a_file) {
    pipe_pair pipe;
    ASSERT_EQ(::write(pipe.write_end(), "ab", 2), 2);
    pipe.close_write();
    text_mode_input buffer(pipe.read_end());
    std::istream in(&buffer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab");
    EXPECT_EQ(buffer.error(), 0);
}

// Scanning in place: nothing is taken, so every byte read stays in the buffer, cut at the 0x1A.
TEST(text_mode_input, keeps_every_byte_not_taken) {
    const std::string raw = "ab\r\ncd\r" + std::string(100000, 'x') + "\r\n\x1a" "ef";
    const std::string kept = raw.substr(0, raw.find('\x1a'));
    for (std::size_t size : {1, 3, 4096, 65536}) {
        file_input file(raw, size);
        text_mode_input& input = file.input();
        EXPECT_EQ(input.next(), input.end());
        while (input.read_more()) {
            EXPECT_FALSE(input.reached_end());
        }
        EXPECT_TRUE(input.reached_end());
        EXPECT_EQ(std::string(input.next(), input.end()), kept) << "with chunks of " << size;
        EXPECT_FALSE(input.read_more());
    }
}

// What is taken is gone; the stream interface reads on from there, as text.
TEST(text_mode_input, reads_on_as_text_after_a_take) {
    for (std::size_t size : {1, 2, 5, 65536}) {
        file_input file("ab\r\ncd\r\r\nef\r", size);
        text_mode_input& input = file.input();
        while (input.end() - input.next() < 3 && input.read_more()) {
        }
        ASSERT_EQ(std::string(input.next(), input.next() + 3), "ab\r");
        input.take_to(input.next() + 1);
        EXPECT_EQ(file.text_left(), "b\ncd\r\nef\r") << "with chunks of " << size;
        EXPECT_EQ(input.next(), input.end());
        EXPECT_FALSE(input.read_more());
    }
}

TEST(text_mode_output, writes_every_line_feed_as_cr_lf) {
    const translation_case cases[] = {
        {"", ""},
        {"\n", "\r\n"},
        {"a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"a\rb\r", "a\rb\r"},
        {"\r\n", "\r\r\n"},
        {"\0\n\xff"s, "\0\r\n\xff"s},
    };
    for (const auto& c : cases) {
        pipe_pair pipe;
        text_mode_output out(pipe.write_end());
        out.write(c.raw.data(), c.raw.size());
        EXPECT_TRUE(out.flush());
        pipe.close_write();
        EXPECT_EQ(read_all(pipe.read_end()), c.text);
    }
}

TEST(text_mode_output, writes_a_line_with_cr_lf_after_what_is_buffered) {
    pipe_pair pipe;
    text_mode_output out(pipe.write_end());
    EXPECT_TRUE(out.write_line("a\rb", 3));
    EXPECT_TRUE(out.write_line("", 0));
    out.write("c\nd", 3);
    EXPECT_TRUE(out.write_line("\0e"s.data(), 2));
    pipe.close_write();
    EXPECT_EQ(read_all(pipe.read_end()), "a\rb\r\n\r\nc\r\nd\0e\r\n"s);
}

// A file size limit makes the first write partial and the next one fail: the line goes out up to the
// limit, and the failure of the write that would send the rest is reported.
TEST(text_mode_output, goes_on_after_a_partial_write) {
    temp_dir dir;
    const std::string path = dir.path() + "/out";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = 4;
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    text_mode_output out(fd);
    const bool written = out.write_line("abcdef", 6);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ::close(fd);
    EXPECT_FALSE(written);
    EXPECT_EQ(out.error(), EFBIG);
    EXPECT_EQ(read_file(path), "abcd");
}

TEST(text_mode_output, reports_a_failed_write) {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    text_mode_output out(fd);
    out.write("line\n", 5);
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(out.error(), ENOSPC);
    ::close(fd);
}

}  // namespace
