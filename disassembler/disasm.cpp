// The disassembler's entry point: loads a raw image, links it and writes its NASM listing.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "asm.h"
#include "bfstream.h"
#include "csv.h"

namespace {

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes "disassembler: WHAT PATH", then ": " and the reason when one is known.
void report(const char* what, const char* path, const char* reason) {
    std::cerr << "disassembler: " << what << ' ' << path;
    if (reason != nullptr) std::cerr << ": " << reason;
    std::cerr << std::endl;
}

void report(const char* what, const char* path, int error) {
    report(what, path, error != 0 ? std::strerror(error) : nullptr);
}

// Whether `path` names the regular file that `file` describes, by whatever name or link.
bool names_file(const char* path, const struct stat& file) {
    struct stat st;
    return S_ISREG(file.st_mode) && stat(path, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// The reason why the listing may not be opened on `listing`, or null. Opening it empties the file:
// the image may be the user's only copy, and the progress lines go through standard output at its own
// offset, so that they would write over the listing or it over what the file held.
const char* reason_to_refuse(const char* image, const char* listing) {
    struct stat file;
    if (stat(image, &file) == 0 && names_file(listing, file)) return "it is the image file";
    if (fstat(STDOUT_FILENO, &file) == 0 && names_file(listing, file))
        return "it is standard output, which takes the progress lines";
    return nullptr;
}

int disassemble_file(const char* image, const char* listing) {
    asm_tools::Program prog(image);
    asm_tools::program_ptr = &prog;
    prog.load_code(image);
    // A directory opens for reading on Linux, though no read of it succeeds; it is no image file.
    if (is_directory(image)) {
        report("cannot open image file", image, EISDIR);
        return 1;
    }
    if (!prog.loaded()) {
        report(prog.read_failed() ? "cannot read image file" : "cannot open image file", image, prog.load_error());
        return 1;
    }
    prog.register_function("printf", reinterpret_cast<void*>(&std::printf));
    prog.register_function("getchar", reinterpret_cast<void*>(&std::getchar));
    prog.register_function("exit", reinterpret_cast<void*>(&std::exit));
    prog.link();

    if (const char* reason = reason_to_refuse(image, listing)) {
        report("cannot open listing file", listing, reason);
        return 1;
    }
    errno = 0;
    std::ofstream fout(listing, std::ios_base::ate | std::ios_base::trunc | std::ios_base::in);
    if (fout.fail()) {
        report("cannot open listing file", listing, errno);
        return 1;
    }
    // The stream keeps no reason for a failed write; the call that failed set errno, and the writer's
    // later work (decoding, writes that a failed stream skips, the console line) leaves it as it was.
    errno = 0;
    prog.disassemble(fout);
    fout.close();
    if (fout.fail()) {
        report("cannot write listing file", listing, errno);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output takes only the progress lines: a reader that goes away early makes their writes
    // fail, as a full device does, and the listing is still written whole.
    std::signal(SIGPIPE, SIG_IGN);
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
