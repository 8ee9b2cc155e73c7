// The listing filter's loop: read two words, then write the rest of the line on which the second one
// ends, without its leading blanks.
#pragma once

#include <cstdint>
#include <string_view>

#include "text_mode.h"

// The six blank characters (space, HT, LF, VT, FF, CR), fixed whatever the locale.
inline bool is_blank(unsigned char c) {
    return c <= ' ' && ((std::uint64_t{1} << c) & 0x100003e00u) != 0;
}

// The readers below scan the input's buffer in place and return views into it, valid until the next
// read from the input. Once a read finds the end of the input, in.reached_end() holds and later reads
// return nothing.

// Skips blanks and line ends, then takes a maximal run of non-blank characters and returns it; empty when
// the input ends first. The blank that ends the word stays in the input.
std::string_view read_word(text_mode_input& in);

// Takes the characters up to and including the next LF (or to the end of input) and returns them without
// the line end and without their leading blanks.
std::string_view read_rest_of_line(text_mode_input& in);

// The text without its leading run of blanks.
std::string_view trim_leading_blanks(std::string_view text);

// Runs passes until a pass meets the end of input, writing each rest up to its first NUL and a line end,
// flushed. Returns false as soon as a write fails; out.error() then gives the reason.
bool filter_listing(text_mode_input& in, text_mode_output& out);

// Opens the file for reading; -1 with errno set when it cannot be opened, a directory included.
int open_listing(const char* path);
