// libFuzzer target: runs arbitrary text through `run_source` on a fresh evaluator whose builtins
// touch no file, read no input and never exit, and sweeps the counted objects after each run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "eval.h"
#include "js.h"

namespace {

// Stand-ins for the builtins that reach outside the process: they read their arguments as the
// real ones do and return a value of the same kind.
value read_arguments(arg_list* args, unsigned count) {
  for (unsigned i = 0; i < count; ++i) args->get(i)->to_string();
  return value();
}
value fake_read_file(arg_list* args) { return value(args->get(0)->to_string()); }
value fake_write_file(arg_list* args) { return read_arguments(args, 2); }
value fake_console(arg_list* args) { return read_arguments(args, 1); }
value fake_input(arg_list* args) {
  read_arguments(args, 1);
  return value(std::string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    evaluator engine;
    the_evaluator = &engine;
    register_builtins();
    engine.register_builtin("read_file", reinterpret_cast<untyped_function>(&fake_read_file), 1);
    engine.register_builtin("write_file", reinterpret_cast<untyped_function>(&fake_write_file), 2);
    for (const char* name : {"print", "print2", "exit"})
      engine.register_builtin(name, reinterpret_cast<untyped_function>(&fake_console), 1);
    engine.register_builtin("input", reinterpret_cast<untyped_function>(&fake_input), 1);
    try {
      run_source(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const js::js_exception&) {
    }
    the_evaluator = nullptr;
  }
  release_objects();
  return 0;
}
