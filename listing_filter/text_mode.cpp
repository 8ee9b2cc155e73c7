// The text-mode input buffer and output writer over file descriptors.
#include "text_mode.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

text_mode_input::text_mode_input(int fd, std::size_t buffer_size)
    : fd_(fd), raw_(buffer_size > 0 ? buffer_size : 1), text_(raw_.size() + 1) {
    setg(text_.data(), text_.data(), text_.data());
}

text_mode_input::int_type text_mode_input::underflow() {
    while (gptr() == egptr()) {
        if (!fill()) {
            return traits_type::eof();
        }
    }
    return traits_type::to_int_type(*gptr());
}

bool text_mode_input::fill() {
    if (ended_) {
        return false;
    }
    ssize_t count;
    do {
        count = ::read(fd_, raw_.data(), raw_.size());
    } while (count < 0 && errno == EINTR);

    char* out = text_.data();
    if (count <= 0) {
        ended_ = true;
        if (count < 0) {
            error_ = errno;
        }
        if (pending_cr_) {
            *out++ = '\r';
            pending_cr_ = false;
        }
    } else {
        const char* in = raw_.data();
        const char* end = in + count;
        if (pending_cr_) {
            pending_cr_ = false;
            if (*in != '\n') {
                *out++ = '\r';
            }
        }
        for (; in != end; ++in) {
            if (*in == '\x1a') {
                ended_ = true;
                break;
            }
            if (*in == '\r') {
                if (in + 1 == end) {
                    pending_cr_ = true;
                    break;
                }
                if (in[1] == '\n') {
                    continue;
                }
            }
            *out++ = *in;
        }
    }
    setg(text_.data(), text_.data(), out);
    return out != text_.data() || !ended_;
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
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        ssize_t count = ::write(fd_, data, left);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            buffer_.clear();
            return false;
        }
        data += count;
        left -= static_cast<std::size_t>(count);
    }
    buffer_.clear();
    return true;
}
