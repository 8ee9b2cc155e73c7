// The decoder: the generated nest of byte tests behind Program::disassemble0. It lives in its own
// source so the large nest is compiled once for the program, the tests and the benchmarks.
#include <cstddef>
#include <string>

#include "asm.h"

namespace asm_tools {

std::string Program::disassemble0(unsigned char* code, size_t& n) {
    n = 0;
#include "findif.h"
    std::string ret = "db " + to_string(code[n]);
    ++n;
    return ret;
}

}  // namespace asm_tools
