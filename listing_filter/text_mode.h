// A small text-mode layer over file descriptors: input that reads CR LF as LF and stops at 0x1A,
// and output that writes every LF as CR LF, as the listing filter's users expect of a console program.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

// Stream buffer over a descriptor it does not own. A CR directly followed by an LF is read as one LF,
// any other CR stays; a byte 0x1A, the end of the file or a read error ends the input for good.
class text_mode_input : public std::streambuf {
public:
    explicit text_mode_input(int fd, std::size_t buffer_size = 64 * 1024);

    // The reason of the read error that ended the input; 0 if none did.
    int error() const { return error_; }

protected:
    int_type underflow() override;

private:
    // Reads the next raw chunk and translates it into the get area; false once the input has ended.
    bool fill();

    int fd_;
    std::vector<char> raw_;
    std::vector<char> text_;
    bool ended_ = false;
    int error_ = 0;
    // A CR that closed the last raw chunk: whether an LF follows is only known from the next chunk.
    bool pending_cr_ = false;
};

// Buffered writer over a descriptor it does not own; every LF written goes out as CR LF.
class text_mode_output {
public:
    explicit text_mode_output(int fd) : fd_(fd) {}

    void write(const char* data, std::size_t size);
    // Sends everything buffered; false if a write failed, with the reason in error().
    bool flush();
    int error() const { return error_; }

private:
    int fd_;
    std::string buffer_;
    int error_ = 0;
};
