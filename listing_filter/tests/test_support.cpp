// Temporary directories, text-mode input over a file and what is left of it, a source that fails, file and
// pipe I/O and byte-string comparison for the listing filter tests.
#include "test_support.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "listing_filter_test.XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it is given a writable copy of the pattern
    // that ends in a NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = name.data();
}

temp_dir::~temp_dir() {
    // Errors in the removal are dropped, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

failing_after_bytes::failing_after_bytes(const std::string& bytes)
    : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
    // Two adjacent pages are mapped and the second is unmapped again, so the first is surely
    // followed by a hole rather than by another mapping.
    void* pages = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || bytes.size() > page_) {
        throw std::runtime_error("cannot map the pages of a failing source");
    }
    pages_ = static_cast<char*>(pages);
    ::munmap(pages_ + page_, page_);
    // The bytes end exactly at the hole: with a page of 4096 and six bytes they start at offset
    // 4090 of the first page.
    char* start = pages_ + page_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    fd_ = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // In /proc/self/mem the file offset is the virtual address; if the open or the seek fails, fd_
    // is left at -1.
    if (fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)), SEEK_SET) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

failing_after_bytes::~failing_after_bytes() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    ::munmap(pages_, page_);
}

file_input::file_input(const std::string& bytes, std::size_t chunk_size) {
    // dir_ is declared before fd_ and input_, so the directory exists by the time the body runs.
    const std::string path = dir_.path() + "/input";
    write_file(path, bytes);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    input_ = std::make_unique<text_mode_input>(fd_, chunk_size);
}

file_input::~file_input() {
    // The input goes before its descriptor is closed, so it never holds a closed descriptor.
    input_.reset();
    ::close(fd_);
}

std::string bytes_left(text_mode_input& input) {
    // Nothing is taken in the loop, so every byte from next() at the call on stays in the buffer.
    while (input.read_more()) {
    }
    return std::string(input.next(), input.end());
}

std::string as_file_bytes(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        // For example "a\nb" gives "a\r\nb".
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}

std::string read_all(int fd) {
    std::string bytes;
    char chunk[65536];
    ssize_t count;
    // Reads until the end of the file or the first error, and returns what came before either.
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed write may show only once the stream is flushed.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

static std::string escaped(const std::string& bytes, std::size_t from, std::size_t count) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Printable ASCII other than the backslash stays as it is; every other byte becomes \xNN,
        // so a backslash in the data cannot pass for an escape.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text.push_back(static_cast<char>(c));
        } else {
            text += "\\x";
            text.push_back(hex[c >> 4]);
            text.push_back(hex[c & 15]);
        }
    }
    return text;
}

std::string describe_difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return "";
    }
    std::size_t at = 0;
    // at stops at the first differing byte, or at the shorter size when one string starts the
    // other: "ab" against "abc" gives 2.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    // A difference at 100 shows bytes 84 to 131 of each string; one before 16 shows from the
    // start.
    std::size_t from = at < 16 ? 0 : at - 16;
    std::ostringstream report;
    report << "sizes " << actual.size() << " (actual) and " << expected.size() << " (expected), first difference at "
           << at << "\n  actual:   \"" << escaped(actual, from, 48) << "\"\n  expected: \""
           << escaped(expected, from, 48) << "\"";
    return report.str();
}
