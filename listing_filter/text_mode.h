// A small text-mode layer over file descriptors: input that stops at 0x1A and lets a reader take CR LF as
// one line end, and output that ends every line with CR LF, as the listing filter's users expect of a
// console program.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

// Input buffer over a descriptor it does not own, which a reader scans in place (next(), end(),
// take_to(), read_more()). It keeps every byte that is not yet taken, so that a word or a line stays whole
// in the buffer however long it is. The bytes there are those of the file cut at the first 0x1A, with
// each CR LF pair still two bytes: a reader takes the CR before an LF as part of the line end. A byte
// 0x1A, the end of the file or a read error ends the input for good.
class text_mode_input {
public:
    // Reads the descriptor in chunks of chunk_size bytes.
    explicit text_mode_input(int fd, std::size_t chunk_size = 64 * 1024);
    ~text_mode_input();
    text_mode_input(const text_mode_input&) = delete;
    text_mode_input& operator=(const text_mode_input&) = delete;

    // The reason of the read error that ended the input; 0 if none did.
    int error() const { return error_; }

    // The bytes read and not yet taken: [next(), end()).
    const char* next() const { return next_; }
    const char* end() const { return end_; }
    // Takes the bytes before the position, which lies in [next(), end()].
    void take_to(const char* position) { next_ = const_cast<char*>(position); }
    // Reads the next chunk behind end(), keeping every byte from next() on; the buffer grows when they
    // fill it. Pointers into the buffer are stale after the call. False, with nothing added, once the
    // input has ended; from then on reached_end() holds. Throws std::bad_alloc when the buffer cannot grow,
    // leaving the input as it was.
    bool read_more();
    // Whether a read has found that no more input follows.
    bool reached_end() const { return reached_end_; }

private:
    int fd_;
    std::size_t chunk_size_;
    // From malloc, so that a growing buffer moves by realloc, which can remap large blocks without copying.
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    char* next_ = nullptr;
    char* end_ = nullptr;
    // The descriptor gives no more: a 0x1A, the end of the file or a read error was met.
    bool input_ended_ = false;
    bool reached_end_ = false;
    int error_ = 0;
};

// Line writer over a descriptor it does not own: each line goes out at once, with a CR LF behind it.
class text_mode_output {
public:
    explicit text_mode_output(int fd) : fd_(fd) {}

    // Writes one line, the data (which holds no LF) and a CR LF, without copying it, in one writev (more
    // only after a write cut short or interrupted); false if a write failed, with the reason in error().
    // Inline, so that a loop writing a line per call runs in its own page of code: after a system call
    // each page touched again may cost a walk of the page tables.
    bool write_line(const char* data, std::size_t size) {
        assert(size == 0 || std::memchr(data, '\n', size) == nullptr);
        iovec pieces[2] = {{const_cast<char*>(data), size}, {const_cast<char*>("\r\n"), 2}};
        const ssize_t written = ::writev(fd_, pieces, 2);
        return written == static_cast<ssize_t>(size + 2) || finish_send(pieces, 2, size + 2, written);
    }
    int error() const { return error_; }

private:
    // Goes on from a writev of the pieces, size bytes in all, that returned written: after a partial write
    // or an interrupted one, until all is written; false with error_ set if a write fails.
    bool finish_send(iovec* pieces, int count, std::size_t size, ssize_t written);

    int fd_;
    int error_ = 0;
};
