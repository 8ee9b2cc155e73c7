// Tests of whole runs: expression texts through `run_source` with their exact results, calls of
// builtins through CALL, nested `eval`, the "null pointer" error and the registration of builtins.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "eval.h"
#include "js.h"
#include "quoted_text.h"

namespace {

using texts = std::vector<std::string>;

// A file name of this process's own, so that test runs side by side do not share files.
std::filesystem::path scratch_file(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("eval_run_test_" + name + "_" + std::to_string(getpid()) + ".txt");
}

// What the recording builtins saw: each argument's type and text, per call.
std::vector<texts> recorded_calls;

value record_arguments(arg_list* args) {
  texts seen;
  for (value* v : args->items)
    seen.push_back(std::to_string(v->type) + ":" + v->text);
  recorded_calls.push_back(seen);
  return value(static_cast<std::int32_t>(args->size()));
}

value code_length(arg_list*) {
  return value(static_cast<std::int32_t>(the_evaluator->code.size()));
}

value fail(arg_list* args) {
  args->get(0)->to_string();
  throw js::js_exception("failed on purpose", "test", 1);
}

class run_test : public testing::Test {
 protected:
  void SetUp() override {
    previous = the_evaluator;
    the_evaluator = &engine;
    register_builtins();
    engine.register_builtin("record", reinterpret_cast<untyped_function>(&record_arguments), 1);
    engine.register_builtin("code_length", reinterpret_cast<untyped_function>(&code_length), 0);
    engine.register_builtin("fail", reinterpret_cast<untyped_function>(&fail), 1);
    recorded_calls.clear();
  }
  void TearDown() override {
    the_evaluator = previous;
    release_objects();
  }

  texts stack() {
    texts bottom_first;
    for (std::stack<std::string> copy = engine.operands; !copy.empty(); copy.pop())
      bottom_first.insert(bottom_first.begin(), copy.top());
    return bottom_first;
  }

  evaluator engine;
  evaluator* previous = nullptr;
};

struct run_case {
  std::string source;
  std::string result;
};

void PrintTo(const run_case& c, std::ostream* out) {
  *out << quoted_text(c.source) << " -> " << quoted_text(c.result);
}

class RunTable : public run_test, public testing::WithParamInterface<run_case> {};

// Each text runs on a fresh evaluator and leaves nothing on the operand stack.
TEST_P(RunTable, GivesTheExactResultText) {
  const run_case& c = GetParam();
  EXPECT_EQ(run_source(c.source), c.result) << "source: " << c.source;
  EXPECT_EQ(stack(), texts{}) << "source: " << c.source;
  EXPECT_TRUE(engine.tokens.empty() && engine.code.empty());
}

INSTANTIATE_TEST_SUITE_P(
    PrecedenceAndGrouping, RunTable,
    testing::Values(run_case{"1+2", "3"}, run_case{"1 + 2 * 3", "7"}, run_case{"(1 + 2) * 3", "9"},
                    run_case{"8 - 2 - 1", "7"}, run_case{"2 * 1 << 3", "16"},
                    run_case{"10 - 4 + 3", "3"}, run_case{"100 / 10 / 5", "50"},
                    run_case{"1 < 2 < 3", "0"}, run_case{"0 && 1 || 1", "0"},
                    run_case{"- 3 + 5", "2"}, run_case{"- - 4", "4"}, run_case{"~5", "FFFFFFFA"},
                    run_case{"~0 + 1", "1"}, run_case{"7 / 0", "0"}, run_case{"7 % 0", "7"},
                    run_case{"1 << 40", "256"}, run_case{"65536 * 65536", "0"},
                    run_case{"2147483647 + 1", "-2147483648"}, run_case{"1 2", "1"},
                    run_case{"1 +", "1"}, run_case{"a+-b", ""}));

INSTANTIATE_TEST_SUITE_P(
    UnsignedComparison, RunTable,
    testing::Values(run_case{"-1 < 1", "0"}, run_case{"-1 > 1", "1"},
                    run_case{"-1 == 4294967295", "1"}, run_case{"10 == 010", "1"},
                    run_case{"2 < 10", "1"}, run_case{"3000000000 >= 2", "1"}));

// A literal is pushed as written and comes back as written; a computed number comes back as a
// signed decimal.
INSTANTIATE_TEST_SUITE_P(
    NumberTexts, RunTable,
    testing::Values(run_case{"4294967295", "4294967295"}, run_case{"(4294967295)", "4294967295"},
                    run_case{"010", "010"}, run_case{"4294967295 + 0", "-1"},
                    run_case{"4294967296 * 1", "0"}, run_case{"- 1", "-1"}, run_case{"0 - 1", "-1"}));

INSTANTIATE_TEST_SUITE_P(
    TextJoining, RunTable,
    testing::Values(run_case{"\"ab\"", "\"ab\""}, run_case{"\"a\" + \"b\"", "ab"},
                    run_case{"\"a\" + 1 + 2", "a3"}, run_case{"1 + 2 + \"a\"", "3"},
                    run_case{"\"x=\" + (2 * 3)", "x=6"}, run_case{"\"tab\\there\" + \"\"", "tab\there"},
                    run_case{"\"\" + \"\"", ""}, run_case{"\"say \\\"hi\\\"\" + 1", "say \"hi\"1"}));

INSTANTIATE_TEST_SUITE_P(
    VariablesWithinARun, RunTable,
    testing::Values(run_case{"x = 5", "5"}, run_case{"x = 4294967295", "-1"}, run_case{"x = -1", "-1"},
                    run_case{"x = 3000000000", "-1294967296"}, run_case{"_n = 7", "7"},
                    run_case{"(x = 2) + x * 10", "22"}, run_case{"a = b = 4", "4"},
                    run_case{"x = \"text\"", "0"}, run_case{"y", ""}, run_case{"~ (x = 5) + x", "5"}, run_case{"~(x = 5)", ""}));

INSTANTIATE_TEST_SUITE_P(
    BuiltinCalls, RunTable,
    testing::Values(run_case{"parseInt(\"42abc\")", "42"}, run_case{"parseInt(17) + 1", "18"},
                    run_case{"eval(1) + eval(2)", "3"}, run_case{"2 * eval(\"3\")", "6"},
                    run_case{"eval(\"x = 4\") + x", "8"}, run_case{"eval()", ""},
                    run_case{"eval(\"\")", ""}, run_case{"eval(\"\\\"ab\\\"\")", "\"ab\""},
                    run_case{"eval(\"eval(\\\"1+1\\\")*3\")", "6"},
                    run_case{"split(\"a,b\", \",\")", "[object int]"},
                    run_case{"code_length() + code_length()", "6"}));

TEST_F(run_test, EmptyTextReturnsAtOnceAndLeavesTheStack) {
  engine.operands.push("7");
  EXPECT_EQ(run_source(""), "");
  EXPECT_EQ(stack(), texts{"7"});
}

TEST_F(run_test, VariablesLastAcrossRuns) {
  EXPECT_EQ(run_source("y"), "");
  EXPECT_EQ(run_source("x = 5"), "5");
  EXPECT_EQ(run_source("x"), "5");
  EXPECT_EQ(run_source("x = x + 1"), "6");
  EXPECT_EQ(run_source("eval(\"x\") * x"), "36");
  EXPECT_EQ(engine.variables.size(), 1u);
}

// A call with three arguments leaves them on the shared stack; later runs that push nothing
// take them off one by one, and a blank text is a run too.
TEST_F(run_test, LeftoversStayOnTheSharedStack) {
  EXPECT_EQ(run_source("record(1, 2, 3)"), "3");
  EXPECT_TRUE(recorded_calls.empty());
  EXPECT_EQ(stack(), (texts{"1", "2"}));
  EXPECT_EQ(run_source("nosuchvariable"), "2");
  EXPECT_EQ(run_source(""), "");
  EXPECT_EQ(run_source("   "), "1");
  EXPECT_EQ(run_source("abc"), "");
  EXPECT_EQ(stack(), texts{});
}

TEST_F(run_test, ArgumentsArriveAsStringsWithoutQuotesLeftFirst) {
  EXPECT_EQ(run_source("record(\"ab\") + record(12) + record(\"\") + record(\"\\\"\")"), "4");
  EXPECT_EQ(run_source("record()"), "0");
  const std::string s = std::to_string(string_type) + ":";
  EXPECT_EQ(recorded_calls, (std::vector<texts>{{s + "ab"}, {s + "12"}, {s + ""}, {s + "\""}, {}}));
  recorded_calls.clear();
  EXPECT_EQ(run_source("record(\"f\", \"data\") + record(1, x = 2)"), "4");
  EXPECT_EQ(recorded_calls, (std::vector<texts>{{s + "f", s + "data"}, {s + "1", s + "2"}}));
}

TEST_F(run_test, UndefinedResultsPushTheirTextForm) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_source("print(\"hi\") + \"!\""), "undefined!");
  EXPECT_EQ(run_source("0 && print(1)"), "0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hi\n1\n");
}

TEST_F(run_test, WriteFileTakesItsTwoArgumentsAsTexts) {
  const std::filesystem::path file = scratch_file("write");
  EXPECT_EQ(run_source("write_file(\"" + file.string() + "\", \"data\")"), "undefined");
  std::ifstream in(file);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "data");
  std::filesystem::remove(file);
}

void expect_script_error(const std::string& source, const std::string& message, const std::string& file,
                         int line) {
  try {
    run_source(source);
    ADD_FAILURE() << "no error from " << source;
  } catch (const js::js_exception& error) {
    EXPECT_EQ(std::string(error.message), message) << source;
    EXPECT_EQ(std::string(error.file), file) << source;
    EXPECT_EQ(error.line, line) << source;
  }
}

// An unregistered name throws before any operand is taken, whatever the count, and stays
// entered without a function. Names match with their case.
TEST_F(run_test, UnregisteredNameRaisesNullPointer) {
  expect_script_error("nosuch()", "null pointer", "eval", 775);
  expect_script_error("Print(1)", "null pointer", "eval", 775);
  EXPECT_EQ(stack(), texts{"1"});
  expect_script_error("nosuch(2, 3, 4)", "null pointer", "eval", 775);
  EXPECT_EQ(stack(), (texts{"1", "2", "3", "4"}));
  EXPECT_EQ(engine.builtins.count("nosuch"), 1u);
  EXPECT_EQ(engine.builtins.at("nosuch"), nullptr);
  expect_script_error("nosuch()", "null pointer", "eval", 775);
}

TEST_F(run_test, TooFewArgumentsRaiseTheMissingArgumentError) {
  expect_script_error("write_file(\"f\")", "missing argument...", "js", 0);
  expect_script_error("parseInt()", "missing argument...", "js", 0);
}

// The failing builtin has taken its operand; nothing is pushed and nothing is put back. The
// argument value it was given is released all the same (the sanitizer build checks leaks).
TEST_F(run_test, AnErrorLeavesTheFailedRunInPlace) {
  expect_script_error("5 + fail(\"x\")", "failed on purpose", "test", 1);
  EXPECT_EQ(stack(), texts{"5"});
  EXPECT_FALSE(engine.code.empty());
  EXPECT_EQ(engine.code.back().opcode, opcode::ADD);
  expect_script_error("1 + eval(\"2 * nosuch()\")", "null pointer", "eval", 775);
  EXPECT_EQ(engine.tokens.size(), 5u);
  EXPECT_EQ(engine.tokens[0].text, "2");
}

// The inner code is far longer than the outer one, so restoring the outer code moves it to
// new storage; the outer run goes on with the instruction after its CALL.
TEST_F(run_test, NestedRunsRestoreTheOuterCode) {
  std::string long_text = "0";
  for (int i = 1; i <= 100; ++i) long_text += " + " + std::to_string(i);
  engine.operands.push("below");
  EXPECT_EQ(run_source("code_length() + eval(\"" + long_text + "\") + code_length()"), "5062");
  EXPECT_EQ(stack(), texts{"below"});
  EXPECT_EQ(run_source("eval(\"eval(\\\"eval(7)\\\")\") + 1"), "8");
}

std::string chain(unsigned terms, const std::string& op) {
  std::string text = "1";
  for (unsigned i = 1; i < terms; ++i) text += op + "1";
  return text;
}

// A chain of one level costs no nesting, however long; it still groups to the right.
TEST_F(run_test, LongChainsGiveTheirRightResults) {
  EXPECT_EQ(run_source(chain(2000, "+")), "2000");
  EXPECT_EQ(run_source(chain(100000, "+")), "100000");
  EXPECT_EQ(run_source(chain(100000, " - ")), "0");
  EXPECT_EQ(run_source(chain(100001, " - ")), "1");
  EXPECT_EQ(run_source("2 * (" + chain(100000, "+") + ") - " + chain(3000, "*")), "199999");
  EXPECT_EQ(stack(), texts{});
}

// Text that evals itself through a file would recurse without end; the run limit turns it into a
// script error, and the count of active runs is back to zero afterwards.
TEST_F(run_test, SelfEvaluatingTextStopsAtTheRunLimit) {
  const std::filesystem::path file = scratch_file("self");
  const std::string source = "eval(read_file(\"" + file.string() + "\"))";
  std::ofstream(file) << source;
  expect_script_error(source, "eval nested too deeply", "eval", 0);
  EXPECT_EQ(engine.active_runs, 0u);
  std::filesystem::remove(file);
}

TEST_F(run_test, EvalBuiltinConvertsOnlyItsFirstArgument) {
  value source(std::string("1+2"));
  value seven(static_cast<std::int32_t>(7));
  value second(static_cast<std::int32_t>(2));
  std::unique_ptr<arg_list> args(make_args(arg_format(2).c_str(), &seven, &second));
  value result = js::eval(args.get());
  EXPECT_EQ(result.type, string_type);
  EXPECT_EQ(result.class_name, "String");
  EXPECT_EQ(result.text, "7");
  EXPECT_EQ(seven.type, string_type);
  EXPECT_EQ(seven.text, "7");
  EXPECT_EQ(second.type, int_type);
  std::unique_ptr<arg_list> one(make_args(arg_format(1).c_str(), &source));
  EXPECT_EQ(js::eval(one.get()).text, "3");
}

TEST_F(run_test, EvalWithNoArgumentOrEmptyTextDoesNotRun) {
  engine.operands.push("kept");
  std::unique_ptr<arg_list> none(make_args(arg_format(0).c_str()));
  value result = js::eval(none.get());
  EXPECT_EQ(result.type, string_type);
  EXPECT_EQ(result.text, "");
  value empty(std::string(""));
  std::unique_ptr<arg_list> one(make_args(arg_format(1).c_str(), &empty));
  EXPECT_EQ(js::eval(one.get()).text, "");
  EXPECT_EQ(stack(), texts{"kept"});
}

TEST(Registration, NineBuiltinsInTheirFixedOrder) {
  texts names;
  std::vector<int> arities;
  for (const js::builtin_entry& entry : script_builtins()) {
    names.push_back(entry.name);
    arities.push_back(entry.arity);
  }
  EXPECT_EQ(names, (texts{"read_file", "write_file", "split", "parseInt", "print", "print2", "exit",
                          "input", "eval"}));
  EXPECT_EQ(arities, (std::vector<int>{1, 2, 2, 1, 1, 1, 1, 1, 1}));

  evaluator engine;
  evaluator* previous = the_evaluator;
  the_evaluator = &engine;
  register_builtins();
  the_evaluator = previous;
  EXPECT_EQ(engine.builtins.size(), 9u);
  EXPECT_EQ(engine.arities.size(), 9u);
  EXPECT_EQ(engine.builtins.at("eval"), reinterpret_cast<untyped_function>(&js::eval));
  EXPECT_EQ(engine.arities.at("split"), 2);
}

}  // namespace
