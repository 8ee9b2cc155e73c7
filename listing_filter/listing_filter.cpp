// The listing_filter program: prints each line of "edit.asm" without its first two words.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

#include "filter.h"

namespace {

int filter_edit_asm() {
    const char* const path = "edit.asm";
    int fd = open_listing(path);
    if (fd < 0) {
        std::fprintf(stderr, "listing_filter: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    text_mode_input input(fd);
    text_mode_output output(STDOUT_FILENO);
    bool written = filter_listing(input, output);
    ::close(fd);
    if (!written) {
        std::fprintf(stderr, "listing_filter: cannot write to standard output: %s\n",
                     std::strerror(output.error()));
        return 1;
    }
    // The input ended at the error, and the lines before it are written.
    if (input.error() != 0) {
        std::fprintf(stderr, "listing_filter: cannot read %s: %s\n", path, std::strerror(input.error()));
        return 1;
    }
    return 0;
}

}  // namespace

// Words and lines have no length limit, so an endless one ends in a failed allocation.
int main() {
    try {
        return filter_edit_asm();
    } catch (const std::bad_alloc&) {
        std::fputs("listing_filter: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "listing_filter: %s\n", error.what());
    } catch (...) {
        std::fputs("listing_filter: unknown error\n", stderr);
    }
    return 1;
}
