// Tests of read_rest_of_line, read_word and trim_leading_blanks on their own, and of the pass loop at
// chunk edges and at a read error.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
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

// One read from a file that holds the input: the value it returns, whether it meets the end of input, and
// the bytes left behind it.
struct read_case {
    std::string input;
    std::string expected;
    bool reached_end;
    std::string left;
};

// Makes the read at several chunk sizes and checks what it returns, the end of input and the bytes left.
void expect_read(std::string_view (*read)(text_mode_input&), const read_case& c) {
    for (std::size_t chunk_size : {1, 2, 3, 65536}) {
        const std::string where =
            "input of size " + std::to_string(c.input.size()) + ", chunks of " + std::to_string(chunk_size);
        file_input file(c.input, chunk_size);
        EXPECT_EQ(read(file.input()), c.expected) << where;
        EXPECT_EQ(file.input().reached_end(), c.reached_end) << where;
        EXPECT_EQ(bytes_left(file.input()), c.left) << where;
    }
}

// The input and what is left are the text that the function reads, stored as a file holds it (each LF as
// CR LF).
TEST(read_rest_of_line, takes_the_rest_of_the_current_line) {
    const read_case cases[] = {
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
        expect_read(read_rest_of_line, {as_file_bytes(c.input), c.expected, c.reached_end, as_file_bytes(c.left)});
    }
}

TEST(read_rest_of_line, on_an_input_already_at_the_end_returns_empty) {
    file_input file("word", 65536);
    ASSERT_EQ(read_word(file.input()), "word");
    ASSERT_TRUE(file.input().reached_end());

    EXPECT_EQ(read_rest_of_line(file.input()), "");
    EXPECT_TRUE(file.input().reached_end());
}

TEST(read_word, skips_blanks_and_line_ends_and_takes_one_word) {
    const read_case cases[] = {
        {"", "", true, ""},
        {" \t\r\n\v\f\r\n ", "", true, ""},
        {"word", "word", true, ""},
        {"word rest", "word", false, " rest"},
        {"\r\n\r\n  w\x01\0\xff\x80\x1b\tx"s, "w\x01\0\xff\x80\x1b"s, false, "\tx"},
        {"a\rb", "a", false, "\rb"},
        {"ab\r\ncd", "ab", false, "\r\ncd"},
        {"ab\r", "ab", false, "\r"},
        {"ab\x1a" "cd", "ab", true, ""},
        {"\x1a" "ab", "", true, ""},
    };
    for (const auto& c : cases) {
        expect_read(read_word, c);
    }
}

// A word much longer than a chunk is held whole.
TEST(read_word, keeps_a_long_word_whole) {
    const std::string word(300000, 'w');
    file_input file(" " + word + " x", 4096);
    EXPECT_EQ(read_word(file.input()), word);
    EXPECT_EQ(read_word(file.input()), "x");
}

// Runs the pass loop over a file holding the bytes, read in chunks of the given size.
std::string filter_file(const std::string& bytes, std::size_t chunk_size) {
    file_input file(bytes, chunk_size);
    temp_dir dir;
    const std::string out_path = dir.path() + "/out";
    int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0) {
        throw std::runtime_error("cannot open " + out_path);
    }
    text_mode_output out(out_fd);
    EXPECT_TRUE(filter_listing(file.input(), out));
    ::close(out_fd);
    return read_file(out_path);
}

struct filter_case {
    std::string input;
    std::string expected;
};

// Every chunk size up to 9 puts a chunk edge at each place in these inputs: inside a CR LF pair, between a
// lone CR and what follows it, before and after a 0x1A, inside words and rests that run over many chunks.
TEST(filter_listing, keeps_the_line_end_rules_at_every_chunk_edge) {
    const std::string long_rest = "rest\rwith a lone\rCR and  blanks\x7f\xff";
    const filter_case cases[] = {
        {"w1 w2 " + long_rest + "\r\nx1 x2   " + long_rest + "\r\r\n", long_rest + "\r\n" + long_rest + "\r\r\n\r\n"},
        {"a b c\r\n\x1a" "d e f\r\n", "c\r\n\r\n"},
        {"a b c\r\x1a\nd e f\n", "c\r\r\n"},
        {"a b c\x1a\r\nd e f\n", "c\r\n"},
        {"a\r\nb\r\nc d\r\ne f g\r", "\r\n\r\ng\r\r\n"},
        {"long_first_word second_word\r\n\r\n\r\nx y z", "\r\nz\r\n"},
        {"a b\0c\r\nd e f\0\r\n"s, "\r\nf\r\n\r\n"},
        {"a b \r\r\r\r\n", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk_size = 1; chunk_size <= 9; ++chunk_size) {
            std::string output = filter_file(c.input, chunk_size);
            EXPECT_TRUE(output == c.expected) << "chunks of " << chunk_size << ": "
                                              << describe_difference(output, c.expected);
        }
    }
}

// The input ends at the error: the pass that meets it writes its line, and the lines before stay written.
TEST(filter_listing, ends_the_input_at_a_read_error) {
    failing_after_bytes source("a b c\r\nd e f\r\ng h");
    if (source.fd() < 0) {
        GTEST_SKIP() << "no /proc/self/mem on this machine";
    }
    text_mode_input input(source.fd(), 4);
    temp_dir dir;
    const std::string out_path = dir.path() + "/out";
    int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out_fd, 0);
    text_mode_output out(out_fd);
    EXPECT_TRUE(filter_listing(input, out));
    ::close(out_fd);
    EXPECT_EQ(read_file(out_path), "c\r\nf\r\n\r\n");
    EXPECT_EQ(input.error(), EIO);
}

}  // namespace
