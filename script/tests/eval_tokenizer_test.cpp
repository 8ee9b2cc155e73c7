// Tests of the expression tokenizer: how a text splits into names, numbers, literals and
// punctuation runs, and that odd literals and bytes never stall or overrun the scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval.h"
#include "quoted_text.h"

namespace {

struct expected_token {
  std::string text;
  int kind;
};

struct tokenizer_case {
  std::string source;
  std::vector<expected_token> tokens;
};

std::vector<expected_token> tokenize(const std::string& source) {
  evaluator e;
  e.tokenize(source);
  std::vector<expected_token> out;
  for (const token& t : e.tokens) out.push_back({t.text, t.kind});
  return out;
}

constexpr int P = punct_token;
constexpr int I = identifier_token;
constexpr int N = number_token;
constexpr int S = string_token;

// Each token as its kind's letter of the table and its quoted text.
void PrintTo(const tokenizer_case& c, std::ostream* out) {
  *out << quoted_text(c.source) << " ->";
  for (const expected_token& t : c.tokens)
    *out << ' ' << (t.kind == P ? 'P' : t.kind == I ? 'I' : t.kind == N ? 'N' : t.kind == S ? 'S' : '?')
         << quoted_text(t.text);
  if (c.tokens.empty()) *out << " no tokens";
}

class TokenizerTable : public ::testing::TestWithParam<tokenizer_case> {};

TEST_P(TokenizerTable, SplitsTextIntoTokens) {
  const tokenizer_case& c = GetParam();
  const std::vector<expected_token> got = tokenize(c.source);
  ASSERT_EQ(got.size(), c.tokens.size()) << "source: " << c.source;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, c.tokens[i].text) << "source: " << c.source << ", token " << i;
    EXPECT_EQ(got[i].kind, c.tokens[i].kind) << "source: " << c.source << ", token " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenizerTable,
    ::testing::Values(
        tokenizer_case{"a<=b", {{"a", I}, {"<=", P}, {"b", I}}},
        tokenizer_case{"a <= b", {{"a", I}, {"<=", P}, {"b", I}}},
        tokenizer_case{"f(1,2)", {{"f", I}, {"(", P}, {"1", N}, {",", P}, {"2", N}, {")", P}}},
        tokenizer_case{",,,", {{",", P}, {",", P}, {",", P}}},
        tokenizer_case{")(", {{")", P}, {"(", P}}},
        tokenizer_case{"-(1)", {{"-(", P}, {"1", N}, {")", P}}},
        tokenizer_case{"a+-b", {{"a", I}, {"+-", P}, {"b", I}}},
        tokenizer_case{"+,,", {{"+,,", P}}},
        tokenizer_case{"x1_y2", {{"x1_y2", I}}},
        tokenizer_case{"_", {{"_", I}}},
        tokenizer_case{"+_x", {{"+_", P}, {"x", I}}},
        tokenizer_case{"12ab", {{"12", N}, {"ab", I}}},
        tokenizer_case{"1.5", {{"1", N}, {".", P}, {"5", N}}},
        tokenizer_case{"0x1F", {{"0", N}, {"x1F", I}}},
        tokenizer_case{"", {}},
        tokenizer_case{" \t\r\n ", {}},
        tokenizer_case{"\"\"", {{"\"\"", S}}},
        tokenizer_case{" \"\"", {{"\"\"", S}}},
        tokenizer_case{"\"a\\tb\"", {{"\"a\tb\"", S}}},
        tokenizer_case{"\"a\\\"b\"", {{"\"a\"b\"", S}}},
        tokenizer_case{"\"\\n\\r\\\\\\'\"", {{"\"\n\r\\'\"", S}}},
        tokenizer_case{"= \"x\"", {{"=", P}, {"\"x\"", S}}},
        tokenizer_case{"=\"", {{"=\"", P}}},
        tokenizer_case{"\"a b,(\xC3\xA9)\"", {{"\"a b,(\xC3\xA9)\"", S}}},
        // Bytes from 128 up belong to no class outside a literal: skipped, ending the run.
        tokenizer_case{"ab\xC3\xA9" "cd+\x80-1\xFF" "2", {{"ab", I}, {"cd", I}, {"+", P}, {"-", P}, {"1", N}, {"2", N}}},
        // An unknown escape keeps the backslash and its character.
        tokenizer_case{"\"a\\qb\"", {{"\"a\\qb\"", S}}},
        // An unclosed literal ends with the text, a trailing backslash kept.
        tokenizer_case{"\"abc", {{"\"abc\"", S}}},
        tokenizer_case{"1+ \"ab\\", {{"1", N}, {"+", P}, {"\"ab\\\"", S}}},
        // A punctuation run takes in a quote that follows it.
        tokenizer_case{"1+\"ab\\", {{"1", N}, {"+\"", P}, {"ab", I}, {"\\", P}}},
        tokenizer_case{"\"", {{"\"\"", S}}}));

TEST(Tokenizer, AppendsBehindTokensAlreadyInTheList) {
  evaluator e;
  e.tokens.push_back(token("old", identifier_token));
  e.tokenize("1 + x");
  ASSERT_EQ(e.tokens.size(), 4u);
  EXPECT_EQ(e.tokens[0].text, "old");
  EXPECT_EQ(e.tokens[3].text, "x");
}

TEST(Tokenizer, CopiedTokensKeepTextAndKind) {
  const token literal("\"a\"", string_token);
  const token copy(literal);
  EXPECT_EQ(copy.text, "\"a\"");
  EXPECT_EQ(copy.kind, string_token);
  const token empty("", number_token);
  const token empty_copy(empty);
  EXPECT_EQ(empty_copy.text, "");
  EXPECT_EQ(empty_copy.kind, number_token);
}

}  // namespace
