// The listing filter's readers and loop: read two words, then write the rest of the line on which the
// second one ends, without its leading blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text_mode.h"

// One bit for each of the characters, which lie below 64.
constexpr std::uint64_t bit_set(std::string_view characters) {
    std::uint64_t bits = 0;
    for (char c : characters) {
        bits |= std::uint64_t{1} << static_cast<unsigned char>(c);
    }
    return bits;
}

// The six blank characters (space, HT, LF, VT, FF, CR), fixed whatever the locale, as one test of a bit.
inline bool is_blank(unsigned char c) {
    constexpr std::uint64_t blanks = bit_set(" \t\n\v\f\r");
    return c <= ' ' && ((std::uint64_t{1} << c) & blanks) != 0;
}

// The readers below scan the input's buffer in place and return views into it, valid until the next
// read from the input. Once a read finds the end of the input, in.reached_end() holds and later reads
// return nothing. They are inline so that the pass loop runs them without calls.

// The text without its leading run of blanks.
inline std::string_view trim_leading_blanks(std::string_view text) {
    const char* position = text.data();
    const char* end = position + text.size();
    while (position != end && is_blank(static_cast<unsigned char>(*position))) {
        ++position;
    }
    return {position, static_cast<std::size_t>(end - position)};
}

// Skips blanks and line ends, then takes a maximal run of non-blank characters and returns it; empty when
// the input ends first. The blank that ends the word stays in the input.
inline std::string_view read_word(text_mode_input& in) {
    for (;;) {
        const char* position = in.next();
        const char* end = in.end();
        while (position != end && is_blank(static_cast<unsigned char>(*position))) {
            ++position;
        }
        in.take_to(position);
        if (position != end) {
            break;
        }
        if (!in.read_more()) {
            return {};
        }
    }
    // The word is taken only once its end is known, so that reading more keeps it whole.
    std::size_t length = 0;
    for (;;) {
        const char* position = in.next() + length;
        const char* end = in.end();
        while (position != end && !is_blank(static_cast<unsigned char>(*position))) {
            ++position;
        }
        length = static_cast<std::size_t>(position - in.next());
        if (position != end || !in.read_more()) {
            break;
        }
    }
    const char* word = in.next();
    in.take_to(word + length);
    return {word, length};
}

// Takes the characters up to and including the next LF (or to the end of input) and returns them without
// the line end and without their leading blanks.
inline std::string_view read_rest_of_line(text_mode_input& in) {
    std::size_t scanned = 0;
    for (;;) {
        const char* line = in.next();
        const std::size_t ready = static_cast<std::size_t>(in.end() - line);
        if (const void* found = std::memchr(line + scanned, '\n', ready - scanned)) {
            const char* line_feed = static_cast<const char*>(found);
            in.take_to(line_feed + 1);
            // The CR of a CR LF pair belongs to the line end.
            const char* text_end = line_feed != line && line_feed[-1] == '\r' ? line_feed - 1 : line_feed;
            return trim_leading_blanks({line, static_cast<std::size_t>(text_end - line)});
        }
        scanned = ready;
        if (!in.read_more()) {
            // What is left is the last line; a CR at its end stays.
            line = in.next();
            in.take_to(in.end());
            return trim_leading_blanks({line, static_cast<std::size_t>(in.end() - line)});
        }
    }
}

// Runs passes until a pass meets the end of input, writing each rest up to its first NUL and a line end,
// flushed. Returns false as soon as a write fails; out.error() then gives the reason.
bool filter_listing(text_mode_input& in, text_mode_output& out);

// Opens the file for reading; -1 with errno set when it cannot be opened, a directory included.
int open_listing(const char* path);
