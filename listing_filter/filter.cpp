// The word reader, rest-of-line reader, trimming and the pass loop of the listing filter.
#include "filter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void read_word(std::istream& in, std::string& word) {
    word.clear();
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return;
    }
    std::streambuf* buffer = in.rdbuf();
    const auto eof = std::char_traits<char>::eof();
    auto c = buffer->sgetc();
    while (c != eof && is_blank(static_cast<unsigned char>(c))) {
        c = buffer->snextc();
    }
    while (c != eof && !is_blank(static_cast<unsigned char>(c))) {
        word.push_back(static_cast<char>(c));
        c = buffer->snextc();
    }
    if (c == eof) {
        in.setstate(std::ios::eofbit);
    }
    if (word.empty()) {
        in.setstate(std::ios::failbit);
    }
}

std::string read_rest_of_line(std::istream& in) {
    std::string line;
    char c;
    // The state, not the character, tells the end of input, so a byte 0xFF is an ordinary character.
    while (in.get(c) && c != '\n') {
        line.push_back(c);
    }
    return trim_leading_blanks(line);
}

std::string trim_leading_blanks(const std::string& text) {
    std::string::size_type position = 0;
    while (position < text.size() && is_blank(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    return text.substr(position);
}

bool filter_listing(std::istream& in, text_mode_output& out) {
    std::string word;
    std::string rest;
    // The test stands before the pass, so the pass that meets the end of input still writes its line.
    while (!in.fail()) {
        read_word(in, word);
        read_word(in, word);
        rest = read_rest_of_line(in);
        out.write(rest.data(), std::min(rest.find('\0'), rest.size()));
        out.write("\n", 1);
        if (!out.flush()) {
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
