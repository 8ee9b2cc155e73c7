// The CALL opcode: the executor's one road into the script runtime, calling a registered
// builtin by name with the operands as String values and pushing its result's text.
#include <memory>

#include "eval.h"
#include "js.h"

namespace {

bool is_quoted(const std::string& text) { return !text.empty() && text[0] == '"'; }

}  // namespace

// Works from copies of the instruction's texts and keeps no reference into the code, the
// tokens or the operands across the call: a nested eval replaces and restores them.
void evaluator::op_call(std::size_t at) {
  const std::string name = code[at].arg1;
  const std::uint32_t count = parse_unsigned(code[at].arg2.c_str());
  const untyped_function registered = builtins[name];
  if (registered == nullptr) throw js::js_exception("null pointer", "eval", 775);
  if (count > 2) return;

  // The right operand is on top, so the arguments are taken from the last to the first.
  std::unique_ptr<value> arguments[2];
  for (std::uint32_t i = count; i-- > 0;) {
    std::string text = take_operand();
    arguments[i] = std::make_unique<value>(is_quoted(text) ? unquote(text) : text);
  }
  const std::string format = arg_format(count);
  std::unique_ptr<arg_list> list;
  if (count == 0) list.reset(make_args(format.c_str()));
  if (count == 1) list.reset(make_args(format.c_str(), arguments[0].get()));
  if (count == 2) list.reset(make_args(format.c_str(), arguments[0].get(), arguments[1].get()));

  value result = reinterpret_cast<builtin_function>(registered)(list.get());
  operands.push(result.to_string());
}
