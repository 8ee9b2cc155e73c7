// Helpers shared by the listing filter tests: temporary directories, whole-file and pipe I/O, and a
// readable report of where two byte strings part.
#pragma once

#include <string>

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

std::string read_all(int fd);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Empty when equal; otherwise the sizes, the first differing offset and the bytes around it, escaped.
std::string describe_difference(const std::string& actual, const std::string& expected);
