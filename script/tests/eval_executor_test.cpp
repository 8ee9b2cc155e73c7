// Tests of the stack-code executor on hand-built code: each opcode's result text, the operand
// protocol (right operand on top, empty stack), the number conversions and the variable cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval.h"
#include "quoted_text.h"

namespace {

// An instruction with an empty label, the only form these tests build.
instruction op(const std::string& opcode, const std::string& arg1 = "", const std::string& arg2 = "") {
  return instruction("", opcode, arg1, arg2);
}

std::vector<std::string> stack_of(evaluator& e) {
  // Copies the stack and pops the copy, inserting each text at the front. The result lists bottom
  // first, and the evaluator's own stack is left unchanged.
  std::vector<std::string> bottom_first;
  for (std::stack<std::string> copy = e.operands; !copy.empty(); copy.pop())
    bottom_first.insert(bottom_first.begin(), copy.top());
  return bottom_first;
}

std::vector<std::string> run(evaluator& e, const instruction_vector_type& code) {
  // Only the code is replaced. Operands and variables are kept, so successive runs on one
  // evaluator continue on the same stack and cells.
  e.code = code;
  // Every hand-built code here is expected to make execute return false.
  EXPECT_FALSE(e.execute());
  return stack_of(e);
}

using texts = std::vector<std::string>;

struct binary_case {
  std::string opcode;
  std::string left;
  std::string right;
  std::string result;
};

void PrintTo(const binary_case& c, std::ostream* out) {
  *out << c.opcode << ' ' << quoted_text(c.left) << ' ' << quoted_text(c.right) << " -> "
       << quoted_text(c.result);
}

class BinaryOpcodes : public ::testing::TestWithParam<binary_case> {};

// The left operand is pushed first, so the right one is on top when the opcode runs; a text
// below both operands stays untouched.
TEST_P(BinaryOpcodes, ReplaceBothOperandsByTheResult) {
  const binary_case& c = GetParam();
  evaluator e;
  // PUSH2 pushes the case's texts as they stand, so no variable lookup takes part.
  EXPECT_EQ(run(e, {op(opcode::PUSH2, "below"), op(opcode::PUSH2, c.left),
                    op(opcode::PUSH2, c.right), op(c.opcode)}),
            (texts{"below", c.result}))
      << c.opcode << " of " << c.left << " and " << c.right;
}

// Operands are read as unsigned 32-bit words, and results are written as signed decimal. DIV and
// MOD work unsigned: "-7" / 2 is 4294967289 / 2 = 2147483644, and "-1" % 10 is 4294967295 % 10 =
// 5. A zero divisor gives 0 for DIV and the left operand for MOD. Shift counts keep their low five
// bits, so LSH by 32 shifts 0 and by -1 shifts 31. RSH shifts in zeros: -8 gives 2147483644.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BinaryOpcodes,
    ::testing::Values(
        binary_case{"SUB", "10", "4", "6"}, binary_case{"SUB", "3", "5", "-2"},
        binary_case{"SUB", "0", "2147483648", "-2147483648"},
        binary_case{"MUL", "65536", "65536", "0"}, binary_case{"MUL", "100000", "100000", "1410065408"},
        binary_case{"MUL", "3", "-1", "-3"},
        binary_case{"DIV", "7", "2", "3"}, binary_case{"DIV", "-7", "2", "2147483644"},
        binary_case{"DIV", "-6", "-2", "0"}, binary_case{"DIV", "4294967295", "1", "-1"},
        binary_case{"DIV", "7", "0", "0"}, binary_case{"DIV", "7", "abc", "0"},
        binary_case{"MOD", "-1", "10", "5"}, binary_case{"MOD", "-7", "2", "1"},
        binary_case{"MOD", "7", "-2", "7"}, binary_case{"MOD", "3000000000", "4000000000", "-1294967296"},
        binary_case{"MOD", "7", "0", "7"}, binary_case{"MOD", "-5", "", "-5"},
        binary_case{"LSH", "1", "31", "-2147483648"}, binary_case{"LSH", "1", "32", "1"},
        binary_case{"LSH", "1", "33", "2"}, binary_case{"LSH", "1", "-1", "-2147483648"},
        binary_case{"LSH", "3", "30", "-1073741824"},
        binary_case{"RSH", "-8", "1", "2147483644"}, binary_case{"RSH", "-1", "31", "1"},
        binary_case{"RSH", "-1", "32", "-1"}, binary_case{"RSH", "256", "36", "16"},
        binary_case{"B_AND", "12", "10", "8"}, binary_case{"B_OR", "12", "10", "14"},
        binary_case{"XOR", "12", "10", "6"}, binary_case{"B_AND", "-1", "255", "255"},
        binary_case{"B_OR", "2147483648", "0", "-2147483648"}, binary_case{"XOR", "-1", "5", "-6"}));

// Comparisons are unsigned on the parsed words, so "-1" < "1" gives 0 and "-1" > "1" gives 1. AND
// and OR give 1 or 0 from whether each word is non-zero. Only numbers are compared, so "010" and
// "42\n" equal "10" and "42".
INSTANTIATE_TEST_SUITE_P(
    ComparisonAndLogic, BinaryOpcodes,
    ::testing::Values(
        binary_case{"LT", "2", "10", "1"}, binary_case{"LT", "10", "2", "0"},
        binary_case{"EQ", "10", "010", "1"}, binary_case{"NEQ", "10", "010", "0"},
        binary_case{"LT", "-1", "1", "0"}, binary_case{"GT", "-1", "1", "1"},
        binary_case{"EQ", "-1", "4294967295", "1"},
        binary_case{"LTEQ", "5", "5", "1"}, binary_case{"GTEQ", "5", "5", "1"},
        binary_case{"LT", "5", "5", "0"}, binary_case{"GT", "5", "5", "0"},
        binary_case{"GTEQ", "4", "5", "0"}, binary_case{"LTEQ", "6", "5", "0"},
        binary_case{"AND", "0", "7", "0"}, binary_case{"AND", "3", "7", "1"},
        binary_case{"OR", "0", "0", "0"}, binary_case{"OR", "0", "7", "1"},
        binary_case{"AND", "0", "\"x\"", "0"}, binary_case{"OR", "9", "\"x\"", "1"},
        binary_case{"EQ", "42\n", "42", "1"},
        // A text that holds no number reads as 0.
        binary_case{"EQ", "\"a\"", "\"b\"", "1"}, binary_case{"EQ", "", "0", "1"}));

// When either operand begins with a double quote, the texts are joined. A quoted operand loses its
// first and last character ("\"ab" gives "a"), and the other stays as it is ("ab\"" with "\"c\""
// gives "ab\"c"). Otherwise both are parsed and added modulo 2^32: "12\"" + 3 = 15, and "ab" + 3 =
// 3.
INSTANTIATE_TEST_SUITE_P(
    AdditionAndJoining, BinaryOpcodes,
    ::testing::Values(
        binary_case{"ADD", "1", "2", "3"}, binary_case{"ADD", "2147483647", "1", "-2147483648"},
        binary_case{"ADD", "4294967295", "1", "0"}, binary_case{"ADD", "-5", "3", "-2"},
        binary_case{"ADD", "\"ab\"", "7", "ab7"}, binary_case{"ADD", "7", "\"ab\"", "7ab"},
        binary_case{"ADD", "\"a\"", "\"b\"", "ab"}, binary_case{"ADD", "\"", "7", "7"},
        binary_case{"ADD", "\"\"", "7", "7"}, binary_case{"ADD", "\"ab", "7", "a7"},
        binary_case{"ADD", "ab\"", "\"c\"", "ab\"c"}, binary_case{"ADD", "12\"", "3", "15"},
        binary_case{"ADD", "", "\"x\"", "x"}, binary_case{"ADD", "-1", "\"x\"", "-1x"},
        binary_case{"ADD", "ab", "3", "3"}, binary_case{"ADD", "2a", "1", "3"}));

struct unary_case {
  std::string opcode;
  std::string operand;
  std::string result;
};

void PrintTo(const unary_case& c, std::ostream* out) {
  *out << c.opcode << ' ' << quoted_text(c.operand) << " -> " << quoted_text(c.result);
}

class UnaryOpcodes : public ::testing::TestWithParam<unary_case> {};

TEST_P(UnaryOpcodes, ReplaceTheOperandByTheResult) {
  const unary_case& c = GetParam();
  evaluator e;
  EXPECT_EQ(run(e, {op(opcode::PUSH2, "below"), op(opcode::PUSH2, c.operand), op(c.opcode)}),
            (texts{"below", c.result}))
      << c.opcode << " of " << c.operand;
  // Negating or complementing these texts creates no variable record, "_x" included.
  EXPECT_TRUE(e.variables.empty());
}

// USUB works modulo 2^32: "2147483648" and "-2147483648" both give -2147483648, and "4294967295"
// gives 1. B_NOT writes its result as eight hex digits, so ~5 is "FFFFFFFA". Operands without
// digits read as 0 and complement to "FFFFFFFF".
INSTANTIATE_TEST_SUITE_P(
    Negation, UnaryOpcodes,
    ::testing::Values(unary_case{"USUB", "5", "-5"}, unary_case{"USUB", "-5", "5"},
                      unary_case{"USUB", "0", "0"}, unary_case{"USUB", "007", "-7"},
                      unary_case{"USUB", "2147483648", "-2147483648"},
                      unary_case{"USUB", "-2147483648", "-2147483648"},
                      unary_case{"USUB", "4294967295", "1"},
                      unary_case{"B_NOT", "0", "FFFFFFFF"}, unary_case{"B_NOT", "5", "FFFFFFFA"},
                      unary_case{"B_NOT", "4294967295", "00000000"},
                      unary_case{"B_NOT", "_x", "FFFFFFFF"}, unary_case{"B_NOT", "", "FFFFFFFF"}));

TEST(Conversions, ParseUnsignedReadsLikePercentU) {
  // Leading whitespace and one optional sign come first, then decimal digits up to the first other
  // character. The value wraps modulo 2^32, with "-" negating: 10000000000 gives 1410065408. Hex
  // is not read, so the pointer text "000000FF" comes back as 0.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"42", 42},          {"+42", 42},         {"007", 7},          {"42abc", 42},
      {" \t42", 42},       {"42\n", 42},        {"12 34", 12},       {"0x1F", 0},
      {"-1", 4294967295u}, {"-0", 0},           {"4294967295", 4294967295u},
      {"4294967296", 0},   {"10000000000", 1410065408u},
      {"", 0},             {"abc", 0},          {"- 5", 0},          {"+-5", 0},
      {"\"12\"", 0},       {"000000FF", 0},     {"00ABCDEF", 0},     {"12345678", 12345678},
      {"FFFFFFFF", 0},     {"\v\f\r7", 7}};
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned(c.first.c_str()), c.second) << '"' << c.first << '"';
}

TEST(Conversions, NumbersAsSignedDecimalAndPointerText) {
  evaluator e;
  EXPECT_EQ(e.int_to_text(0), "0");
  EXPECT_EQ(e.int_to_text(7), "7");
  EXPECT_EQ(e.int_to_text(-7), "-7");
  EXPECT_EQ(e.int_to_text(2147483647), "2147483647");
  EXPECT_EQ(e.int_to_text(-2147483647 - 1), "-2147483648");
  // Turns a 32-bit word into a pointer value, so pointer_to_text can be checked on chosen numbers.
  const auto pointer_text = [&e](std::uint32_t word) {
    return e.pointer_to_text(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(word)));
  };
  // Eight uppercase hex digits, zero-padded: 255 gives "000000FF" and 11259375 gives "00ABCDEF".
  EXPECT_EQ(pointer_text(0), "00000000");
  EXPECT_EQ(pointer_text(255), "000000FF");
  EXPECT_EQ(pointer_text(0xFFFFFFFFu), "FFFFFFFF");
  EXPECT_EQ(pointer_text(11259375), "00ABCDEF");
  EXPECT_EQ(pointer_text(305419896), "12345678");
}

TEST(Conversions, UnquoteDropsFirstAndLastCharacter) {
  EXPECT_EQ(unquote("\"ab\""), "ab");
  // One character is dropped at each end, whatever they are, so "\"ab" loses its quote and the b.
  EXPECT_EQ(unquote("\"ab"), "a");
  EXPECT_EQ(unquote("\"\""), "");
  // A single character leaves the empty text.
  EXPECT_EQ(unquote("\""), "");
}

TEST(OperandProtocol, EmptyCodeLeavesTheStackAsItWas) {
  evaluator e;
  e.operands.push("x");
  EXPECT_EQ(run(e, {}), texts{"x"});
}

TEST(OperandProtocol, FirstPoppedTextIsTheRightOperand) {
  evaluator e;
  e.operands.push("1");
  // 7 is pushed first and 2 is popped first, as the right operand: 7 - 2 = 5. The "1" pushed
  // earlier stays below.
  EXPECT_EQ(run(e, {op(opcode::PUSH, "7"), op(opcode::PUSH, "2"), op(opcode::SUB)}), (texts{"1", "5"}));
  // The second run leaves 10 - 4 = 6 on top of what the first left, since run keeps the stack.
  EXPECT_EQ(run(e, {op(opcode::PUSH, "10"), op(opcode::PUSH, "4"), op(opcode::SUB)}),
            (texts{"1", "5", "6"}));
}

TEST(OperandProtocol, NothingIsRemovedThatTheCodeDoesNotPop) {
  evaluator e;
  // Without an opcode that consumes them, both pushes stay in place.
  EXPECT_EQ(run(e, {op(opcode::PUSH, "1"), op(opcode::PUSH, "2")}), (texts{"1", "2"}));
}

// Every pop from an empty stack yields the empty text, which reads as 0, and leaves it empty.
TEST(OperandProtocol, PopsFromAnEmptyStackYieldTheEmptyText) {
  evaluator e;
  // USUB pops "" from the empty stack, which reads as 0, and pushes "0".
  EXPECT_EQ(run(e, {op(opcode::USUB), op(opcode::PUSH, "3")}), (texts{"0", "3"}));
  evaluator f;
  // SUB takes 5 as the right operand and "" as the left: 0 - 5 = -5.
  EXPECT_EQ(run(f, {op(opcode::PUSH, "5"), op(opcode::SUB)}), texts{"-5"});
  evaluator g;
  // "" joined with the quoted "x" gives "x".
  EXPECT_EQ(run(g, {op(opcode::PUSH, "\"x\""), op(opcode::ADD)}), texts{"x"});
  evaluator h;
  // POP "v" from the empty stack stores 0 in v. ADDR then pops "" and gives that name the first
  // handle, "00000001".
  EXPECT_EQ(run(h, {op(opcode::POP, "v"), op(opcode::ADDR)}), texts{"00000001"});
  EXPECT_EQ(*h.variables.at("v").get_storage(), 0);
  // The empty name gets a record of its own through ADDR.
  EXPECT_EQ(h.variables.count(""), 1u);
  evaluator i;
  // DIV of two empty texts gives "0". LT then compares a popped "" with that "0", leaving "0" as
  // the only text.
  EXPECT_EQ(run(i, {op(opcode::DIV), op(opcode::LT)}), texts{"0"});
}

TEST(OperandProtocol, UnknownOpcodesAndPrefixesAreSkipped) {
  evaluator e;
  // Opcodes match by exact text. Lowercase, longer, shorter and empty opcodes do nothing, so only
  // the last PUSH takes effect.
  EXPECT_EQ(run(e, {op("push", "1"), op("PUSH3", "2"), op("PUS", "3"), op(""), op(opcode::PUSH, "4")}),
            texts{"4"});
}

TEST(VariableOpcodes, PushAndPush2AreDistinct) {
  evaluator e;
  // PUSH of the empty text, or of a name with no variable, pushes nothing, and literals pass
  // through PUSH unchanged. PUSH2 pushes its argument as it stands, the empty text included. Six
  // pushes leave four texts.
  EXPECT_EQ(run(e, {op(opcode::PUSH, ""), op(opcode::PUSH2, ""), op(opcode::PUSH, "12"),
                    op(opcode::PUSH, "\"s\""), op(opcode::PUSH, "nosuch"), op(opcode::PUSH2, "nosuch")}),
            (texts{"", "12", "\"s\"", "nosuch"}));
  // Looking up an unknown name with PUSH creates no variable.
  EXPECT_TRUE(e.variables.empty());
}

TEST(VariableOpcodes, CellsHoldThirtyTwoBitsReadBackSigned) {
  // Cells hold 32 bits and read back signed: 4294967295 reads as -1, and 3000000000 as
  // -1294967296. Texts without digits store 0.
  const std::vector<std::pair<std::string, std::string>> stored_and_read = {
      {"5", "5"}, {"4294967295", "-1"}, {"-1", "-1"}, {"3000000000", "-1294967296"},
      {"\"12\"", "0"}, {"", "0"}};
  for (const auto& c : stored_and_read) {
    evaluator e;
    EXPECT_EQ(run(e, {op(opcode::PUSH2, c.first), op(opcode::POP, "x"), op(opcode::PUSH, "x")}),
              texts{c.second})
        << c.first;
  }
}

TEST(VariableOpcodes, NamesBeginWithALetterOrAnUnderscore) {
  evaluator e;
  // POP stores only into names that begin with a letter or underscore. "9x" and "" are popped but
  // nothing is stored, so only _count exists.
  EXPECT_EQ(run(e, {op(opcode::PUSH, "7"), op(opcode::POP, "_count"), op(opcode::PUSH, "_count"),
                    op(opcode::PUSH, "8"), op(opcode::POP, "9x"), op(opcode::PUSH, "1"),
                    op(opcode::POP, "")}),
            texts{"7"});
  EXPECT_EQ(e.variables.size(), 1u);
}

TEST(VariableOpcodes, BitwiseNotOfANameComplementsTheVariableInPlace) {
  evaluator e;
  // PUSH "x" pushes x's value "5", so B_NOT only computes ~5 and x stays 5.
  EXPECT_EQ(run(e, {op(opcode::PUSH, "5"), op(opcode::POP, "x"), op(opcode::PUSH, "x"),
                    op(opcode::B_NOT), op(opcode::PUSH, "x")}),
            (texts{"FFFFFFFA", "5"}));
  // PUSH2 "x" pushes the name itself. B_NOT then stores ~5, that is -6, into x and pushes
  // "FFFFFFFA" above the earlier texts.
  EXPECT_EQ(run(e, {op(opcode::PUSH2, "x"), op(opcode::B_NOT), op(opcode::PUSH, "x")}),
            (texts{"FFFFFFFA", "5", "FFFFFFFA", "-6"}));
  // Pointer text that begins with a letter names a fresh record, whose cell starts at 0.
  evaluator f;
  // The text "FFFFFFFA" begins with a letter, so B_NOT treats it as a name. It complements that
  // new record's 0 cell to -1.
  EXPECT_EQ(run(f, {op(opcode::PUSH2, "FFFFFFFA"), op(opcode::B_NOT), op(opcode::PUSH, "FFFFFFFA")}),
            (texts{"FFFFFFFF", "-1"}));
}

// ADDR gives a small handle per cell; R_VAL and L_VAL follow such handles and nothing else.
TEST(VariableOpcodes, AddressesAreHandlesToVariableCells) {
  evaluator e;
  // Handles count from 1 in order of first ADDR. Asking again for x returns its existing handle.
  EXPECT_EQ(run(e, {op(opcode::PUSH2, "x"), op(opcode::ADDR), op(opcode::PUSH2, "y"),
                    op(opcode::ADDR), op(opcode::PUSH2, "x"), op(opcode::ADDR)}),
            (texts{"00000001", "00000002", "00000001"}));
  // p holds the handle of x: reading and writing through p reach x.
  run(e, {op(opcode::PUSH, "41"), op(opcode::POP, "x"), op(opcode::PUSH, "1"), op(opcode::POP, "p")});
  while (!e.operands.empty()) e.operands.pop();
  // R_VAL reads x through p's handle 1, so 41 comes back as "00000029". L_VAL pops the name p,
  // then the value 42, stores 42 into x and pushes "0000002A". x and p then read 42 and 1.
  EXPECT_EQ(run(e, {op(opcode::PUSH2, "p"), op(opcode::R_VAL), op(opcode::PUSH, "42"),
                    op(opcode::PUSH2, "p"), op(opcode::L_VAL), op(opcode::PUSH, "x"),
                    op(opcode::PUSH, "p")}),
            (texts{"00000029", "0000002A", "42", "1"}));
}

TEST(VariableOpcodes, WordsThatAreNoHandleReadAsZeroAndStoreNothing) {
  // Only x got a handle, numbered 1, so none of these words matches a handle; "-1" is read as
  // 4294967295.
  for (const std::string word : {"0", "3", "12345678", "-1"}) {
    evaluator e;
    run(e, {op(opcode::PUSH2, "x"), op(opcode::ADDR), op(opcode::PUSH, "9"), op(opcode::POP, "x"),
            op(opcode::PUSH2, word), op(opcode::POP, "p")});
    while (!e.operands.empty()) e.operands.pop();
    // Reading through p gives "00000000", and writing through it leaves x at 9. p itself keeps the
    // word, read back signed.
    EXPECT_EQ(run(e, {op(opcode::PUSH2, "p"), op(opcode::R_VAL), op(opcode::PUSH, "7"),
                      op(opcode::PUSH2, "p"), op(opcode::L_VAL), op(opcode::PUSH, "x"),
                      op(opcode::PUSH, "p")}),
              (texts{"00000000", "00000000", "9", e.int_to_text(static_cast<int>(parse_unsigned(word.c_str())))}))
        << "word " << word;
  }
}

// Every record has a cell of its own, also a copy and the evaluator's spare record.
TEST(Records, EveryVariableHasItsOwnCell) {
  variable original;
  *original.get_storage() = 5;
  // Copying a variable gives a new cell that starts at 0 with an empty text, not the original's 5.
  variable copy(original);
  EXPECT_NE(copy.get_storage(), original.get_storage());
  EXPECT_EQ(*copy.get_storage(), 0);
  EXPECT_EQ(copy.text, "");
  evaluator e;
  // The spare record has its cell from construction.
  EXPECT_NE(e.spare_variable.get_storage(), nullptr);
  run(e, {op(opcode::PUSH, "1"), op(opcode::POP, "a"), op(opcode::PUSH, "2"), op(opcode::POP, "b")});
  EXPECT_NE(e.variables.at("a").get_storage(), e.variables.at("b").get_storage());
  EXPECT_EQ(*e.variables.at("a").get_storage(), 1);
  EXPECT_EQ(*e.variables.at("b").get_storage(), 2);
  EXPECT_EQ(e.variables.at("a").text, "");
}

TEST(Records, CopiedInstructionsKeepTheirFourTexts) {
  const instruction call("", opcode::CALL, "f", "2");
  const instruction copy(call);
  EXPECT_EQ(copy.label, "");
  EXPECT_EQ(copy.opcode, "CALL");
  EXPECT_EQ(copy.arg1, "f");
  EXPECT_EQ(copy.arg2, "2");
}

TEST(Evaluator, StartsEmptyAndKeepsOneEntryPerRegisteredName) {
  evaluator e;
  EXPECT_TRUE(e.variables.empty() && e.tokens.empty() && e.code.empty() && e.operands.empty() &&
              e.builtins.empty() && e.arities.empty());
  EXPECT_FALSE(e.push_literals);
  // The casts only supply two distinct pointers to compare; neither function is called.
  const untyped_function first = reinterpret_cast<untyped_function>(&parse_unsigned);
  const untyped_function second = reinterpret_cast<untyped_function>(&unquote);
  e.register_builtin("f", first, 1);
  // Registering "f" again replaces both its function and its arity, so each name keeps one entry.
  e.register_builtin("f", second, 2);
  // A null function is stored as given.
  e.register_builtin("g", nullptr, 0);
  EXPECT_EQ(e.builtins.size(), 2u);
  EXPECT_EQ(e.builtins.at("f"), second);
  EXPECT_EQ(e.arities.at("f"), 2);
  EXPECT_EQ(e.builtins.at("g"), nullptr);
}

}  // namespace
