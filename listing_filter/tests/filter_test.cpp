// Tests of read_rest_of_line and trim_leading_blanks on their own, over string streams, and of the pass
// loop at a read error.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "filter.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

struct trim_case {
    std::string text;
    std::string expected;
};

TEST(trim_leading_blanks, removes_only_the_leading_run_of_blanks) {
    const trim_case cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"\r\r  \n\t\f\v \n", ""},
        {"abc", "abc"},
        {"a b  ", "a b  "},
        {"\n x", "x"},
        {" \t word  \t", "word  \t"},
        {"\0 a"s, "\0 a"s},
        {" \x01 a", "\x01 a"},
        {"\x7f", "\x7f"},
        {"\t\xa0 x", "\xa0 x"},
        {"\x85", "\x85"},
        {"\xff", "\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_leading_blanks(c.text), c.expected) << "text of size " << c.text.size();
    }
}

// Every byte value: exactly the six blanks are removed, whatever the sign of char.
TEST(trim_leading_blanks, classifies_every_byte_value) {
    const std::string blanks = " \t\n\v\f\r";
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        const bool blank = blanks.find(c) != std::string::npos;
        EXPECT_EQ(trim_leading_blanks(std::string(1, c) + "x"), blank ? "x" : std::string(1, c) + "x")
            << "byte " << value;
    }
}

struct rest_case {
    std::string input;
    std::string expected;
    bool failed_after;
    std::string left_in_stream;
};

TEST(read_rest_of_line, takes_the_rest_of_the_current_line) {
    const rest_case cases[] = {
        {"\nnext", "", false, "next"},
        {" two words\nnext line\n", "two words", false, "next line\n"},
        {"", "", true, ""},
        {"  \t\n", "", false, ""},
        {" a b", "a b", true, ""},
        {" \f\x01" "a\0\xff\r\v \n"s, "\x01" "a\0\xff\r\v "s, false, ""},
        {"\xff\xff\nx", "\xff\xff", false, "x"},
        {"\r a\r\r\nb", "a\r\r", false, "b"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        EXPECT_EQ(read_rest_of_line(in), c.expected) << "input of size " << c.input.size();
        EXPECT_EQ(in.fail(), c.failed_after) << "input of size " << c.input.size();
        in.clear();
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.left_in_stream);
    }
}

TEST(read_rest_of_line, on_a_stream_already_at_the_end_returns_empty_and_fails) {
    std::istringstream in("word");
    std::string word;
    read_word(in, word);
    ASSERT_EQ(word, "word");
    ASSERT_TRUE(in.eof());
    ASSERT_FALSE(in.fail());

    EXPECT_EQ(read_rest_of_line(in), "");
    EXPECT_TRUE(in.fail());
}

// The input ends at the error: the pass that meets it writes its line, and the lines before stay written.
TEST(filter_listing, ends_the_input_at_a_read_error) {
    failing_after_bytes source("a b c\r\nd e f\r\ng h");
    if (source.fd() < 0) {
        GTEST_SKIP() << "no /proc/self/mem on this machine";
    }
    text_mode_input input_buffer(source.fd(), 4);
    std::istream in(&input_buffer);
    temp_dir dir;
    const std::string out_path = dir.path() + "/out";
    int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out_fd, 0);
    text_mode_output out(out_fd);
    EXPECT_TRUE(filter_listing(in, out));
    ::close(out_fd);
    EXPECT_EQ(read_file(out_path), "c\r\nf\r\n\r\n");
    EXPECT_EQ(input_buffer.error(), EIO);
}

}  // namespace
