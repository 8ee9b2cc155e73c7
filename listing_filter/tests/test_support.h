// Helpers shared by the listing filter tests: temporary directories, text-mode input over a file or over
// a source whose reads fail and what is left of it, whole-file and pipe I/O, a readable report of where
// two byte strings part, and whether AddressSanitizer is on.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "text_mode.h"

// Whether the tests run under AddressSanitizer, which cannot run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// A fresh directory under the system's temporary directory, removed with everything in it.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A descriptor whose reads give the given bytes (at most a page) and then fail with EIO: /proc/self/mem,
// read from just before a page that is not mapped. fd() is -1 where /proc/self/mem cannot be read.
class failing_after_bytes {
public:
    explicit failing_after_bytes(const std::string& bytes);
    ~failing_after_bytes();
    failing_after_bytes(const failing_after_bytes&) = delete;
    failing_after_bytes& operator=(const failing_after_bytes&) = delete;

    int fd() const { return fd_; }

private:
    std::size_t page_;
    char* pages_;
    int fd_ = -1;
};

// A text_mode_input over a file that holds the bytes, read in chunks of the given size.
class file_input {
public:
    file_input(const std::string& bytes, std::size_t chunk_size);
    ~file_input();
    file_input(const file_input&) = delete;
    file_input& operator=(const file_input&) = delete;

    text_mode_input& input() { return *input_; }

private:
    temp_dir dir_;
    int fd_;
    std::unique_ptr<text_mode_input> input_;
};

// Reads the input to its end and returns what it keeps of the bytes not taken: [next(), end()).
std::string bytes_left(text_mode_input& input);

// The bytes of a file that text mode reads as the text: each LF stored as CR LF.
std::string as_file_bytes(const std::string& text);

std::string read_all(int fd);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Empty when equal; otherwise the sizes, the first differing offset and the bytes around it, escaped.
std::string describe_difference(const std::string& actual, const std::string& expected);
