// The listing filter's loop: read two words, then write the rest of the line on which the second one
// ends, without its leading blanks.
#pragma once

#include <istream>
#include <string>

#include "text_mode.h"

// The six blank characters (space, HT, LF, VT, FF, CR), fixed whatever the locale.
bool is_blank(unsigned char c);

// Reads a maximal run of non-blank characters into word after skipping blanks and line ends. The blank
// that ends the word stays in the stream; the end of input sets eofbit, and no word at all sets failbit.
void read_word(std::istream& in, std::string& word);

// Takes the characters up to and including the next LF (or the end of input) and returns them without
// the LF and without their leading blanks.
std::string read_rest_of_line(std::istream& in);

std::string trim_leading_blanks(const std::string& text);

// Runs passes until the input fails, writing each rest up to its first NUL and a line end, flushed.
// Returns false as soon as a write fails; out.error() then gives the reason.
bool filter_listing(std::istream& in, text_mode_output& out);

// Opens the file for reading; -1 with errno set when it cannot be opened, a directory included.
int open_listing(const char* path);
