// The expression compiler: a recursive-descent parser that appends postfix stack code to
// `evaluator::code`, one level per precedence, with its nesting depth bounded.
#include "eval.h"


// Counts one level of compiler recursion for as long as it lives.
class nesting_guard {
 public:
  explicit nesting_guard(evaluator& e) : e(e) { ++e.nesting; }
  ~nesting_guard() { --e.nesting; }
  nesting_guard(const nesting_guard&) = delete;
  nesting_guard& operator=(const nesting_guard&) = delete;
  bool too_deep() const { return e.nesting > evaluator::max_nesting; }

 private:
  evaluator& e;
};

namespace {

// The punctuation that the primary level tests, made once: the recursion keeps frames small.
const std::string no_text;
const std::string open_paren = "(";
const std::string close_paren = ")";
const std::string comma = ",";
const std::string assign = "=";
const std::string tilde = "~";
const std::string minus = "-";

}  // namespace

void evaluator::emit(const std::string& op, const std::string& arg1, const std::string& arg2) {
  code.push_back(instruction(no_text, op, arg1, arg2));
}

void evaluator::emit(const std::string& op, const std::string& arg1) { emit(op, arg1, no_text); }

void evaluator::emit(const std::string& op) { emit(op, no_text, no_text); }

bool evaluator::match_token(const std::string& text, unsigned index) const {
  return index < tokens.size() && tokens[index].text == text;
}

bool evaluator::token_is_kind(int kind, unsigned index) const {
  return index < tokens.size() && tokens[index].kind == kind;
}

bool evaluator::compile() {
  pending_operators.clear();  // what a compile that an exception ended may have left
  unsigned index = 0;
  return parse_expression(index);
}

// <expression> = <logical>
bool evaluator::parse_expression(unsigned& index) {
  nesting_guard guard(*this);
  if (guard.too_deep()) return false;
  return parse_logical(index);
}

// One binary level: <level> = <operand> {<operator> <operand>}. A chain groups to the right,
// as the recursion <level> = <operand> [<operator> <level>] would group it: the operands' code
// comes in the order of the text and the operators' records follow the last operand, the last
// operator first. A failed operand still gets the records of the operators read before it.
// The chain is read in a loop, so only the level itself counts against the nesting bound.
bool evaluator::parse_binary(unsigned& index, level_parser operand,
                             const std::vector<binary_operator>& operators) {
  nesting_guard guard(*this);
  if (guard.too_deep()) return false;
  const std::size_t first_pending = pending_operators.size();
  bool parsed = (this->*operand)(index);
  while (parsed) {
    const binary_operator* found = nullptr;
    for (const binary_operator& op : operators) {
      if (match_token(op.text, index)) {
        found = &op;
        break;
      }
    }
    if (found == nullptr) break;
    ++index;
    pending_operators.push_back(&found->opcode);
    parsed = (this->*operand)(index);
  }
  while (pending_operators.size() > first_pending) {
    emit(*pending_operators.back());
    pending_operators.pop_back();
  }
  return parsed;
}

// <logical> = <comparison> {("&&" | "||") <comparison>}
bool evaluator::parse_logical(unsigned& index) {
  static const std::vector<binary_operator> operators = {{"&&", opcode::AND}, {"||", opcode::OR}};
  return parse_binary(index, &evaluator::parse_comparison, operators);
}

// <comparison> = <additive> {("<" | ">" | "==" | "!=" | "<=" | ">=") <additive>}
bool evaluator::parse_comparison(unsigned& index) {
  static const std::vector<binary_operator> operators = {
      {"<", opcode::LT},   {">", opcode::GT},    {"==", opcode::EQ},
      {"!=", opcode::NEQ}, {"<=", opcode::LTEQ}, {">=", opcode::GTEQ}};
  return parse_binary(index, &evaluator::parse_additive, operators);
}

// <additive> = <multiplicative> {("+" | "-") <multiplicative>}
bool evaluator::parse_additive(unsigned& index) {
  static const std::vector<binary_operator> operators = {{"+", opcode::ADD}, {"-", opcode::SUB}};
  return parse_binary(index, &evaluator::parse_multiplicative, operators);
}

// <multiplicative> = <bitwise> {("*" | "/" | "%") <bitwise>}
bool evaluator::parse_multiplicative(unsigned& index) {
  static const std::vector<binary_operator> operators = {
      {"*", opcode::MUL}, {"/", opcode::DIV}, {"%", opcode::MOD}};
  return parse_binary(index, &evaluator::parse_bitwise, operators);
}

// <bitwise> = <primary> {("<<" | ">>" | "&" | "|" | "^") <primary>}
bool evaluator::parse_bitwise(unsigned& index) {
  static const std::vector<binary_operator> operators = {{"<<", opcode::LSH},
                                                         {">>", opcode::RSH},
                                                         {"&", opcode::B_AND},
                                                         {"|", opcode::B_OR},
                                                         {"^", opcode::XOR}};
  return parse_binary(index, &evaluator::parse_primary, operators);
}

// <primary> = "(" <expression> ")" | "~" <primary> | name "(" [<expression> {"," <expression>}
//             [","]] ")" | name "=" <expression> | name | string | number | "-" <primary>
bool evaluator::parse_primary(unsigned& index) {
  nesting_guard guard(*this);
  if (guard.too_deep()) return false;
  const unsigned start = index;
  const std::string& push = push_literals ? opcode::PUSH2 : opcode::PUSH;

  if (match_token(open_paren, start)) {
    index = start + 1;
    if (!parse_expression(index)) return false;
    if (!match_token(close_paren, index)) return false;
    ++index;
    return true;
  }
  if (match_token(tilde, start)) {
    index = start + 1;
    if (!parse_primary(index)) return false;
    emit(opcode::B_NOT);
    return true;
  }
  if (token_is_kind(identifier_token, start)) {
    const std::string name = tokens[start].text;
    if (match_token(open_paren, start + 1)) {
      index = start + 2;
      int count = 0;
      if (!match_token(close_paren, index)) {
        while (parse_expression(index)) {
          ++count;
          if (!match_token(comma, index)) break;
          ++index;
        }
      }
      if (!match_token(close_paren, index)) return false;
      ++index;
      emit(opcode::CALL, name, std::to_string(count));
      return true;
    }
    if (match_token(assign, start + 1)) {
      index = start + 2;
      parse_expression(index);
      emit(opcode::POP, name);
      emit(opcode::PUSH, name);
      return true;
    }
    emit(push, name);
    index = start + 1;
    return true;
  }
  if (token_is_kind(string_token, start) || token_is_kind(number_token, start)) {
    emit(push, tokens[start].text);
    index = start + 1;
    return true;
  }
  if (match_token(minus, start)) {
    index = start + 1;
    parse_primary(index);
    emit(opcode::USUB);
    return true;
  }
  return false;
}
