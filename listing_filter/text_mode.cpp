// The text-mode input buffer and line writer over file descriptors.
#include "text_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

// A chunk size of 0 becomes 1, so each read has room for at least one byte; the buffer starts one
// chunk long.
text_mode_input::text_mode_input(int fd, std::size_t chunk_size)
    : fd_(fd), chunk_size_(chunk_size > 0 ? chunk_size : 1) {
    buffer_ = static_cast<char*>(std::malloc(chunk_size_));
    if (buffer_ == nullptr) {
        throw std::bad_alloc();
    }
    capacity_ = chunk_size_;
    next_ = buffer_;
    end_ = buffer_;
}

text_mode_input::~text_mode_input() { std::free(buffer_); }

bool text_mode_input::read_more() {
    // Once the input has ended no read is made again, so bytes that reach a pipe after a 0x1A are
    // never read.
    if (input_ended_) {
        reached_end_ = true;
        return false;
    }
    // The bytes not yet taken go to the front, with room for a chunk behind them. The buffer grows before
    // anything moves, so that a failed growth leaves the input as it was.
    const std::size_t kept = static_cast<std::size_t>(end_ - next_);
    if (capacity_ - kept < chunk_size_) {
        // With a capacity of 4, chunks of 4 and 3 bytes kept, the room of 1 is too small and the
        // capacity becomes max(7, 8) = 8.
        const std::size_t capacity = std::max(kept + chunk_size_, 2 * capacity_);
        // next_ is kept as an offset, since realloc may move the block.
        const std::size_t taken = static_cast<std::size_t>(next_ - buffer_);
        void* grown = std::realloc(buffer_, capacity);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        buffer_ = static_cast<char*>(grown);
        capacity_ = capacity;
        next_ = buffer_ + taken;
    }
    if (next_ != buffer_) {
        // memmove, as the kept bytes and the front can overlap.
        std::memmove(buffer_, next_, kept);
    }
    char* fresh = buffer_ + kept;
    next_ = buffer_;
    end_ = fresh;

    ssize_t count;
    do {
        count = ::read(fd_, fresh, chunk_size_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        error_ = errno;
    }
    if (count > 0) {
        // Bytes from the 0x1A on are dropped: a chunk "ab\x1acd" keeps 2 bytes, and the next call
        // ends the input.
        if (const void* stop = std::memchr(fresh, '\x1a', static_cast<std::size_t>(count))) {
            count = static_cast<const char*>(stop) - fresh;
            input_ended_ = true;
        }
    } else {
        count = 0;
        input_ended_ = true;
    }
    end_ = fresh + count;
    // A 0x1A at the start of a chunk ends the input at once, as the end of the file does.
    if (count == 0) {
        reached_end_ = true;
        return false;
    }
    return true;
}

bool text_mode_output::finish_send(iovec* pieces, int count, std::size_t size, ssize_t written) {
    for (;;) {
        if (written < 0) {
            if (errno != EINTR) {
                error_ = errno;
                return false;
            }
        } else {
            size -= static_cast<std::size_t>(written);
            if (size == 0) {
                return true;
            }
            // The pieces start again where the write stopped.
            for (std::size_t step = static_cast<std::size_t>(written); step > 0;) {
                std::size_t taken = step < pieces->iov_len ? step : pieces->iov_len;
                pieces->iov_base = static_cast<char*>(pieces->iov_base) + taken;
                pieces->iov_len -= taken;
                step -= taken;
                if (pieces->iov_len == 0) {
                    ++pieces;
                    --count;
                }
            }
        }
        written = ::writev(fd_, pieces, count);
    }
}
