// The evaluator's registry and run framing, and `run_source`, the one entry point of the
// expression engine, which saves and restores the token list and code around each run.
#include "eval.h"
#include "js.h"

evaluator* the_evaluator = nullptr;

void evaluator::register_builtin(const std::string& name, untyped_function function, int arity) {
  builtins[name] = function;
  arities[name] = arity;
}

std::string evaluator::pop_result() { return take_operand(); }

void evaluator::reset() {
  tokens.clear();
  code.clear();
}

std::vector<token> evaluator::save_tokens() const { return tokens; }

instruction_vector_type evaluator::save_code() const { return code; }

void evaluator::restore_tokens(const std::vector<token>& saved) { tokens = saved; }

void evaluator::restore_code(const instruction_vector_type& saved) { code = saved; }

std::string run_source(const std::string& text) {
  if (text.empty()) return std::string();
  evaluator& e = *the_evaluator;
  if (e.active_runs >= evaluator::max_runs) throw js::js_exception("eval nested too deeply", "eval", 0);
  struct run_count {
    unsigned& runs;
    explicit run_count(unsigned& runs) : runs(runs) { ++runs; }
    ~run_count() { --runs; }
  } count(e.active_runs);
  const std::vector<token> saved_tokens = e.save_tokens();
  const instruction_vector_type saved_code = e.save_code();
  e.reset();
  e.tokenize(text);
  e.compile();
  e.execute();
  std::string result = e.pop_result();
  e.restore_code(saved_code);
  e.restore_tokens(saved_tokens);
  return result;
}
