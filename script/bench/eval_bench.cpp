// Benchmarks of `run_source` on a few typical expressions: arithmetic, variables, text joining
// and builtin calls with a nested eval.
#include <benchmark/benchmark.h>

#include <string>

#include "eval.h"
#include "js.h"

namespace {

void run_expression(benchmark::State& state, const std::string& text) {
  evaluator engine;
  the_evaluator = &engine;
  register_builtins();
  for (auto _ : state) benchmark::DoNotOptimize(run_source(text));
  the_evaluator = nullptr;
  release_objects();
}

}  // namespace

BENCHMARK_CAPTURE(run_expression, arithmetic, std::string("1 + 2 * 3 - 4 / 2"));
BENCHMARK_CAPTURE(run_expression, variable, std::string("x = x + 1"));
BENCHMARK_CAPTURE(run_expression, comparison, std::string("(a = 7) < 10 && a % 2 == 1"));
BENCHMARK_CAPTURE(run_expression, joining, std::string("\"total: \" + (2 * 21)"));
BENCHMARK_CAPTURE(run_expression, builtin_calls, std::string("parseInt(\"42\") + eval(\"1 + 2\")"));

BENCHMARK_MAIN();
