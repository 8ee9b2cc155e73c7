// The disassembler's entry point: loads a raw image, links it and writes its NASM listing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

#include "asm.h"
#include "bfstream.h"
#include "csv.h"

namespace {

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int disassemble_file(const char* image, const char* listing) {
    asm_tools::Program prog(image);
    asm_tools::program_ptr = &prog;
    prog.load_code(image);
    // A directory opens for reading on Linux, though no read of it succeeds; it is no image file.
    if (is_directory(image) || (!prog.loaded() && !prog.read_failed())) {
        std::cerr << "cannot open image file " << image << std::endl;
        return 1;
    }
    if (prog.read_failed()) {
        std::cerr << "cannot read image file " << image << std::endl;
        return 1;
    }
    prog.register_function("printf", reinterpret_cast<void*>(&std::printf));
    prog.register_function("getchar", reinterpret_cast<void*>(&std::getchar));
    prog.register_function("exit", reinterpret_cast<void*>(&std::exit));
    prog.link();

    std::ofstream fout(listing, std::ios_base::ate | std::ios_base::trunc | std::ios_base::in);
    if (fout.fail()) {
        std::cerr << "cannot open listing file " << listing << std::endl;
        return 1;
    }
    prog.disassemble(fout);
    fout.close();
    if (fout.fail()) {
        std::cerr << "cannot write listing file " << listing << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "disassembler") << " <program> <output>" << std::endl;
        return 1;
    }
    try {
        return disassemble_file(argv[1], argv[2]);
    } catch (...) {
        std::cerr << "unknown exception..." << std::endl;
        return 1;
    }
}
