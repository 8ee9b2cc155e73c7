// The disassembler's program model: the loaded image, the functions and labels it knows, the linker
// that patches their addresses in, the byte decoder and the writer of the NASM listing.
#pragma once

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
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
    std::string disassemble0(unsigned char* code, size_t& n);

    std::string get_machine_code_string(const unsigned char* ptr, size_t n) {
        std::string s(3 * n, ' ');
        put_machine_code(s.data(), ptr, n);
        return s;
    }

    std::string to_string(size_t sz) { return std::to_string(sz); }

    // Each line is composed in one reused buffer and handed to the stream in one write, then flushed
    // as std::endl would: the same bytes and one write per line, without the stream's formatting.
    void disassemble(std::ofstream& out) {
        std::cout << "disassemble..." << std::endl;
        out << "[BITS 32]" << std::endl << std::endl;
        for (const Function& f : function_vec) out << "extern " << f.name << std::endl;
        out << "global main" << std::endl << std::endl << "main:" << std::endl;

        const size_t labels = label_count();
        std::string line;  // only ever grows, so its storage is allocated a few times per listing
        unsigned char* ptr = code2;
        for (size_t n = 0; n < code_size;) {
            size_t temp = 0;
            const std::string str = disassemble0(ptr, temp);

            for (size_t i = 0; i < labels; ++i) {
                if (addr_vec2[i] != n) continue;
                char label[24];
                char* end = put_label_name(label, i);
                *end++ = ':';
                *end++ = '\n';
                write_line(out, label, end);
            }

            // Only the first placeholder is replaced, and the four operand bytes belong to the
            // instruction only when that changes the text: an empty operand text, or one that is the
            // placeholder itself (a function of that name), leaves both as the decoder gave them.
            const size_t at = str.find(placeholder, 0, placeholder_size);
            char digits[24];
            std::string_view operand =
                at == std::string::npos ? std::string_view() : operand_text(ptr, n, temp, digits);
            if (operand == std::string_view(placeholder, placeholder_size)) operand = {};
            std::string_view before = str, after;
            if (!operand.empty()) {
                after = before.substr(at + placeholder_size);
                before = before.substr(0, at);
                temp += 4;
            }

            const size_t text_size = before.size() + operand.size() + after.size();
            const size_t size = 1 + std::max<size_t>(text_size, 15) + 2 + 3 * temp + 1;
            if (line.size() < size) line.resize(2 * size);
            char* to = line.data();
            *to++ = '\t';
            to = std::copy(before.begin(), before.end(), to);
            to = std::copy(operand.begin(), operand.end(), to);
            to = std::copy(after.begin(), after.end(), to);
            for (size_t i = text_size; i < 15; ++i) *to++ = ' ';
            *to++ = ';';
            *to++ = ' ';
            to = put_machine_code(to, ptr, temp);
            *to++ = '\n';
            write_line(out, line.data(), to);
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
        unreadable = false;
        load_errno = 0;
        errno = 0;
        bfstream fin(name.c_str(), std::ios_base::in);
        if (fin.fail()) {
            load_errno = errno;
            return;
        }
        // Allocated before the old buffer goes, so a failed allocation leaves the model as it was.
        // Value-initialised: bytes that a short file does not supply, and the guard, are 0.
        unsigned char* image = new unsigned char[image_size + guard_size]();
        delete[] code2;
        code2 = image;
        code_size = image_size;
        errno = 0;
        fin.read(reinterpret_cast<char*>(code2), static_cast<std::streamsize>(code_size));
        // A short file only sets eof and fail; bad means the read itself failed. The model then holds
        // no image rather than zero bytes that would pass for one.
        if (fin.bad()) {
            load_errno = errno;
            delete[] code2;
            code2 = nullptr;
            code_size = 0;
            unreadable = true;
        }
        fin.close();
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
    // True when the last load_code opened its file but the read failed.
    bool read_failed() const { return unreadable; }
    // The system's reason why the last load_code could not open or read its file; 0 when it did, or
    // when the system gave none.
    int load_error() const { return load_errno; }

private:
    friend struct program_test_access;

    // A label exists only where both lists have an entry; a longer addr_vec's extra references are skipped.
    size_t label_count() const { return std::min(addr_vec.size(), addr_vec2.size()); }

    static constexpr char placeholder[] = "0x1234";
    static constexpr size_t placeholder_size = sizeof placeholder - 1;

    // Writes the byte column of n bytes to `to`, which has room for it; returns its end.
    static char* put_machine_code(char* to, const unsigned char* ptr, size_t n) {
        static const char digits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < n; ++i) {
            *to++ = digits[ptr[i] >> 4];
            *to++ = digits[ptr[i] & 0x0F];
            *to++ = ' ';
        }
        return to;
    }

    // Writes the name of label i, "L" and its index, to `to`, which has room for 21 characters; returns its end.
    static char* put_label_name(char* to, size_t i) {
        *to++ = 'L';
        return std::to_chars(to, to + 20, i).ptr;
    }

    // The text that replaces the placeholder of the instruction at offset n whose decoder count is
    // temp: a label that refers to the operand word, else the first function whose address is the
    // compared word, else the operand word as a signed decimal (composed in `digits`).
    std::string_view operand_text(const unsigned char* ptr, size_t n, size_t temp, char (&digits)[24]) const {
        const size_t labels = label_count();
        for (size_t i = 0; i < labels; ++i) {
            if (addr_vec[i] == n + temp) return std::string_view(digits, put_label_name(digits, i) - digits);
        }
        const std::uint32_t word = read_word(ptr + (temp > 4 ? temp - 4 : temp));
        for (const Function& f : function_vec)
            if (f.addr == word) return f.name;
        const auto value = static_cast<std::int32_t>(read_word(ptr + temp));
        return std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }

    static void write_line(std::ofstream& out, const char* begin, const char* end) {
        out.write(begin, end - begin);
        out.flush();
    }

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
    bool unreadable = false;
    int load_errno = 0;
};

inline std::map<std::string, std::string> code_map;
inline Program* program_ptr = nullptr;

}  // namespace asm_tools
