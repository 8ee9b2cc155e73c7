// Tests of the program's start-up: the "argv" array, the error reports, the exit code, the
// end-of-run sweep and the check of standard output, run through run_program with stand-ins for
// the compiled script.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "runtime_fixture.h"

namespace {

// A script body that records the texts of the "argv" array it is given, leaves objects in
// ref_counts and then does what the test asks.
class probe_script : public callable {
public:
    explicit probe_script(std::function<void()> then) : then(std::move(then)) {}

    value call(arg_list* args) override {
        auto* argv_array = dynamic_cast<array*>(args->get(0));
        if (argv_array != nullptr) {
            array_name = argv_array->text;
            for (value* item : argv_array->items) {
                EXPECT_EQ(item->type, string_type);
                arguments.push_back(item->text);
            }
        }
        value source(std::string("a b"));
        value delimiters(std::string(" "));
        const std::unique_ptr<arg_list> split_args(make_args(arg_format(2).c_str(), &source, &delimiters));
        value kept;
        kept = js::split(split_args.get());
        then();
        return value();
    }

    std::function<void()> then;
    std::string array_name;
    std::vector<std::string> arguments;
};

struct run_result {
    int exit_code;
    std::string output;
    std::string errors;
};

run_result run(std::vector<std::string> command_line, callable& body) {
    std::vector<char*> argv;
    for (std::string& argument : command_line) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exit_code = js::run_program(static_cast<int>(command_line.size()), argv.data(), body);
    run_result result{exit_code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    EXPECT_TRUE(ref_counts.empty());
    return result;
}

TEST_F(runtime_test, ArgumentsReachTheScriptAsTheArgvArray) {
    probe_script body([] {});
    const run_result result = run({"program", "one", "", "three"}, body);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(body.array_name, "argv");
    EXPECT_EQ(body.arguments, (std::vector<std::string>{"program", "one", "", "three"}));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");
}

TEST_F(runtime_test, CompiledScriptPrintsHelloAndEndsWithZero) {
    const run_result result = run({"program"}, the_script);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "Hello, World!\n");
    EXPECT_EQ(result.errors, "");
}

struct failure_case {
    const char* name;
    std::function<void()> fail;
    std::string output;
    std::string errors;
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class failure_test : public runtime_test, public testing::WithParamInterface<failure_case> {};

// Output written before the failure comes first; the objects in ref_counts are still swept.
TEST_P(failure_test, IsReportedWithStatusOne) {
    probe_script body([] {
        value before(std::string("before"));
        const std::unique_ptr<arg_list> args(make_args(arg_format(1).c_str(), &before));
        js::print(args.get());
        GetParam().fail();
    });
    const run_result result = run({"program"}, body);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "before\n" + GetParam().output);
    EXPECT_EQ(result.errors, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    start_up, failure_test,
    testing::Values(
        failure_case{"script_error", [] { throw js::js_exception("null pointer", "eval", 775); },
                     "message: null pointer\nfile: eval\nline: 775\n", ""},
        failure_case{"unreadable_file",
                     [] {
                         value name(std::string("/nonexistent/file"));
                         const std::unique_ptr<arg_list> args(make_args(arg_format(1).c_str(), &name));
                         js::read_file(args.get());
                     },
                     "message: unable to read file...\nfile: js\nline: 1664\n", ""},
        failure_case{"missing_argument",
                     [] {
                         const std::unique_ptr<arg_list> args(make_args(arg_format(0).c_str()));
                         js::print(args.get());
                     },
                     "message: missing argument...\nfile: js\nline: 0\n", ""},
        failure_case{"other_exception", [] { throw std::runtime_error("anything"); }, "",
                     "unknown exception...\n"},
        failure_case{"exception_of_no_class", [] { throw 5; }, "", "unknown exception...\n"}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Standard output failed after a script error: its report is lost with the rest, so the failure
// is told on standard error and the status is 1.
TEST_F(runtime_test, FailedStandardOutputAfterAScriptErrorIsReported) {
    probe_script body([] {
        value before(std::string("before"));
        const std::unique_ptr<arg_list> args(make_args(arg_format(1).c_str(), &before));
        js::print(args.get());
        std::cout.setstate(std::ios::badbit);
        throw js::js_exception("null pointer", "eval", 775);
    });
    const run_result result = run({"program"}, body);
    const bool failed = std::cout.bad();
    std::cout.clear();
    EXPECT_TRUE(failed);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "before\n");
    EXPECT_EQ(result.errors, "compiled_script: cannot write to standard output\n");
}

// Calls a builtin on one text.
void call_with(builtin_function function, const std::string& text) {
    value argument(text);
    const std::unique_ptr<arg_list> args(make_args(arg_format(1).c_str(), &argument));
    function(args.get());
}

struct output_way {
    const char* name;
    int buffering;
    std::function<void()> write;
    std::string errors;
};

void PrintTo(const output_way& way, std::ostream* out) { *out << way.name; }

// A run of the script with standard output on a full device. Unbuffered, each write fails at once, in
// the call that makes it; fully buffered, output waits in the buffer for a flush. The process ends with
// the run's status, or 98 if the run left counted objects.
[[noreturn]] void run_on_a_full_device(callable& body, int buffering) {
    if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(99);
    std::setvbuf(stdout, nullptr, buffering, BUFSIZ);
    char name[] = "program";
    char* argv[] = {name, nullptr};
    const int exit_code = js::run_program(1, argv, body);
    std::_Exit(ref_counts.empty() ? exit_code : 98);
}

// A pattern that matches exactly `text`.
std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (char character : text) {
        if (std::strchr("\\.^$|()[]{}*+?", character) != nullptr) pattern += '\\';
        pattern += character;
    }
    return pattern + "$";
}

class output_way_test : public testing::TestWithParam<output_way> {};

// Whichever way output leaves a run, a failed write keeps its reason, whatever later calls leave in
// errno: the failed stream's later writes and its last flush set none.
TEST_P(output_way_test, KeepsTheReasonOfAFailedWrite) {
    probe_script body([] {
        const stdin_feed no_input("");
        GetParam().write();
    });
    const std::string message = "compiled_script: cannot write to standard output: No space left on device\n";
    EXPECT_EXIT(run_on_a_full_device(body, GetParam().buffering), testing::ExitedWithCode(1),
                exactly(GetParam().errors + message));
}

INSTANTIATE_TEST_SUITE_P(
    start_up, output_way_test,
    testing::Values(
        output_way{"print_text", _IONBF, [] { call_with(js::print, "line"); errno = ENOENT; }, ""},
        output_way{"print_line_feed", _IONBF, [] { call_with(js::print, ""); errno = ENOENT; }, ""},
        output_way{"print2", _IONBF, [] { call_with(js::print2, "text"); errno = ENOENT; }, ""},
        output_way{"input_prompt", _IONBF, [] { call_with(js::input, "prompt: "); errno = ENOENT; }, ""},
        output_way{"many_lines", _IOFBF,
                   [] {
                       for (int count = 0; count < 100 && !std::cout.fail(); ++count) {
                           call_with(js::print, std::string(1000, 'x'));
                       }
                       errno = ENOENT;
                   },
                   ""},
        output_way{"error_report", _IONBF,
                   [] { throw js::js_exception("null pointer", "eval", 775); }, ""},
        output_way{"unknown_exception", _IOFBF,
                   [] {
                       call_with(js::print, "before");
                       throw std::runtime_error("anything");
                   },
                   "unknown exception...\n"}),
    [](const testing::TestParamInfo<output_way>& info) { return std::string(info.param.name); });

// A script that prints and then calls exit with the status 3. It makes no counted object: exit
// skips the sweep, and the sanitizer build would report what it left.
class exiting_script : public callable {
public:
    value call(arg_list*) override {
        value greeting(std::string("Hello"));
        value code(std::string("3"));
        const std::unique_ptr<arg_list> print_args(make_args(arg_format(1).c_str(), &greeting));
        const std::unique_ptr<arg_list> exit_args(make_args(arg_format(1).c_str(), &code));
        js::print(print_args.get());
        return js::exit(exit_args.get());
    }
};

// exit ends the process at once with its own status, whatever became of standard output, and
// nothing is written on standard error.
TEST(exit_in_a_run, KeepsItsStatusWhenStandardOutputFails) {
    exiting_script body;
    EXPECT_EXIT(run_on_a_full_device(body, _IOFBF), testing::ExitedWithCode(3), "^$");
}

}  // namespace
