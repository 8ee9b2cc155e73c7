// The pass loop of the listing filter and the opening of its input.
#include "filter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool filter_listing(text_mode_input& in, text_mode_output& out) {
    // The test stands before the pass, so the pass that meets the end of input still writes its line.
    while (!in.reached_end()) {
        read_word(in);
        read_word(in);
        std::string_view rest = read_rest_of_line(in);
        rest = rest.substr(0, rest.find('\0'));
        if (!out.write_line(rest.data(), rest.size())) {
            return false;
        }
    }
    return true;
}

int open_listing(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Opening a directory succeeds on Linux, but it holds no listing to read.
    struct stat status;
    int reason = 0;
    if (::fstat(fd, &status) != 0) {
        reason = errno;
    } else if (S_ISDIR(status.st_mode)) {
        reason = EISDIR;
    }
    if (reason != 0) {
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}
