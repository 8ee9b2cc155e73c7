// The text-mode input buffer and output writer over file descriptors.
#include "text_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

text_mode_input::text_mode_input(int fd, std::size_t chunk_size)
    : fd_(fd), chunk_size_(chunk_size > 0 ? chunk_size : 1) {
    buffer_ = static_cast<char*>(std::malloc(chunk_size_));
    if (buffer_ == nullptr) {
        throw std::bad_alloc();
    }
    capacity_ = chunk_size_;
    end_ = buffer_;
    setg(buffer_, buffer_, buffer_);
}

text_mode_input::~text_mode_input() { std::free(buffer_); }

bool text_mode_input::read_more() {
    if (input_ended_) {
        reached_end_ = true;
        return false;
    }
    // The bytes not yet taken go to the front, with room for a chunk behind them.
    char* keep = gptr();
    const std::size_t kept = static_cast<std::size_t>(end_ - keep);
    if (keep != buffer_) {
        std::memmove(buffer_, keep, kept);
    }
    if (capacity_ - kept < chunk_size_) {
        const std::size_t capacity = std::max(kept + chunk_size_, 2 * capacity_);
        void* grown = std::realloc(buffer_, capacity);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        buffer_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    char* fresh = buffer_ + kept;
    end_ = fresh;
    setg(buffer_, buffer_, buffer_);

    ssize_t count;
    do {
        count = ::read(fd_, fresh, chunk_size_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        error_ = errno;
    }
    if (count > 0) {
        if (const void* stop = std::memchr(fresh, '\x1a', static_cast<std::size_t>(count))) {
            count = static_cast<const char*>(stop) - fresh;
            input_ended_ = true;
        }
    } else {
        count = 0;
        input_ended_ = true;
    }
    end_ = fresh + count;
    if (count == 0) {
        reached_end_ = true;
        return false;
    }
    return true;
}

text_mode_input::int_type text_mode_input::underflow() {
    for (;;) {
        char* position = gptr();
        // A CR that ends the bytes read may begin a CR LF pair: only the next byte tells.
        const bool needs_more = position == end_ || (*position == '\r' && position + 1 == end_);
        if (needs_more && !input_ended_) {
            read_more();
            continue;
        }
        if (position == end_) {
            return traits_type::eof();
        }
        if (*position == '\r' && position + 1 != end_ && position[1] == '\n') {
            ++position;
        }
        setg(position, position, text_run_end(position));
        return traits_type::to_int_type(*position);
    }
}

char* text_mode_input::text_run_end(char* position) const {
    for (char* from = position;;) {
        void* found = std::memchr(from, '\n', static_cast<std::size_t>(end_ - from));
        if (found == nullptr) {
            break;
        }
        char* line_feed = static_cast<char*>(found);
        if (line_feed > position + 1 && line_feed[-1] == '\r') {
            return line_feed - 1;
        }
        from = line_feed + 1;
    }
    if (!input_ended_ && end_ - 1 > position && end_[-1] == '\r') {
        return end_ - 1;
    }
    return end_;
}

void text_mode_output::write(const char* data, std::size_t size) {
    const char* end = data + size;
    while (data != end) {
        const void* found = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        const char* line_end = found ? static_cast<const char*>(found) : end;
        buffer_.append(data, line_end);
        if (line_end == end) {
            break;
        }
        buffer_.append("\r\n");
        data = line_end + 1;
    }
}

bool text_mode_output::flush() {
    iovec piece = {buffer_.data(), buffer_.size()};
    bool sent = buffer_.empty() || finish_send(&piece, 1, buffer_.size(), ::writev(fd_, &piece, 1));
    buffer_.clear();
    return sent;
}

bool text_mode_output::write_buffered_line(const char* data, std::size_t size) {
    write(data, size);
    write("\n", 1);
    return flush();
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
