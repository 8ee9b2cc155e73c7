// The floor that the listing filter's benchmark measures it against: the least work that the filter's
// output rules allow. It reads "edit.asm" in 64 KiB blocks, drops the first two words of each line and
// writes the rest and a CR LF with one write per line. It knows no other rule: a CR before a line feed is
// dropped, words do not run across lines, and NUL, 0x1A and read or write errors are not looked at.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Space, HT, LF, VT, FF and CR, as one test of a bit.
bool is_blank(unsigned char c) { return c <= ' ' && ((std::uint64_t{1} << c) & 0x100003e00u) != 0; }

const char* skip_blanks(const char* p, const char* end) {
    while (p != end && is_blank(*p)) {
        ++p;
    }
    return p;
}

const char* skip_word(const char* p, const char* end) {
    while (p != end && !is_blank(*p)) {
        ++p;
    }
    return p;
}

void write_rest(const char* line, const char* end) {
    if (end != line && end[-1] == '\r') {
        --end;
    }
    const char* rest = skip_blanks(skip_word(skip_blanks(skip_word(skip_blanks(line, end), end), end), end), end);
    iovec pieces[2] = {{const_cast<char*>(rest), static_cast<std::size_t>(end - rest)},
                       {const_cast<char*>("\r\n"), 2}};
    if (::writev(STDOUT_FILENO, pieces, 2) < 0) {
        ::_exit(1);
    }
}

}  // namespace

int main() {
    int fd = ::open("edit.asm", O_RDONLY);
    if (fd < 0) {
        return 1;
    }
    static char block[64 * 1024];
    std::string line;  // a line that runs across blocks
    ssize_t count;
    while ((count = ::read(fd, block, sizeof block)) > 0) {
        const char* p = block;
        const char* end = block + count;
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            const char* line_feed = static_cast<const char*>(found);
            if (line.empty()) {
                write_rest(p, line_feed);
            } else {
                line.append(p, line_feed);
                write_rest(line.data(), line.data() + line.size());
                line.clear();
            }
            p = line_feed + 1;
        }
        line.append(p, end);
    }
    write_rest(line.data(), line.data() + line.size());
    return 0;
}
