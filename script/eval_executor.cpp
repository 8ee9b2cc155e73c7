// The stack-code executor: runs `evaluator::code` over the operand stack of texts, with the
// handlers of every opcode but CALL and the conversions between texts and 32-bit words.
#include "eval.h"

#include <cstdio>

namespace {

// Only ASCII letters count; op_push and op_pop also take '_' as the start of a name.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_quoted(const std::string& text) { return !text.empty() && text[0] == '"'; }

// Cells hold the 32 bits of a word; reading them back as a word keeps every bit.
std::uint32_t word_of(int cell) { return static_cast<std::uint32_t>(cell); }
// The word 4294967295 becomes the cell -1, so push_number prints it as "-1".
int cell_value(std::uint32_t word) { return static_cast<int>(word); }

}  // namespace

// Skips the whitespace that isspace accepts in the C locale, reads one optional sign, then digits
// until the first non-digit. So "12ab" gives 12, "abc" and a quoted text like "\"7\"" give 0, and
// "-5" gives 0u - 5 = 4294967291.
std::uint32_t parse_unsigned(const char* text) {
  const char* at = text;
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\v' || *at == '\f' || *at == '\r') ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  std::uint32_t word = 0;
  // Unsigned arithmetic wraps instead of overflowing: "4294967297" gives 1.
  for (; *at >= '0' && *at <= '9'; ++at) word = word * 10u + static_cast<std::uint32_t>(*at - '0');
  return negative ? 0u - word : word;
}

// "\"ab\"" gives "ab"; an empty or one-character text gives the empty text instead of a negative
// length.
std::string unquote(const std::string& text) {
  return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

std::string evaluator::int_to_text(int n) const { return std::to_string(n); }

// Prints the low 32 bits as eight upper-case hex digits, so handle 1 becomes "00000001". Sixteen
// bytes hold the eight digits and the terminator.
std::string evaluator::pointer_to_text(const void* p) const {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))));
  return text;
}

// Runs the instructions once each, in order, with no jumps, and always returns false. Each step
// scans the table in EVAL_OPCODES order for the matching opcode text.
bool evaluator::execute() {
  struct dispatch_entry {
    const std::string& text;
    opcode_handler handler;
  };
#define EVAL_DISPATCH_ENTRY(name, handler) {opcode::name, &evaluator::handler},
  static const dispatch_entry table[] = {EVAL_OPCODES(EVAL_DISPATCH_ENTRY)};
#undef EVAL_DISPATCH_ENTRY

  // The size and the instruction are looked up afresh for every step: a nested run through
  // CALL replaces `code` and puts it back, possibly in new storage.
  for (std::size_t at = 0; at < code.size(); ++at) {
    opcode_handler handler = nullptr;
    for (const dispatch_entry& entry : table) {
      if (code[at].opcode == entry.text) {
        handler = entry.handler;
        break;
      }
    }
    // An opcode text missing from the table is skipped without effect.
    if (handler != nullptr) (this->*handler)(at);
  }
  return false;
}

// An empty stack yields the empty text, which parse_unsigned reads as 0, so a missing operand
// counts as 0.
std::string evaluator::take_operand() {
  if (operands.empty()) return std::string();
  std::string top = std::move(operands.top());
  operands.pop();
  return top;
}

void evaluator::push_number(std::uint32_t word) { operands.push(int_to_text(cell_value(word))); }

void evaluator::push_pointer_text(std::uint32_t word) {
  operands.push(pointer_to_text(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(word))));
}

// The right operand was pushed last, so it is taken first. For "7 - 2" the stack is [7, 2]; right
// is 2, left is 7, and "5" is pushed.
void evaluator::binary_numeric(std::uint32_t (*compute)(std::uint32_t left, std::uint32_t right)) {
  const std::string right = take_operand();
  const std::string left = take_operand();
  push_number(compute(parse_unsigned(left.c_str()), parse_unsigned(right.c_str())));
}

// map::operator[] creates the variable on first use. Map nodes never move, so the cell's address
// stays valid while the entry lives, which the handles depend on.
int& evaluator::cell_of(const std::string& name) { return *variables[name].get_storage(); }

// The same cell always gets the same handle. Handles count up from 1 (the first cell gets 1, the
// second 2), which leaves 0 free to mean no cell.
std::uint32_t evaluator::handle_of(int& cell) {
  auto found = cell_handles.find(&cell);
  if (found != cell_handles.end()) return found->second;
  addressed_cells.push_back(&cell);
  const std::uint32_t handle = static_cast<std::uint32_t>(addressed_cells.size());
  cell_handles.emplace(&cell, handle);
  return handle;
}

// Handle 0 or one beyond the count of handed-out cells maps to no cell.
int* evaluator::cell_of_handle(std::uint32_t handle) const {
  if (handle == 0 || handle > addressed_cells.size()) return nullptr;
  return addressed_cells[handle - 1];
}

// ---- Variable opcodes ----

// ADDR hands out a handle, not an address: R_VAL and L_VAL follow only handles that ADDR gave.
void evaluator::op_addr(std::size_t) {
  const std::string name = take_operand();
  push_pointer_text(handle_of(cell_of(name)));
}

// The named variable's cell holds a handle. The handler follows it and pushes the target's value
// as hex text; an unknown handle pushes "00000000".
void evaluator::op_r_val(std::size_t) {
  const std::string name = take_operand();
  const int* target = cell_of_handle(word_of(cell_of(name)));
  push_pointer_text(target != nullptr ? word_of(*target) : 0u);
}

// The name is on top and the value to store is beneath it.
void evaluator::op_l_val(std::size_t) {
  const std::string name = take_operand();
  const std::string stored = take_operand();
  int* target = cell_of_handle(word_of(cell_of(name)));
  if (target == nullptr) {
    push_pointer_text(0u);
    return;
  }
  *target = cell_value(parse_unsigned(stored.c_str()));
  push_pointer_text(word_of(*target));
}

// An operand that begins with a letter is taken as a variable name, and its cell is complemented
// in place. Otherwise the number is complemented: "5" gives "FFFFFFFA".
void evaluator::op_b_not(std::size_t) {
  const std::string operand = take_operand();
  if (!operand.empty() && is_letter(operand[0])) {
    int& cell = cell_of(operand);
    cell = ~cell;
    push_pointer_text(word_of(cell));
  } else {
    push_pointer_text(~parse_unsigned(operand.c_str()));
  }
}

// A known name pushes its value in decimal. An unknown name pushes nothing and creates no
// variable, so the next take_operand sees one operand fewer. Numbers and quoted literals are
// pushed unchanged.
void evaluator::op_push(std::size_t at) {
  const std::string& arg1 = code[at].arg1;
  if (arg1.empty()) return;
  if (is_letter(arg1[0]) || arg1[0] == '_') {
    auto found = variables.find(arg1);
    if (found != variables.end()) operands.push(int_to_text(*found->second.get_storage()));
    return;
  }
  operands.push(arg1);
}

// Pushes the text verbatim, with no variable lookup even for names.
void evaluator::op_push2(std::size_t at) { operands.push(code[at].arg1); }

// "x = x + 1" compiles to PUSH x, PUSH 1, ADD, POP x, PUSH x. Here the sum is stored into x
// (creating it if needed), and the last PUSH leaves x's value as the result. A non-name argument
// only discards the operand.
void evaluator::op_pop(std::size_t at) {
  const std::string popped = take_operand();
  const std::string& arg1 = code[at].arg1;
  if (!arg1.empty() && (is_letter(arg1[0]) || arg1[0] == '_'))
    cell_of(arg1) = cell_value(parse_unsigned(popped.c_str()));
}

// ---- Arithmetic and bitwise opcodes: unsigned 32-bit words, shifts by the count modulo 32 ----

void evaluator::op_sub(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l - r; });
}
void evaluator::op_mul(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l * r; });
}
// Division by zero gives the quotient 0 and leaves the whole left operand as the remainder.
void evaluator::op_div(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return r == 0 ? 0u : l / r; });
}
void evaluator::op_mod(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return r == 0 ? l : l % r; });
}
// The shift count is taken modulo 32, so "1 << 33" shifts by 1 and gives 2.
void evaluator::op_lsh(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l << (r % 32u); });
}
void evaluator::op_rsh(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l >> (r % 32u); });
}
void evaluator::op_b_and(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l & r; });
}
void evaluator::op_b_or(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l | r; });
}
void evaluator::op_xor(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) { return l ^ r; });
}
// "5" becomes 4294967291, which push_number prints as "-5".
void evaluator::op_usub(std::size_t) {
  const std::string operand = take_operand();
  push_number(0u - parse_unsigned(operand.c_str()));
}

// ---- Comparison and logical opcodes: unsigned order, results "1" and "0" ----

void evaluator::op_lt(std::size_t) {
  // The order is unsigned, so "-1 < 0" compares 4294967295 with 0 and gives "0".
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l < r; });
}
void evaluator::op_gt(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l > r; });
}
void evaluator::op_lteq(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l <= r; });
}
void evaluator::op_gteq(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l >= r; });
}
void evaluator::op_eq(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l == r; });
}
void evaluator::op_neq(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l != r; });
}
// Both operands have already been computed and pushed, so neither side is skipped.
void evaluator::op_and(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l != 0 && r != 0; });
}
void evaluator::op_or(std::size_t) {
  binary_numeric([](std::uint32_t l, std::uint32_t r) -> std::uint32_t { return l != 0 || r != 0; });
}

// ---- Addition and text joining ----

void evaluator::op_add(std::size_t) {
  const std::string right = take_operand();
  const std::string left = take_operand();
  const bool left_quoted = is_quoted(left);
  const bool right_quoted = is_quoted(right);
  // Two unquoted operands are added as words, so "2" + "3" gives "5".
  if (!left_quoted && !right_quoted) {
    push_number(parse_unsigned(left.c_str()) + parse_unsigned(right.c_str()));
    return;
  }
  // If either side is quoted, the texts are joined with their quotes stripped: "\"total: \"" and
  // "42" give "total: 42". The joined text carries no quote, so a later ADD treats it as unquoted.
  operands.push((left_quoted ? unquote(left) : left) + (right_quoted ? unquote(right) : right));
}
