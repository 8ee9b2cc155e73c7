// A file stream that always opens its file in binary mode, so bytes pass unchanged.
#pragma once

#include <fstream>
#include <ios>

class bfstream : public std::basic_fstream<char> {
public:
    bfstream(const char* file_name, std::ios_base::openmode opt)
        : std::basic_fstream<char>(file_name, opt | std::ios_base::binary) {}
    virtual ~bfstream() { close(); }
    bfstream(const bfstream&) = delete;
    bfstream& operator=(const bfstream&) = delete;

    // Reads 8 raw bytes in memory order; a short read shows only in the stream's state.
    bfstream& operator>>(unsigned long long& l) {
        read(reinterpret_cast<char*>(&l), sizeof l);
        return *this;
    }
};
