// The expression engine behind the builtin `eval`: its records, the evaluator state, and the
// tokenizer, compiler and stack-code executor that turn an expression text into a result text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stack>
#include <string>
#include <vector>

// The opcodes of the stack code, in the order the executor tests them, with their handlers.
#define EVAL_OPCODES(X)    \
  X(R_VAL, op_r_val)       \
  X(L_VAL, op_l_val)       \
  X(ADDR, op_addr)         \
  X(B_NOT, op_b_not)       \
  X(LSH, op_lsh)           \
  X(RSH, op_rsh)           \
  X(B_AND, op_b_and)       \
  X(B_OR, op_b_or)         \
  X(XOR, op_xor)           \
  X(LT, op_lt)             \
  X(GT, op_gt)             \
  X(GTEQ, op_gteq)         \
  X(LTEQ, op_lteq)         \
  X(EQ, op_eq)             \
  X(NEQ, op_neq)           \
  X(MOD, op_mod)           \
  X(AND, op_and)           \
  X(OR, op_or)             \
  X(DIV, op_div)           \
  X(MUL, op_mul)           \
  X(ADD, op_add)           \
  X(SUB, op_sub)           \
  X(CALL, op_call)         \
  X(PUSH2, op_push2)       \
  X(PUSH, op_push)         \
  X(POP, op_pop)           \
  X(USUB, op_usub)

// The opcode texts as named constants, so the compiler and tests spell each one once.
namespace opcode {
#define EVAL_OPCODE_TEXT(name, handler) inline const std::string name = #name;
EVAL_OPCODES(EVAL_OPCODE_TEXT)
#undef EVAL_OPCODE_TEXT
}  // namespace opcode

enum token_kind { punct_token = 0, identifier_token = 1, number_token = 2, string_token = 3 };

class token {
 public:
  token(const std::string& text, int kind) : text(text), kind(kind) {}
  token(const token& other) = default;
  token& operator=(const token& other) = default;

  std::string text;
  int kind;
};

class instruction {
 public:
  instruction(const std::string& label, const std::string& opcode, const std::string& arg1,
              const std::string& arg2)
      : label(label), opcode(opcode), arg1(arg1), arg2(arg2) {}
  instruction(const instruction& other) = default;
  instruction& operator=(const instruction& other) = default;

  std::string label;
  std::string opcode;
  std::string arg1;
  std::string arg2;
};

using instruction_vector_type = std::vector<instruction>;

// One named variable. Its value lives in `cell`, inside the record, so every record (a copy
// included) has a cell of its own for as long as it lives; `storage` always points at it.
class variable {
 public:
  variable() : storage(&cell) {}
  variable(const variable&) : storage(&cell) {}
  variable& operator=(const variable&) = delete;
  virtual ~variable() = default;

  int* get_storage() const { return storage; }

  std::string text;
  int number = 0;
  int* storage;

 private:
  int cell = 0;
};

// A builtin as the registry stores it; the CALL opcode turns it back into a `builtin_function`.
using untyped_function = void (*)();

class evaluator {
 public:
  evaluator() = default;
  evaluator(const evaluator&) = delete;
  evaluator& operator=(const evaluator&) = delete;
  virtual ~evaluator() = default;

  void register_builtin(const std::string& name, untyped_function function, int arity);

  void tokenize(const std::string& text);

  bool compile();
  bool parse_expression(unsigned& index);
  bool parse_logical(unsigned& index);
  bool parse_comparison(unsigned& index);
  bool parse_additive(unsigned& index);
  bool parse_multiplicative(unsigned& index);
  bool parse_bitwise(unsigned& index);
  bool parse_primary(unsigned& index);
  bool match_token(const std::string& text, unsigned index) const;
  bool token_is_kind(int kind, unsigned index) const;

  bool execute();
  std::string pop_result();
  void reset();
  std::vector<token> save_tokens() const;
  instruction_vector_type save_code() const;
  void restore_tokens(const std::vector<token>& saved);
  void restore_code(const instruction_vector_type& saved);
  std::string int_to_text(int n) const;
  std::string pointer_to_text(const void* p) const;

  // How deep the compiler may recurse; a deeper text fails to compile at this depth. Every call of
  // a parse function counts while it is active; a chain of one level's operators is one call.
  static constexpr unsigned max_nesting = 2000;
  // How many runs may be active at once; text that evals itself (through a file, say) stops here
  // with a script error instead of exhausting the stack.
  static constexpr unsigned max_runs = 200;
  unsigned active_runs = 0;

  std::map<std::string, variable> variables;
  variable spare_variable;
  std::vector<token> tokens;
  instruction_vector_type code;
  std::stack<std::string> operands;
  std::map<std::string, untyped_function> builtins;
  std::map<std::string, int> arities;
  bool push_literals = false;

 private:
  struct binary_operator {
    std::string text;
    const std::string& opcode;
  };
  using level_parser = bool (evaluator::*)(unsigned&);
  using opcode_handler = void (evaluator::*)(std::size_t);

  bool parse_binary(unsigned& index, level_parser operand,
                    const std::vector<binary_operator>& operators);
  void emit(const std::string& opcode);
  void emit(const std::string& opcode, const std::string& arg1);
  void emit(const std::string& opcode, const std::string& arg1, const std::string& arg2);

  std::string take_operand();
  void push_number(std::uint32_t word);
  void push_pointer_text(std::uint32_t word);
  void binary_numeric(std::uint32_t (*compute)(std::uint32_t left, std::uint32_t right));
  int& cell_of(const std::string& name);
  std::uint32_t handle_of(int& cell);
  int* cell_of_handle(std::uint32_t handle) const;

#define EVAL_OPCODE_HANDLER(name, handler) void handler(std::size_t at);
  EVAL_OPCODES(EVAL_OPCODE_HANDLER)
#undef EVAL_OPCODE_HANDLER

  // Cells whose address ADDR has handed out; handle n stands for addressed_cells[n - 1].
  std::vector<int*> addressed_cells;
  std::map<const int*, std::uint32_t> cell_handles;
  unsigned nesting = 0;
  // The opcodes of the operators whose chain is still being read, for every binary level that is
  // active; each level emits and drops its own, the last first. Kept between runs for its storage.
  std::vector<const std::string*> pending_operators;

  friend class nesting_guard;
};

extern evaluator* the_evaluator;

// Reads the number at the start of `text` as "%u" does, wrapping modulo 2^32; 0 when there is none.
std::uint32_t parse_unsigned(const char* text);

// The inner text of a quoted operand: `text` without its first and last character.
std::string unquote(const std::string& text);

// Tokenizes, compiles and runs `text` on `the_evaluator` and returns the text left on top.
std::string run_source(const std::string& text);

class value;
class arg_list;
namespace js {
struct builtin_entry;

// The builtin `eval`: runs the text of argument 0 and returns the result as a String; with no
// argument it returns the empty String without a run.
value eval(arg_list* args);
value do_eval(arg_list* args);
}  // namespace js

// The nine builtins that expressions call by name, in their order of registration.
const std::vector<js::builtin_entry>& script_builtins();

// Registers the nine builtins with `the_evaluator`, in that order.
void register_builtins();
