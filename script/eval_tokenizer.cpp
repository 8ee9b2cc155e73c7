// The tokenizer of the expression engine: splits a source text into names, numbers, string
// literals and punctuation runs, in one pass that never reads past the end of the text.
#include "eval.h"

namespace {

// Character classes of the POSIX locale on the byte's unsigned value; bytes from 128 up have none.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_punctuation(unsigned char c) {
  return c >= 33 && c <= 126 && !is_letter(c) && !is_digit(c);
}

char escaped_char(char c, bool& known) {
  known = true;
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '\\': return '\\';
    case '"': return '"';
    case '\'': return '\'';
    default: known = false; return c;
  }
}

// Reads the literal that opens at `at` and returns its text with both quotes and the escapes
// replaced. An unknown escape keeps its backslash; an unclosed literal ends with the text.
std::string read_literal(const std::string& text, std::size_t& at) {
  std::string literal = "\"";
  ++at;
  while (at < text.size() && text[at] != '"') {
    if (text[at] == '\\' && at + 1 < text.size()) {
      bool known;
      char replaced = escaped_char(text[at + 1], known);
      if (!known) literal += '\\';
      literal += replaced;
      at += 2;
    } else {
      literal += text[at];
      ++at;
    }
  }
  if (at < text.size()) ++at;  // past the closing quote
  literal += '"';
  return literal;
}

template <typename Pred>
std::size_t run_end(const std::string& text, std::size_t at, Pred continues) {
  while (at < text.size() && continues(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace

void evaluator::tokenize(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t end;
    int kind;
    if (is_letter(c) || c == '_') {
      end = run_end(text, at, [](unsigned char n) { return is_letter(n) || is_digit(n) || n == '_'; });
      kind = identifier_token;
    } else if (is_digit(c)) {
      end = run_end(text, at, is_digit);
      kind = number_token;
    } else if (c == '"') {
      tokens.push_back(token(read_literal(text, at), string_token));
      continue;
    } else if (c == ',' || c == '(' || c == ')') {
      end = at + 1;
      kind = punct_token;
    } else if (is_punctuation(c)) {
      end = run_end(text, at, is_punctuation);
      kind = punct_token;
    } else {
      ++at;
      continue;
    }
    tokens.push_back(token(text.substr(at, end - at), kind));
    at = end;
  }
}
