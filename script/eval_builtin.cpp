// The builtin `eval`, which hands expression text to the engine, and the registration of the
// builtins that expressions reach by name.
#include "eval.h"
#include "js.h"

namespace js {

value do_eval(arg_list* args) {
  value* source = args->get_or_null(0);
  if (source == nullptr) return value(std::string());
  const std::string text = source->to_string();
  value result;
  result = value(run_source(text));
  return result;
}

value eval(arg_list* args) { return do_eval(args); }

}  // namespace js

const std::vector<js::builtin_entry>& script_builtins() {
  static const std::vector<js::builtin_entry> all = [] {
    std::vector<js::builtin_entry> entries(js::runtime_builtins.begin(), js::runtime_builtins.end());
    entries.push_back({"eval", js::eval, 1});
    return entries;
  }();
  return all;
}

void register_builtins() {
  for (const js::builtin_entry& entry : script_builtins())
    the_evaluator->register_builtin(entry.name, reinterpret_cast<untyped_function>(entry.function),
                                    entry.arity);
}
