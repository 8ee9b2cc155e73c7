// The word reader, rest-of-line reader, trimming and the pass loop of the listing filter.
#include "filter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string_view read_word(text_mode_input& in) {
    for (;;) {
        const char* position = in.next();
        const char* end = in.end();
        while (position != end && is_blank(static_cast<unsigned char>(*position))) {
            ++position;
        }
        in.take_to(position);
        if (position != end) {
            break;
        }
        if (!in.read_more()) {
            return {};
        }
    }
    // The word is taken only once its end is known, so that reading more keeps it whole.
    std::size_t length = 0;
    for (;;) {
        const char* position = in.next() + length;
        const char* end = in.end();
        while (position != end && !is_blank(static_cast<unsigned char>(*position))) {
            ++position;
        }
        length = static_cast<std::size_t>(position - in.next());
        if (position != end || !in.read_more()) {
            break;
        }
    }
    const char* word = in.next();
    in.take_to(word + length);
    return {word, length};
}

std::string_view read_rest_of_line(text_mode_input& in) {
    std::size_t scanned = 0;
    for (;;) {
        const char* line = in.next();
        const std::size_t ready = static_cast<std::size_t>(in.end() - line);
        if (const void* found = std::memchr(line + scanned, '\n', ready - scanned)) {
            const char* line_feed = static_cast<const char*>(found);
            in.take_to(line_feed + 1);
            // The CR of a CR LF pair belongs to the line end.
            const char* text_end = line_feed != line && line_feed[-1] == '\r' ? line_feed - 1 : line_feed;
            return trim_leading_blanks({line, static_cast<std::size_t>(text_end - line)});
        }
        scanned = ready;
        if (!in.read_more()) {
            // What is left is the last line; a CR at its end stays.
            line = in.next();
            in.take_to(in.end());
            return trim_leading_blanks({line, static_cast<std::size_t>(in.end() - line)});
        }
    }
}

std::string_view trim_leading_blanks(std::string_view text) {
    const char* position = text.data();
    const char* end = position + text.size();
    while (position != end && is_blank(static_cast<unsigned char>(*position))) {
        ++position;
    }
    return {position, static_cast<std::size_t>(end - position)};
}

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
