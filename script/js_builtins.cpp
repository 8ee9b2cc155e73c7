// The console, file and text builtins of the script runtime. Files and the console are read and
// written byte for byte, zero bytes included.
#include "js.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace js {

namespace {

// input keeps a line to the bounds its 1000-byte buffer read with a size of 999 gave it.
constexpr std::size_t input_line_limit = 998;

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// A name holding a zero byte cannot be handed to the platform whole, so it is not opened at all.
std::FILE* open_file(const std::string& name, const char* mode) {
    if (name.find('\0') != std::string::npos) {
        return nullptr;
    }
    return std::fopen(name.c_str(), mode);
}

// Once standard output has failed, its later writes do nothing and set no reason, so the reason is
// taken from the call that made it fail.
int output_error = 0;

template <class Call>
void keep_reason_of_failure(Call call) {
    const bool was_good = !std::cout.fail();
    errno = 0;
    call();
    if (was_good && std::cout.fail()) output_error = errno;
}

// The text before the first zero byte, as a C string would hold it.
std::string up_to_zero(const std::string& text) { return text.substr(0, text.find('\0')); }

bool is_blank(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

}  // namespace

std::int32_t parse_int(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && is_blank(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    std::uint32_t number = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        number = number * 10u + static_cast<std::uint32_t>(text[position] - '0');
        ++position;
    }
    if (negative) {
        number = 0u - number;
    }
    return static_cast<std::int32_t>(number);
}

void write_output(std::string_view text) {
    keep_reason_of_failure([text] { std::cout.write(text.data(), static_cast<std::streamsize>(text.size())); });
}

void flush_output() {
    keep_reason_of_failure([] { std::cout.flush(); });
}

int take_output_error() { return std::exchange(output_error, 0); }

value print(arg_list* args) {
    write_output(args->get(0)->to_string());
    write_output("\n");
    return value();
}

value print2(arg_list* args) {
    write_output(args->get(0)->to_string());
    return value();
}

value input(arg_list* args) {
    write_output(args->get(0)->to_string());
    flush_output();
    std::string line;
    while (line.size() < input_line_limit) {
        const int character = std::getc(stdin);
        if (character == EOF) {
            break;
        }
        line.push_back(static_cast<char>(character));
        if (character == '\n') {
            break;
        }
    }
    return value(line);
}

value parseInt(arg_list* args) { return value(parse_int(args->get(0)->to_string())); }

value exit(arg_list* args) {
    const std::int32_t status = parse_int(args->get(0)->to_string());
    std::exit(status);
}

value read_file(arg_list* args) {
    const std::string name = args->get(0)->to_string();
    const file_handle file(open_file(name, "rb"));
    if (!file) {
        throw js_exception("unable to read file...", "js", 1664);
    }
    std::string content;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        content.append(buffer, count);
    }
    // A directory opens but cannot be read: it fails here, like any other read error.
    if (std::ferror(file.get())) {
        throw js_exception("unable to read file...", "js", 1664);
    }
    return value(content);
}

value write_file(arg_list* args) {
    const std::string name = args->get(0)->to_string();
    const std::string data = args->get(1)->to_string();
    std::FILE* file = open_file(name, "wb");
    if (file == nullptr) {
        throw js_exception("unable to write file...", "js", 1681);
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        throw js_exception("unable to write file...", "js", 1681);
    }
    return value();
}

value split(arg_list* args) {
    const std::string source = up_to_zero(args->get(0)->to_string());
    const std::string delimiters = up_to_zero(args->get(1)->to_string());
    value* object = new value(0);
    // The local reference leaves the object in ref_counts with count 0 for the end-of-run sweep.
    value reference(object);
    std::size_t start = source.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const std::size_t end = source.find_first_of(delimiters, start);
        reference.element_at(object->length_property()) = value(source.substr(start, end - start));
        start = source.find_first_not_of(delimiters, end);
    }
    return value(reference);
}

}  // namespace js
