// Tests of the builtins: console output and input, number parsing, exit, files and split.

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "quoted_text.h"
#include "runtime_fixture.h"

namespace js {

// Shows a builtin by its name in test listings.
void PrintTo(const builtin_entry& entry, std::ostream* out) { *out << entry.name; }

}  // namespace js

namespace {

namespace fs = std::filesystem;

// Calls a builtin with a list of the given values, as the callers in the runtime build it.
value call(builtin_function function, std::initializer_list<value*> arguments) {
    // A builtin receives a pointer to an arg_list of value pointers, and the values stay in the
    // caller. Any conversion a builtin makes to an argument is therefore still visible to the test
    // afterwards.
    arg_list list;
    for (value* argument : arguments) {
        list.push(argument);
    }
    return function(&list);
}

// Returns what the action wrote to standard output while it ran, using gtest's internal capture.
std::string captured_output(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

std::string file_content(const fs::path& path) {
    // Reads in binary mode through istreambuf_iterator, which skips no whitespace and stops at no
    // zero byte, so the result is the file's exact bytes.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_content(const fs::path& path, const std::string& content) {
    // The stream is a temporary. It is closed and flushed at the end of this statement, before any
    // test reads the file.
    std::ofstream(path, std::ios::binary) << content;
}

// Every byte value, line ends of both kinds among them.
std::string every_byte() {
    // The leading "a\r\nb\n" is followed by all 256 byte values from 0 to 255, giving 261 bytes.
    // Any translation of line ends or stop at a zero byte would change the content.
    std::string bytes = "a\r\nb\n";
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Runs f, which must throw the runtime's script error with the given message and line.
void expect_script_error(const std::function<void()>& f, const char* message, std::int32_t line) {
    try {
        f();
        // Reached only when f returns normally. An exception of another type is not caught here
        // and fails the test on its own.
        ADD_FAILURE() << "no script error";
    } catch (const js::js_exception& error) {
        EXPECT_STREQ(error.get_message(), message);
        // Every script error checked here reports the file "js". The line differs by case: 0 for a
        // missing argument, 1664 for reading, 1681 for writing.
        EXPECT_STREQ(error.get_file(), "js");
        EXPECT_EQ(error.get_line(), line);
    }
}

// A fresh directory for the files of one test.
class file_test : public runtime_test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern is held in a std::string
        // whose data() is writable.
        std::string pattern = (fs::temp_directory_path() / "script_runtime_XXXXXX").string();
        // ASSERT in SetUp stops the test before its body runs when no directory could be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        // The directory and its files are removed first, then the base fixture's own TearDown
        // still runs.
        fs::remove_all(directory);
        runtime_test::TearDown();
    }
    // Gives the full path inside this test's directory as a script string value.
    value name_of(const std::string& file) const { return value((directory / file).string()); }

    // Set in SetUp from the name mkdtemp filled in. Every file of the test lives below it and is
    // removed with it.
    fs::path directory;
};

// ---- Console ----

struct print_case {
    // Becomes the test name suffix through the name generator, and is what PrintTo shows.
    const char* name;
    // A factory rather than a value, so each run gets a fresh argument that print may convert in
    // place.
    std::function<value()> make;
    // The exact expected stdout, including the line end that print adds.
    std::string output;
};

// gtest finds PrintTo by argument-dependent lookup in the type's namespace, so failures show only
// the case name.
void PrintTo(const print_case& c, std::ostream* out) { *out << c.name; }

class print_test : public runtime_test, public testing::WithParamInterface<print_case> {};

TEST_P(print_test, WritesTheTextAndALineEndAndLeavesTheArgumentAString) {
    value argument = GetParam().make();
    value second(7);
    value result;
    // Two arguments are passed to show that print writes only the first. The second must come back
    // still an int.
    EXPECT_EQ(captured_output([&] { result = call(js::print, {&argument, &second}); }), GetParam().output);
    EXPECT_EQ(result.type, undefined_type);
    // print converts its argument to a string in place, so the int and undefined cases also end as
    // string_type.
    EXPECT_EQ(argument.type, string_type);
    // Ties the output to the converted text. For the int case, 7 becomes the text "7" and the
    // output "7\n".
    EXPECT_EQ(argument.text + "\n", GetParam().output);
    EXPECT_EQ(second.type, int_type);
}

INSTANTIATE_TEST_SUITE_P(
    console, print_test,
    testing::Values(print_case{"string", [] { return value(std::string("Hello, World!")); }, "Hello, World!\n"},
                    print_case{"undefined", [] { return value(); }, "undefined\n"},
                    print_case{"int", [] { return value(7); }, "7\n"},
                    print_case{"zero_byte", [] { return value(std::string("a\0b", 3)); }, std::string("a\0b\n", 4)}),
    [](const testing::TestParamInfo<print_case>& info) { return std::string(info.param.name); });

TEST_F(runtime_test, Print2WritesNoLineEnd) {
    // The zero byte inside the value must be written, not taken as the end of the text.
    value first(std::string("a\0", 2));
    value second(std::string("b"));
    EXPECT_EQ(captured_output([&] {
                  // print2 writes "a\0" with no line end, so print's "b\n" follows directly,
                  // giving four bytes in all.
                  call(js::print2, {&first});
                  call(js::print, {&second});
              }),
              std::string("a\0b\n", 4));
}

struct input_case {
    const char* name;
    // Every byte fed to stdin for the whole case.
    std::string typed;
    // What each successive input call must return, one call per element.
    std::vector<std::string> lines;
};

void PrintTo(const input_case& c, std::ostream* out) { *out << c.name; }

class input_test : public runtime_test, public testing::WithParamInterface<input_case> {};

TEST_P(input_test, ReturnsOneLineOfAtMost998Bytes) {
    // The feed is held for the whole loop, so successive input calls read on through the same
    // bytes.
    const stdin_feed feed(GetParam().typed);
    for (const std::string& expected : GetParam().lines) {
        // A fresh prompt each round, since input may convert it. Its zero byte must reach stdout,
        // giving three bytes of output per call.
        value prompt(std::string("?\0>", 3));
        value line;
        EXPECT_EQ(captured_output([&] { line = call(js::input, {&prompt}); }), std::string("?\0>", 3));
        EXPECT_EQ(line.type, string_type);
        EXPECT_EQ(line.class_name, "String");
        // The line keeps its "\n". In the long_line case, 1500 x's come back as 998 bytes, then
        // the remaining 502 with the line end. After a last line without an end, and at end of
        // input, the result is "".
        EXPECT_EQ(line.text, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    console, input_test,
    testing::Values(input_case{"line", "abc\nrest\n", {"abc\n", "rest\n"}},
                    input_case{"last_line_without_end", "abc", {"abc", ""}},
                    input_case{"end_of_input", "", {""}},
                    input_case{"zero_byte", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
                    input_case{"long_line", std::string(1500, 'x') + "\n",
                               {std::string(998, 'x'), std::string(502, 'x') + "\n"}}),
    [](const testing::TestParamInfo<input_case>& info) { return std::string(info.param.name); });

struct number_case {
    // The argument text, shared by the parseInt and exit tests.
    std::string text;
    // The expected parseInt result, or the expected exit status.
    std::int32_t number;
};

// Prints the text quoted, so cases with control or zero bytes stay readable in failure messages.
std::ostream& operator<<(std::ostream& out, const number_case& c) {
    return out << quoted_text(c.text) << " -> " << c.number;
}

class parse_int_test : public runtime_test, public testing::WithParamInterface<number_case> {};

TEST_P(parse_int_test, ReadsSignAndDigitsWrappingAt32Bits) {
    value argument(GetParam().text);
    const value result = call(js::parseInt, {&argument});
    EXPECT_EQ(result.type, int_type);
    EXPECT_EQ(result.class_name, "int");
    EXPECT_EQ(result.scalar_int(), GetParam().number);
}

// Leading \t\n\v\f\r and blanks are skipped. One sign is read only when a digit follows directly,
// so "- 5" gives 0. Reading stops at the first non-digit or zero byte, so "1\0002" gives 1. Values
// wrap modulo 2^32: "2147483648" gives INT_MIN, "-2147483649" gives INT_MAX, "4294967299" gives 3.
INSTANTIATE_TEST_SUITE_P(console, parse_int_test,
                         testing::Values(number_case{"  -12abc", -12}, number_case{"+7", 7}, number_case{"abc", 0},
                                         number_case{"", 0}, number_case{"- 5", 0}, number_case{"\t\n\v\f\r 42", 42},
                                         number_case{"2147483647", INT_MAX}, number_case{"2147483648", INT_MIN},
                                         number_case{"-2147483649", INT_MAX}, number_case{"4294967299", 3},
                                         number_case{"99999999999999999999", 1661992959},
                                         number_case{std::string("1\0002", 3), 1}));

TEST_F(runtime_test, ParseIntTurnsItsArgumentIntoAString) {
    // The int argument is converted in place to the string "5", and that text is what gets parsed.
    value argument(5);
    EXPECT_EQ(call(js::parseInt, {&argument}).scalar_int(), 5);
    EXPECT_EQ(argument.type, string_type);
    EXPECT_EQ(argument.text, "5");
}

TEST(exit_builtin, EndsTheProcessWithTheWrappedStatusAfterFlushingOutput) {
    // The process id in the name keeps concurrent runs of the suite apart.
    const fs::path output = fs::temp_directory_path() / ("script_exit_" + std::to_string(getpid()));
    // The status keeps its low eight bits: " -1" gives 255, and "+258x", parsed as 258, gives 2.
    for (const number_case& status : {number_case{"3", 3}, number_case{" -1", 255}, number_case{"+258x", 2}}) {
        // EXPECT_EXIT runs the block in a child process, so the freopen and the exit affect only
        // the child. The parent then reads the file.
        EXPECT_EXIT(
            {
                std::freopen(output.c_str(), "wb", stdout);
                value before(std::string("before"));
                value code(status.text);
                call(js::print2, {&before});
                call(js::exit, {&code});
            },
            testing::ExitedWithCode(status.number), "")
            << status;
        // Standard output redirected to a file is fully buffered. "before", with no line end, can
        // only be in the file if exit flushed stdout before ending the process.
        EXPECT_EQ(file_content(output), "before");
    }
    // "wb" truncates the file for each status, and it is removed only after the last one.
    fs::remove(output);
}

// ---- Arguments ----

class missing_argument_test : public file_test, public testing::WithParamInterface<js::builtin_entry> {};

// One argument fewer than the builtin reads: nothing outside the list is read, and nothing is done.
TEST_P(missing_argument_test, ReportsTheMissingArgument) {
    std::vector<value> values;
    values.reserve(2);
    // Gives arity - 1 arguments, each naming "created" in the test directory, so any file work
    // done with them would leave that file behind.
    for (int index = 1; index < GetParam().arity; ++index) {
        values.push_back(name_of("created"));
    }
    // Pointers are taken only after every value is in place, so growth of the vector cannot leave
    // them dangling.
    arg_list list;
    for (value& argument : values) {
        list.push(&argument);
    }
    testing::internal::CaptureStdout();
    expect_script_error([&] { GetParam().function(&list); }, "missing argument...", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(directory / "created"));
}

// Runs once per entry of runtime_builtins, each test named after its builtin.
INSTANTIATE_TEST_SUITE_P(builtins, missing_argument_test, testing::ValuesIn(js::runtime_builtins),
                         [](const testing::TestParamInfo<js::builtin_entry>& info) {
                             return std::string(info.param.name);
                         });

// ---- Files ----

TEST_F(file_test, ReadFileReturnsEveryByte) {
    write_content(directory / "data", every_byte());
    write_content(directory / "empty", "");
    value data = name_of("data");
    value empty = name_of("empty");
    // Every byte, zero bytes and both kinds of line end included, comes back unchanged.
    EXPECT_EQ(call(js::read_file, {&data}).text, every_byte());
    const value nothing = call(js::read_file, {&empty});
    // An empty file still gives a string value.
    EXPECT_EQ(nothing.type, string_type);
    EXPECT_EQ(nothing.text, "");
}

TEST_F(file_test, ReadFileReportsWhatItCannotOpenOrRead) {
    write_content(directory / "a", "content");
    // Three names that cannot be read: a missing file, a directory, and the path of "a" followed
    // by a zero byte and "b". The last must fail too, not open "a" by the text before the zero
    // byte.
    for (const std::string& name :
         {(directory / "missing").string(), directory.string(), (directory / "a").string() + std::string(1, '\0') + "b"}) {
        value argument(name);
        expect_script_error([&] { call(js::read_file, {&argument}); }, "unable to read file...", 1664);
        // The name was converted to a string before the failure and stays so.
        EXPECT_EQ(argument.type, string_type);
    }
}

TEST_F(file_test, WriteFileReplacesTheWholeContent) {
    value name = name_of("out");
    value data(every_byte());
    // write_file returns undefined, and the file holds the data byte for byte.
    const value result = call(js::write_file, {&name, &data});
    EXPECT_EQ(result.type, undefined_type);
    EXPECT_EQ(file_content(directory / "out"), every_byte());

    value number(-42);
    // A number is written as its text, and the argument itself becomes the string "-42".
    call(js::write_file, {&name, &number});
    EXPECT_EQ(file_content(directory / "out"), "-42");
    EXPECT_EQ(number.type, string_type);

    value nothing(std::string(""));
    // An empty string still leaves the file in place, truncated to zero bytes.
    call(js::write_file, {&name, &nothing});
    EXPECT_TRUE(fs::exists(directory / "out"));
    EXPECT_EQ(fs::file_size(directory / "out"), 0u);
}

TEST_F(file_test, WriteFileReportsFailedOpenWriteAndClose) {
    // Opening fails because the directory "missing" does not exist.
    value in_missing_directory = name_of("missing/out");
    // On Linux, /dev/full opens, but writing to it fails for lack of space. This reaches the write
    // or close failure rather than the open failure.
    value full_device(std::string("/dev/full"));
    for (value* name : {&in_missing_directory, &full_device}) {
        value data(12);
        expect_script_error([&] { call(js::write_file, {name, &data}); }, "unable to write file...", 1681);
        EXPECT_EQ(name->type, string_type);
        EXPECT_EQ(data.type, string_type);
    }
    // write_file does not create the missing directory.
    EXPECT_FALSE(fs::exists(directory / "missing"));
}

// ---- split ----

struct split_case {
    const char* name;
    std::string source;
    std::string delimiters;
    std::vector<std::string> tokens;
};

void PrintTo(const split_case& c, std::ostream* out) { *out << c.name; }

class split_test : public runtime_test, public testing::WithParamInterface<split_case> {};

TEST_P(split_test, CutsAtAnyDelimiterIntoNumberedElements) {
    value source(GetParam().source);
    value delimiters(GetParam().delimiters);
    value result = call(js::split, {&source, &delimiters});

    // split returns an object value of class "int". Its target is an int record with scalar 0 that
    // carries the tokens as elements.
    EXPECT_EQ(result.type, object_type);
    EXPECT_EQ(result.class_name, "int");
    ASSERT_NE(result.target, nullptr);
    const value& object = *result.target;
    EXPECT_EQ(object.type, int_type);
    EXPECT_EQ(object.scalar_int(), 0);
    ASSERT_EQ(object.elements->size(), GetParam().tokens.size());
    std::int32_t key = 0;
    // elements iterates in key order, so the tokens must come out keyed 0, 1, 2 and in source
    // order.
    for (const auto& [element_key, element] : *object.elements) {
        EXPECT_EQ(element_key.type, int_type);
        EXPECT_EQ(element_key.scalar_int(), key);
        EXPECT_EQ(element.type, string_type);
        EXPECT_EQ(element.text, GetParam().tokens[static_cast<std::size_t>(key)]);
        ++key;
    }
    // With no tokens the object has no properties at all, not even a "length" of 0.
    if (GetParam().tokens.empty()) {
        EXPECT_TRUE(object.properties->empty());
    } else {
        const value& length = object.properties->at("length");
        EXPECT_EQ(length.type, int_type);
        EXPECT_EQ(length.scalar_int(), key);
    }
    // The string form of the result follows its class name.
    EXPECT_EQ(result.to_string(), "[object int]");
}

// Runs of delimiters, and leading or trailing ones, make no empty tokens. An empty delimiter set
// returns the whole text as one token. A zero byte ends both the text and the delimiter set, so "c
// d" is never read and the "-" after the zero in " \0-" is no delimiter.
INSTANTIATE_TEST_SUITE_P(
    text, split_test,
    testing::Values(split_case{"single_blanks", "a b c", " ", {"a", "b", "c"}},
                    split_case{"runs_and_ends", "  a   b  ", " ", {"a", "b"}},
                    split_case{"two_delimiters", "a,b;c", ",;", {"a", "b", "c"}},
                    split_case{"no_delimiters", "a b", "", {"a b"}},
                    split_case{"empty_text", "", " ", {}},
                    split_case{"delimiters_only", "   ", " ", {}},
                    split_case{"equal_tokens", "x x", " ", {"x", "x"}},
                    split_case{"zero_byte_in_text", std::string("a b\0c d", 7), " ", {"a", "b"}},
                    split_case{"zero_byte_in_delimiters", "a-b c", std::string(" \0-", 3), {"a-b", "c"}}),
    [](const testing::TestParamInfo<split_case>& info) { return std::string(info.param.name); });

TEST_F(runtime_test, SplitLeavesItsObjectsToTheSweep) {
    value source(std::string("a b"));
    value delimiters(std::string(" "));
    {
        // ref_counts belongs to runtime_test, and it holds one entry while the result is in scope.
        const value result = call(js::split, {&source, &delimiters});
        EXPECT_EQ(ref_counts.size(), 1u);
    }
    // After the result's destructor has run, the count has risen to two rather than fallen.
    EXPECT_EQ(ref_counts.size(), 2u);
}

}  // namespace
