// The disassembler's program model: the loaded image, the functions and labels it knows, the linker
// that patches their addresses in, the byte decoder and the writer of the NASM listing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bfstream.h"

namespace asm_tools {

struct Instruction {
    std::string label;
    std::string opcode;
    std::string arg1;
    std::string arg2;
};

struct Function {
    enum function_type : std::int32_t { F_EXTERN = 0, F_GLOBAL = 1 };

    std::string name;
    size_t entry_point = 0;
    size_t size = 0;
    std::vector<unsigned> addr_vec;  // offsets of the image words that hold this function's address
    size_t addr = 0;                 // 32-bit address, as written into the image by link
    function_type fun_type = F_EXTERN;
};

typedef std::vector<Instruction> instruction_vector_type;
typedef std::vector<unsigned> address_vector_type;
typedef std::vector<Function> function_vector_type;

// Image words are 32 bits wide, so host addresses are kept as their low 32 bits wherever the model
// records or writes one; link and the listing writer's lookup therefore agree.
inline std::uint32_t address_word(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

class Program {
public:
    // The loader always reads an image of this fixed size.
    static constexpr size_t image_size = 69886;
    // Zero bytes after the image: the decoder may read 7 bytes at the last position and the writer the
    // 4 bytes after an instruction, so no read near the end leaves the buffer.
    static constexpr size_t guard_size = 10;

    explicit Program(const std::string& name) : name(name), code2(nullptr), count(0), code_size(0) {}
    ~Program() { delete[] code2; }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void register_function(const std::string& name, void* fun) {
        if (Function* f = find_function(name)) f->addr = address_word(fun);
    }

    Function* find_function(const std::string& name) {
        for (Function& f : function_vec)
            if (f.name == name) return &f;
        return nullptr;
    }

    // Matches the bytes at `code` against the decode table; `n` receives the number of bytes consumed.
    std::string disassemble0(unsigned char* code, size_t& n) {
        n = 0;
#include "findif.h"
        std::string ret = "db " + to_string(code[n]);
        ++n;
        return ret;
    }

    std::string get_machine_code_string(const unsigned char* ptr, size_t n) {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        s.reserve(n * 3);
        for (size_t i = 0; i < n; ++i) {
            s += digits[ptr[i] >> 4];
            s += digits[ptr[i] & 0x0F];
            s += ' ';
        }
        return s;
    }

    std::string to_string(size_t sz) { return std::to_string(sz); }

    void disassemble(std::ofstream& out) {
        std::cout << "disassemble..." << std::endl;
        out << "[BITS 32]" << std::endl << std::endl;
        for (const Function& f : function_vec) out << "extern " << f.name << std::endl;
        out << "global main" << std::endl << std::endl << "main:" << std::endl;

        const size_t labels = label_count();
        unsigned char* ptr = code2;
        for (size_t n = 0; n < code_size;) {
            size_t temp = 0;
            std::string str = disassemble0(ptr, temp);
            std::string t = std::to_string(static_cast<std::int32_t>(read_word(ptr + temp)));

            const size_t tt = temp > 4 ? temp - 4 : temp;
            const std::uint32_t word = read_word(ptr + tt);
            for (const Function& f : function_vec) {
                if (f.addr == word) {
                    t = f.name;
                    break;
                }
            }
            for (size_t i = 0; i < labels; ++i) {
                if (addr_vec[i] == n + temp) {
                    t = "L" + to_string(i);
                    break;
                }
            }
            for (size_t i = 0; i < labels; ++i)
                if (addr_vec2[i] == n) out << "L" << to_string(i) << ":" << std::endl;

            std::string str2 = replace2(str, "0x1234", t);
            if (str2 != str) {
                str = str2;
                temp += 4;
            }
            out << '\t' << std::left << std::setw(15) << str << "; " << get_machine_code_string(ptr, temp)
                << std::endl;
            n += temp;
            ptr += temp;
        }
        std::cout << "done..." << std::endl;
    }

    std::string replace2(const std::string& code, const std::string& value, const std::string& value2) {
        if (code.empty() || value.empty() || value2.empty()) return code;
        const size_t at = code.find(value);
        if (at == std::string::npos) return code;
        std::string result = code;
        result.replace(at, value.size(), value2);
        return result;
    }

    void load_code(const std::string& name) {
        std::cout << "LOAD CODE: " << name << std::endl;
        bfstream fin(name.c_str(), std::ios_base::in);
        if (!fin.fail()) {
            delete[] code2;
            code_size = image_size;
            // Value-initialised: bytes that a short file does not supply, and the guard, are 0.
            code2 = new unsigned char[code_size + guard_size]();
            fin.read(reinterpret_cast<char*>(code2), static_cast<std::streamsize>(code_size));
            fin.close();
        }
    }

    void link() {
        for (const Function& f : function_vec) {
            if (f.fun_type != Function::F_EXTERN) continue;
            for (unsigned addr : f.addr_vec) write_word(addr, static_cast<std::uint32_t>(f.addr));
        }
        const size_t labels = label_count();
        for (size_t i = 0; i < labels; ++i)
            write_word(addr_vec[i], static_cast<std::uint32_t>(address_word(code2) + addr_vec2[i]));
    }

    // True once load_code has read an image.
    bool loaded() const { return code2 != nullptr; }

private:
    friend struct program_test_access;

    // A label exists only where both lists have an entry; a longer addr_vec's extra references are skipped.
    size_t label_count() const { return std::min(addr_vec.size(), addr_vec2.size()); }

    static std::uint32_t read_word(const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }

    // Writes a little-endian word at an image offset; an offset without room for the whole word is skipped.
    void write_word(size_t offset, std::uint32_t value) {
        if (code2 == nullptr || offset > code_size || code_size - offset < 4) return;
        for (int i = 0; i < 4; ++i) code2[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }

    std::string name;
    function_vector_type function_vec;
    instruction_vector_type code;
    address_vector_type addr_vec;   // label references: offsets of words that refer to label i
    address_vector_type addr_vec2;  // label targets, parallel to addr_vec
    unsigned char* code2;
    [[maybe_unused]] size_t count;  // part of the model; no operation reads it
    size_t code_size;
    std::map<std::string, unsigned> label_map;
};

inline std::map<std::string, std::string> code_map;
inline Program* program_ptr = nullptr;

}  // namespace asm_tools
