// The entry point of compiled_script.
#include "js.h"

int main(int argc, char** argv) {
    // The expression engine belongs here: construct the evaluator as a local object, publish its
    // address in the_evaluator and register the builtins, js::runtime_builtins in order and then
    // eval. It must outlive run_program, whose sweep comes before the evaluator is destroyed.
    return js::run_program(argc, argv, the_script);
}
