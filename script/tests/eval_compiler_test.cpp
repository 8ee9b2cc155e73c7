// Tests of the expression compiler: the stack code that each text compiles to, the grouping of
// the precedence ladder and of long chains, the primary forms with their failures, and the bound
// on nesting.
#include <gtest/gtest.h>

#include <string>

#include "eval.h"
#include "quoted_text.h"

namespace {

// The code as "OPCODE arg1 arg2" entries joined by ", ", empty arguments left out.
std::string listing(const instruction_vector_type& code) {
  // Builds the single text the tables compare against, so a mismatch shows the whole code at once.
  std::string out;
  for (const instruction& i : code) {
    if (!out.empty()) out += ", ";
    out += i.opcode;
    if (!i.arg1.empty()) out += " " + i.arg1;
    if (!i.arg2.empty()) out += " " + i.arg2;
    // The compiler emits no labels, so every label must be empty.
    EXPECT_EQ(i.label, "");
  }
  return out;
}

struct compile_case {
  std::string source;
  // The code expected even when compiling fails. Whatever was emitted before the failure stays in
  // e.code.
  std::string code;
  // The expected return value of compile().
  bool compiled;
};

// Defined beside compile_case in the anonymous namespace, where gtest's lookup finds it.
void PrintTo(const compile_case& c, std::ostream* out) {
  *out << quoted_text(c.source) << " -> " << quoted_text(c.code) << (c.compiled ? "" : ", compile fails");
}

class CompilerTable : public ::testing::TestWithParam<compile_case> {};

TEST_P(CompilerTable, CompilesToPostfixCode) {
  const compile_case& c = GetParam();
  evaluator e;
  // compile reads the tokens that tokenize leaves, so tokenize must run first.
  e.tokenize(c.source);
  // Both the result and the code are checked, so a failed compile must leave exactly the code
  // emitted before the failure.
  EXPECT_EQ(e.compile(), c.compiled) << "source: " << c.source;
  EXPECT_EQ(listing(e.code), c.code) << "source: " << c.source;
}

// Within one level, operators group to the right: "a - b - c" gives a - (b - c). Across levels, *
// binds tighter than +, and & tighter than *, so "a & b * c" gives (a & b) * c. Tokens after a
// complete expression are ignored and compile still succeeds ("1 2", "a + b )"). A missing right
// operand fails, but its operator is still emitted: "1 +" gives PUSH 1, ADD.
INSTANTIATE_TEST_SUITE_P(
    Ladder, CompilerTable,
    ::testing::Values(
        compile_case{"a + b * 2", "PUSH a, PUSH b, PUSH 2, MUL, ADD", true},
        compile_case{"a - b - c", "PUSH a, PUSH b, PUSH c, SUB, SUB", true},
        compile_case{"a - b + c", "PUSH a, PUSH b, PUSH c, ADD, SUB", true},
        compile_case{"a / b / c", "PUSH a, PUSH b, PUSH c, DIV, DIV", true},
        compile_case{"a * b + c", "PUSH a, PUSH b, MUL, PUSH c, ADD", true},
        compile_case{"a * b & c", "PUSH a, PUSH b, PUSH c, B_AND, MUL", true},
        compile_case{"a & b * c", "PUSH a, PUSH b, B_AND, PUSH c, MUL", true},
        compile_case{"a << b | c", "PUSH a, PUSH b, PUSH c, B_OR, LSH", true},
        compile_case{"a < b == c", "PUSH a, PUSH b, PUSH c, EQ, LT", true},
        compile_case{"a && b || c", "PUSH a, PUSH b, PUSH c, OR, AND", true},
        compile_case{"a <= b", "PUSH a, PUSH b, LTEQ", true},
        compile_case{"8 - 2 - 1", "PUSH 8, PUSH 2, PUSH 1, SUB, SUB", true},
        compile_case{"a>b!=c>=d", "PUSH a, PUSH b, PUSH c, PUSH d, GTEQ, NEQ, GT", true},
        compile_case{"a%b>>c^d", "PUSH a, PUSH b, PUSH c, PUSH d, XOR, RSH, MOD", true},
        compile_case{"   ", "", false},
        compile_case{"1 2", "PUSH 1", true},
        compile_case{"a + b )", "PUSH a, PUSH b, ADD", true},
        compile_case{"1 +", "PUSH 1, ADD", false},
        compile_case{"a + b * )", "PUSH a, PUSH b, MUL, ADD", false},
        compile_case{"a+-b", "PUSH a", true},
        compile_case{")", "", false}));

// Chains of one level read in a loop give the code of the right-grouping recursion: the operands
// in order, then the operators, the last first, also when an operand fails part way.
INSTANTIATE_TEST_SUITE_P(
    Chains, CompilerTable,
    ::testing::Values(
        compile_case{"1 + 2 - 3 + 4", "PUSH 1, PUSH 2, PUSH 3, PUSH 4, ADD, SUB, ADD", true},
        compile_case{"a * b - c * d - e",
                     "PUSH a, PUSH b, MUL, PUSH c, PUSH d, MUL, PUSH e, SUB, SUB", true},
        compile_case{"a - b * c / d % e + f",
                     "PUSH a, PUSH b, PUSH c, PUSH d, PUSH e, MOD, DIV, MUL, PUSH f, ADD, SUB", true},
        compile_case{"a + (b - c - d) - e",
                     "PUSH a, PUSH b, PUSH c, PUSH d, SUB, SUB, PUSH e, SUB, ADD", true},
        compile_case{"a = 1 + 2 - 3", "PUSH 1, PUSH 2, PUSH 3, SUB, ADD, POP a, PUSH a", true},
        compile_case{"f(1 + 2 - 3, 4 * 5 / 6)",
                     "PUSH 1, PUSH 2, PUSH 3, SUB, ADD, PUSH 4, PUSH 5, PUSH 6, DIV, MUL, CALL f 2", true},
        compile_case{"- a - b - c", "PUSH a, USUB, PUSH b, PUSH c, SUB, SUB", true},
        compile_case{"a && b + c || d", "PUSH a, PUSH b, PUSH c, ADD, PUSH d, OR, AND", true},
        compile_case{"a < b + c * d == e && f || g",
                     "PUSH a, PUSH b, PUSH c, PUSH d, MUL, ADD, PUSH e, EQ, LT, PUSH f, PUSH g, OR, AND",
                     true},
        compile_case{"a + b - c 7", "PUSH a, PUSH b, PUSH c, SUB, ADD", true},
        compile_case{"1 + 2 - 3 ) + 4", "PUSH 1, PUSH 2, PUSH 3, SUB, ADD", true},
        compile_case{"a + b = 1 - 2 + c",
                     "PUSH a, PUSH 1, PUSH 2, PUSH c, ADD, SUB, POP b, PUSH b, ADD", true},
        compile_case{"1 + 2 +", "PUSH 1, PUSH 2, ADD, ADD", false},
        compile_case{"1 + * 2", "PUSH 1, ADD", false},
        compile_case{"1 - 2 + ( 3 * )", "PUSH 1, PUSH 2, PUSH 3, MUL, ADD, SUB", false},
        compile_case{"a * b - c * )", "PUSH a, PUSH b, MUL, PUSH c, MUL, SUB", false},
        compile_case{"a * (b + c ~) - d", "PUSH a, PUSH b, PUSH c, ADD, MUL", false},
        compile_case{"f(1 + 2 - , 3)", "PUSH 1, PUSH 2, SUB, ADD", false},
        compile_case{"a || b && c == d + e * f ~",
                     "PUSH a, PUSH b, PUSH c, PUSH d, PUSH e, PUSH f, MUL, ADD, EQ, AND, OR", true}));

// Assignment compiles its right side, then POP and PUSH of the name, leaving the value on the
// stack; "a = b = 4" groups to the right. A call pushes its arguments in order and ends in CALL
// name count. A trailing comma is accepted, while "f(,)" and "f(1 2)" fail. "x =" and "-" succeed
// with no operand, but "~" alone fails. Escapes in a string literal are decoded and its quotes
// kept.
INSTANTIATE_TEST_SUITE_P(
    Primaries, CompilerTable,
    ::testing::Values(
        compile_case{"f(a = 1, - b)", "PUSH 1, POP a, PUSH a, PUSH b, USUB, CALL f 2", true},
        compile_case{"f()", "CALL f 0", true},
        compile_case{"f(1,)", "PUSH 1, CALL f 1", true},
        compile_case{"f(1 2)", "PUSH 1", false},
        compile_case{"f(1", "PUSH 1", false},
        compile_case{"f(,)", "", false},
        compile_case{"f(g(1), 2)", "PUSH 1, CALL g 1, PUSH 2, CALL f 2", true},
        compile_case{"f(a = 2)", "PUSH 2, POP a, PUSH a, CALL f 1", true},
        compile_case{"()", "", false},
        compile_case{"(1", "PUSH 1", false},
        compile_case{"(a = 3)", "PUSH 3, POP a, PUSH a", true},
        compile_case{"x =", "POP x, PUSH x", true},
        compile_case{"a = b = 4", "PUSH 4, POP b, PUSH b, POP a, PUSH a", true},
        compile_case{"1 + a = 2", "PUSH 1, PUSH 2, POP a, PUSH a, ADD", true},
        compile_case{"a == 2", "PUSH a, PUSH 2, EQ", true},
        compile_case{"-", "USUB", true},
        compile_case{"~", "", false},
        compile_case{"~5", "PUSH 5, B_NOT", true},
        compile_case{"- - 7", "PUSH 7, USUB, USUB", true},
        compile_case{"- a + b", "PUSH a, USUB, PUSH b, ADD", true},
        compile_case{"\"x\\ty\"", "PUSH \"x\ty\"", true},
        compile_case{"f(1,2,3)", "PUSH 1, PUSH 2, PUSH 3, CALL f 3", true}));

TEST(Compiler, StringLiteralKeepsItsQuotes) {
  evaluator e;
  e.tokenize("\"ab\"");
  ASSERT_TRUE(e.compile());
  // The literal is a single PUSH whose argument includes both double quotes.
  ASSERT_EQ(e.code.size(), 1u);
  EXPECT_EQ(e.code[0].arg1, "\"ab\"");
}

TEST(Compiler, PushLiteralsSwitchesOperandsToPush2) {
  evaluator e;
  // Set before compiling. It turns every operand push into PUSH2, but the PUSH after an
  // assignment's POP stays PUSH.
  e.push_literals = true;
  e.tokenize("f(a, \"s\", 3, b = 1)");
  EXPECT_TRUE(e.compile());
  EXPECT_EQ(listing(e.code), "PUSH2 a, PUSH2 \"s\", PUSH2 3, PUSH2 1, POP b, PUSH b, CALL f 4");
}

struct primary_case {
  std::string source;
  std::string code;
  bool recognised;
  // The token index, counted from 0, that parse_primary leaves behind.
  unsigned index_after;
};

void PrintTo(const primary_case& c, std::ostream* out) {
  *out << quoted_text(c.source) << " -> " << quoted_text(c.code) << ", index " << c.index_after
       << (c.recognised ? "" : ", not recognised");
}

class PrimaryTable : public ::testing::TestWithParam<primary_case> {};

TEST_P(PrimaryTable, MovesTheIndexPastWhatItUsed) {
  const primary_case& c = GetParam();
  evaluator e;
  e.tokenize(c.source);
  // parse_primary takes the index by reference and advances it past the tokens it used, also when
  // it fails.
  unsigned index = 0;
  EXPECT_EQ(e.parse_primary(index), c.recognised) << "source: " << c.source;
  EXPECT_EQ(index, c.index_after) << "source: " << c.source;
  EXPECT_EQ(listing(e.code), c.code) << "source: " << c.source;
}

// "f(1 2)" stops at index 3, on the token 2, and "f(,)" at 2, on the comma. ")" and the operators
// consume nothing, while "~" consumes itself before failing. "a + b" consumes only a.
INSTANTIATE_TEST_SUITE_P(
    Forms, PrimaryTable,
    ::testing::Values(primary_case{"", "", false, 0},
                      primary_case{")", "", false, 0},
                      primary_case{",", "", false, 0},
                      primary_case{"=", "", false, 0},
                      primary_case{"*", "", false, 0},
                      primary_case{"f()", "CALL f 0", true, 3},
                      primary_case{"f(1,)", "PUSH 1, CALL f 1", true, 5},
                      primary_case{"f(1 2)", "PUSH 1", false, 3},
                      primary_case{"f(1", "PUSH 1", false, 3},
                      primary_case{"f(,)", "", false, 2},
                      primary_case{"()", "", false, 1},
                      primary_case{"(1", "PUSH 1", false, 2},
                      primary_case{"(a = 3)", "PUSH 3, POP a, PUSH a", true, 5},
                      primary_case{"x =", "POP x, PUSH x", true, 2},
                      primary_case{"-", "USUB", true, 1},
                      primary_case{"~", "", false, 1},
                      primary_case{"a + b", "PUSH a", true, 1}));

TEST(Compiler, MatchAndKindTestsReadNoTokenAtOrPastTheEnd) {
  evaluator e;
  e.tokenize("a");
  EXPECT_TRUE(e.match_token("a", 0));
  EXPECT_TRUE(e.token_is_kind(identifier_token, 0));
  // Index 1 is just past the single token. Both lookups give false there, as they do far past the
  // end, instead of reading out of range.
  EXPECT_FALSE(e.match_token("a", 1));
  EXPECT_FALSE(e.token_is_kind(identifier_token, 1));
  EXPECT_FALSE(e.match_token("a", 4000000000u));
  // Matching is by exact, case-sensitive text.
  EXPECT_FALSE(e.match_token("A", 0));
}

// Wraps "1" in depth copies of open and close; depth 2 with "f(" and ")" gives "f(f(1))".
std::string nested(unsigned depth, const std::string& open, const std::string& close) {
  std::string text;
  for (unsigned i = 0; i < depth; ++i) text += open;
  text += "1";
  for (unsigned i = 0; i < depth; ++i) text += close;
  return text;
}

// Nesting far deeper than the bound fails to compile instead of exhausting the stack; nesting
// within it still compiles. The sanitizer build runs this with its larger stack frames.
TEST(Compiler, NestingIsBounded) {
  {
    evaluator e;
    e.tokenize(nested(200, "(", ")"));
    EXPECT_TRUE(e.compile());
    // Parentheses leave no code of their own, so 200 of them compile to the bare PUSH 1.
    EXPECT_EQ(listing(e.code), "PUSH 1");
  }
  {
    evaluator e;
    e.tokenize(nested(200, "f(", ")"));
    EXPECT_TRUE(e.compile());
    // One PUSH 1 plus one CALL per level gives 201.
    EXPECT_EQ(e.code.size(), 201u);
  }
  // Forms that pass an operand's failure up fail as a whole; negation and assignment ignore
  // their operand's result, so there compiling goes on after the failed operand.
  for (const std::string open : {"(", "~ ", "f(", "1+ (", "- ", "a="}) {
    evaluator e;
    // The parenthesis and call forms get their closing tokens, while prefix and assignment forms
    // need none.
    const bool closed = open == "(" || open == "f(" || open == "1+ (";
    e.tokenize(nested(100000, open, closed ? ")" : ""));
    const bool passes_failure_up = open != "- " && open != "a=";
    // At 100000 levels, compiling fails for forms that pass failure up. It returns true for "- "
    // and "a=", which ignore the failed operand.
    EXPECT_EQ(e.compile(), !passes_failure_up) << "opening " << open;
  }
}

// Each parenthesis, call or assignment costs seven levels of the bound (the expression, the five
// binary levels and the primary) and each prefix one, whatever chains stand beside them.
TEST(Compiler, DepthsWithinTheBoundCompileWhole) {
  struct form {
    std::string open, close;
    // The greatest depth that still compiles whole.
    unsigned deepest;
    // Instructions each level adds around the single PUSH 1.
    std::size_t records_per_level;
  };
  // Each level of "1 + 2 * (" adds PUSH 1, PUSH 2, PUSH 3, SUB, MUL and ADD, six records, and its
  // chains cost no extra depth.
  for (const form& f : {form{"(", ")", 284, 0}, form{"f(", ")", 284, 1}, form{"a = ", "", 284, 2},
                        form{"1 + 2 * (", ") - 3", 284, 6}, form{"~ ", "", 1993, 1},
                        form{"- ", "", 1993, 1}}) {
    for (unsigned depth : {f.deepest, f.deepest + 1}) {
      evaluator e;
      e.tokenize(nested(depth, f.open, f.close));
      const bool compiled = e.compile();
      // Success alone is not enough. For "- ", compile returns true one level past the bound, so a
      // short code size is what shows the operand was dropped.
      const bool whole = compiled && e.code.size() == 1 + depth * f.records_per_level;
      // Only the deepest depth is whole, and one level more is not, which pins the bound exactly.
      EXPECT_EQ(whole, depth == f.deepest) << "opening " << f.open << ", depth " << depth;
    }
  }
}

// A chain of one level is read in a loop: its length costs no nesting. Its code is the operands,
// then the operators.
TEST(Compiler, ChainsOfOneLevelHaveNoLengthLimit) {
  struct chain {
    std::string op;
    // A reference to the opcode constant, compared with each instruction's opcode text.
    const std::string& opcode;
  };
  for (const chain& c : {chain{"+", opcode::ADD}, chain{"-", opcode::SUB}, chain{"*", opcode::MUL},
                         chain{"<<", opcode::LSH}, chain{"==", opcode::EQ}, chain{"&&", opcode::AND}}) {
    std::string text = "1";
    // 100000 operands joined by 99999 operators.
    for (unsigned i = 1; i < 100000; ++i) text += c.op + "1";
    evaluator e;
    e.tokenize(text);
    EXPECT_TRUE(e.compile()) << c.op;
    // 100000 PUSH records plus 99999 operator records.
    ASSERT_EQ(e.code.size(), 199999u) << c.op;
    // All operands come before any operator, so index 99999 is the last PUSH and index 100000 the
    // first operator.
    EXPECT_EQ(e.code[99999].opcode, opcode::PUSH) << c.op;
    EXPECT_EQ(e.code[100000].opcode, c.opcode) << c.op;
    EXPECT_EQ(e.code.back().opcode, c.opcode) << c.op;
  }
}

}  // namespace
