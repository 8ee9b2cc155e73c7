// The entry point of compiled_script.
#include "eval.h"
#include "js.h"

int main(int argc, char** argv) {
    // The evaluator outlives run_program, whose sweep comes before the evaluator is destroyed.
    evaluator engine;
    the_evaluator = &engine;
    register_builtins();
    return js::run_program(argc, argv, the_script);
}
