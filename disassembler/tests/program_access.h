// Test access to the program model's private lists, so tests can give it functions and labels
// (a real run keeps them empty).
#pragma once

#include <sstream>
#include <string>

#include "asm.h"
#include "temp_dir.h"

namespace asm_tools {

struct program_test_access {
    static function_vector_type& functions(Program& p) { return p.function_vec; }
    static address_vector_type& references(Program& p) { return p.addr_vec; }
    static address_vector_type& targets(Program& p) { return p.addr_vec2; }
    static unsigned char* image(Program& p) { return p.code2; }
    static size_t size(Program& p) { return p.code_size; }
};

}  // namespace asm_tools

// Loads `bytes` as the image of `prog` (the rest of the fixed-size image is zero).
inline void load_image(asm_tools::Program& prog, const TempDir& dir, const std::string& bytes) {
    testing::internal::CaptureStdout();
    prog.load_code(dir.write("image.bin", bytes));
    testing::internal::GetCapturedStdout();
}

// Bytes from hexadecimal text such as "00 04 FF".
inline std::string hex_bytes(const std::string& hex) {
    std::istringstream in(hex);
    std::string bytes;
    for (std::string b; in >> b;) bytes += static_cast<char>(std::stoi(b, nullptr, 16));
    return bytes;
}
