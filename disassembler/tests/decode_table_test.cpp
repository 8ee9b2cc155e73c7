// Figures of the generated decode table and of the generated nest of byte tests, computed from
// the build's outputs and compared with the figures that the table is known to have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decode_tree.h"

namespace {

using decode_test::bytes_of;
using decode_test::tree_node;

// With no blank, find gives npos and substr(0, npos) takes the whole text, so "nop" gives "nop".
std::string mnemonic_of(const std::string& text) { return text.substr(0, text.find(' ')); }

// Splits what follows the first blank at commas without trimming, so "rol [bp-0x1234],0x1234"
// gives "[bp-0x1234]" and "0x1234". For the last piece, comma is npos and substr stops at the end
// of the string. A text with no blank gives no operands.
std::vector<std::string> operands_of(const std::string& text) {
    std::vector<std::string> out;
    auto blank = text.find(' ');
    if (blank == std::string::npos) return out;
    std::string rest = text.substr(blank + 1);
    for (size_t start = 0;;) {
        auto comma = rest.find(',', start);
        out.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// Counts non-overlapping matches by resuming after each one. "0x12" is found once inside "0x1234",
// so callers remove the longer form first. what must be non-empty, or the search would never
// advance.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The prefix bytes (67, 66 or 67 66) at the start of a pattern.
size_t prefix_length(const std::vector<unsigned char>& p) {
    // Recognizes only the order 67 then 66. "67 66 0F AF" gives 2, and "66 67 ..." gives 1 because
    // the 67 is no longer at the front.
    size_t i = 0;
    if (i < p.size() && p[i] == 0x67) ++i;
    if (i < p.size() && p[i] == 0x66) ++i;
    return i;
}

// "01:120 40-5F:1 0FAF:64" -> opcode text -> entries, ranges expanded.
std::map<std::string, int> expected_opcodes(const std::string& listed) {
    // Each item is "opcode:count". A dashed opcode is an inclusive hex range that gets the same
    // count for every value. A plain opcode such as "0FAF" is kept exactly as written.
    std::map<std::string, int> out;
    std::istringstream in(listed);
    for (std::string item; in >> item;) {
        auto colon = item.find(':');
        int count = std::stoi(item.substr(colon + 1));
        std::string op = item.substr(0, colon);
        auto dash = op.find('-');
        if (dash == std::string::npos) { out[op] = count; continue; }
        for (int v = std::stoi(op.substr(0, dash), nullptr, 16); v <= std::stoi(op.substr(dash + 1), nullptr, 16); ++v) {
            char h[4];
            // %02X writes two uppercase hex digits, matching how the table's patterns spell bytes,
            // so 0x40 becomes "40".
            std::snprintf(h, sizeof h, "%02X", v);
            out[h] = count;
        }
    }
    return out;
}

TEST(DecodeTable, HoldsDistinctPatternsNoneAPrefixOfAnother) {
    // The pattern set has the same size as the table, so no pattern string occurs twice.
    // build_tree must also succeed on the whole table.
    EXPECT_EQ(std::size(decode_table), 8744u);
    std::set<std::string> patterns;
    for (const decode_entry& e : decode_table) patterns.insert(e.pattern);
    EXPECT_EQ(patterns.size(), 8744u);
    tree_node root;
    EXPECT_TRUE(decode_test::build_tree(root));
}

TEST(DecodeTable, OnlyNopAndRetHaveSeveralPatterns) {
    std::map<std::string, std::set<std::string>> by_text;
    // Nine nop patterns and three ret patterns collapse into two texts, so 8744 - 8 - 2 = 8734
    // distinct texts remain.
    for (const decode_entry& e : decode_table) by_text[e.text].insert(e.pattern);
    EXPECT_EQ(by_text.size(), 8734u);
    EXPECT_EQ(by_text["nop"], (std::set<std::string>{"90", "66 0F 1F C0", "66 0F 1F C1", "66 0F 1F C2", "66 0F 1F C3",
                                                     "66 0F 1F C4", "66 0F 1F C5", "66 0F 1F C6", "66 0F 1F C7"}));
    EXPECT_EQ(by_text["ret"], (std::set<std::string>{"C3", "C2 12 00", "C2 34 12"}));
    for (const auto& [text, patterns] : by_text)
        if (text != "nop" && text != "ret") {
            EXPECT_EQ(patterns.size(), 1u) << text;
        }
}

TEST(DecodeTable, EntriesByLength) {
    std::vector<int> by_length(8, 0);
    // Indexed by byte length, so a pattern longer than 7 bytes would overrun the vector. The
    // expected 0 at index 0 rules out empty patterns, and the seven lengths sum to 8744.
    for (const decode_entry& e : decode_table) ++by_length[bytes_of(e.pattern).size()];
    EXPECT_EQ(by_length, (std::vector<int>{0, 66, 1666, 2983, 2797, 1016, 145, 71}));
}

TEST(DecodeTable, EntriesByFamilyAndMnemonic) {
    std::map<std::string, int> by_family, by_mnemonic;
    for (const decode_entry& e : decode_table) {
        ++by_family[e.family];
        ++by_mnemonic[mnemonic_of(e.text)];
    }
    // The five families sum to 8744, so every entry belongs to one of them.
    EXPECT_EQ(by_family, (std::map<std::string, int>{{"arithmetic", 5488}, {"mov", 1000}, {"test_xchg", 913},
                                                    {"address_multiply_bit", 984}, {"short_forms", 359}}));
    std::map<std::string, int> expected = {
        {"add", 784}, {"or", 784}, {"adc", 784}, {"sbb", 784}, {"and", 784}, {"sub", 784}, {"cmp", 784},
        {"mov", 1000}, {"test", 484}, {"xchg", 429},
        {"lea", 240}, {"lss", 184}, {"imul", 280}, {"btr", 264}, {"fxsave", 8}, {"lldt", 8},
        {"inc", 20}, {"dec", 20}, {"not", 20}, {"push", 22}, {"pop", 20}, {"rol", 70}, {"ror", 70},
        {"call", 33}, {"jmp", 33}, {"in", 9}, {"out", 9}, {"int", 2}, {"enter", 4}, {"ret", 3}, {"nop", 9}};
    // These 15 mnemonics have one entry each, and 31 listed counts plus 15 make the 46 names
    // checked below.
    for (const char* one : {"aaa", "clc", "cli", "int3", "iretw", "leave", "lodsw", "movsb", "movsw", "popad", "popfw",
                            "pushad", "pushfw", "salc", "scasw"})
        expected[one] = 1;
    EXPECT_EQ(expected.size(), 46u);
    EXPECT_EQ(by_mnemonic, expected);
}

TEST(DecodeTable, EntriesByPrefix) {
    std::map<std::string, int> by_prefix, escaped;
    for (const decode_entry& e : decode_table) {
        std::vector<unsigned char> p = bytes_of(e.pattern);
        size_t n = prefix_length(p);
        // Each byte in a pattern takes two hex digits and a blank, so the first 3n-1 characters
        // are the prefix text. n = 2 gives "67 66".
        std::string prefix = n == 0 ? "none" : std::string(e.pattern).substr(0, 3 * n - 1);
        ++by_prefix[prefix];
        // escaped counts entries whose first byte after the prefix is 0F. The single unprefixed
        // one is the "pop cs" entry checked in the test below.
        if (n < p.size() && p[n] == 0x0F) ++escaped[prefix];
    }
    EXPECT_EQ(by_prefix, (std::map<std::string, int>{{"none", 2919}, {"66", 2305}, {"67", 2112}, {"67 66", 1408}}));
    EXPECT_EQ(escaped, (std::map<std::string, int>{{"none", 1}, {"66", 320}, {"67", 208}, {"67 66", 192}}));
}

// The families that give their own figures by pattern length and by prefix.
TEST(DecodeTable, FamilyFiguresByLengthAndPrefix) {
    struct family_figures {
        const char* family;
        std::vector<int> by_length;  // lengths 1 to 7
        std::map<std::string, int> by_prefix;
    };
    // Arithmetic lengths sum to 5488 and mov lengths to 1000, matching the family totals. Only
    // these two families are checked here.
    const family_figures expected[] = {
        {"arithmetic", {0, 1078, 2065, 1729, 560, 7, 49}, {{"none", 1904}, {"66", 1344}, {"67", 1344}, {"67 66", 896}}},
        {"mov", {0, 248, 384, 272, 80, 16, 0}, {{"none", 392}, {"66", 224}, {"67", 256}, {"67 66", 128}}},
    };
    for (const family_figures& f : expected) {
        std::vector<int> by_length(7, 0);
        std::map<std::string, int> by_prefix;
        for (const decode_entry& e : decode_table) {
            if (std::string(e.family) != f.family) continue;
            std::vector<unsigned char> p = bytes_of(e.pattern);
            // Slot i counts patterns of i + 1 bytes, unlike the 8-slot vector above, which is
            // indexed by the length itself.
            ++by_length[p.size() - 1];
            size_t n = prefix_length(p);
            ++by_prefix[n == 0 ? "none" : std::string(e.pattern).substr(0, 3 * n - 1)];
        }
        EXPECT_EQ(by_length, f.by_length) << f.family;
        EXPECT_EQ(by_prefix, f.by_prefix) << f.family;
    }
}

// 67 marks an m32a operand, 66 a 32-bit operand size; the escape 0F follows only a prefix.
TEST(DecodeTable, PrefixesFollowTheOperands) {
    const std::set<std::string> r32 = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    const std::set<std::string> overrides = {"26", "2E", "36", "3E", "64", "65", "F0", "F2", "F3"};
    for (const decode_entry& e : decode_table) {
        std::vector<unsigned char> p = bytes_of(e.pattern);
        size_t n = prefix_length(p);
        // p[0] is always present because no pattern is empty. A 66 counted by prefix_length shows
        // up as n exceeding the one byte taken by 67.
        bool has67 = p[0] == 0x67, has66 = n > (has67 ? 1u : 0u);
        bool m32a = false, wide = false;
        for (const std::string& op : operands_of(e.text)) {
            // An m32a operand is any bracketed operand whose next character is 'e'. wide needs an
            // operand that is exactly one of the eight register names.
            m32a |= op.front() == '[' && op[1] == 'e';
            wide |= r32.count(op) > 0;
        }
        // pushad, popad and the 4-byte nops name no 32-bit register in their text, yet must still
        // carry the 66.
        bool hidden_wide = e.text == std::string("pushad") || e.text == std::string("popad") ||
                           (e.text == std::string("nop") && p.size() == 4);
        EXPECT_EQ(has67, m32a) << e.text;
        EXPECT_EQ(has66, wide || hidden_wide) << e.text;
        // A pattern must not be all prefix. The byte after it can be neither 66 nor 67, which
        // rules out a repeated prefix or the order 66 67, since prefix_length stops early on
        // those.
        ASSERT_LT(n, p.size()) << e.text;
        EXPECT_NE(p[n], 0x66) << e.text;
        EXPECT_NE(p[n], 0x67) << e.text;
        // The two hex characters right after the prefix must not be any byte in the overrides set.
        EXPECT_EQ(overrides.count(std::string(e.pattern).substr(3 * n, 2)), 0u) << e.text;
        if (n == 0 && p[0] == 0x0F) {
            EXPECT_STREQ(e.text, "pop cs");
        }
    }
}

TEST(DecodeTable, FirstByteMap) {
    // Row r, column c counts the entries whose first byte is 16r + c, and "-" means none. Row 6
    // gives 2305 for 66, matching the "66" prefix total, and 3520 for 67, which is 2112 + 1408.
    const char* rows[16] = {
        "44 120 28 56 2 1 1 1 44 120 28 56 2 1 1 1",  "44 120 28 56 2 1 1 1 44 120 28 56 2 1 1 1",
        "44 120 28 56 2 1 - - 44 120 28 56 2 1 - -",  "- - - - - - - 1 44 120 28 56 2 1 - -",
        "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1",            "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1",
        "- - - - - - 2305 3520 1 8 1 8 - - - -",      "- - - - - - - - - - - - - - - -",
        "42 49 - 56 44 120 44 105 44 120 28 56 60 56 60 -", "1 1 1 1 1 1 1 1 - - - - 1 1 - -",
        "- - - - 1 1 - - 2 2 - - - 1 - 1",            "2 - - - 2 2 2 - 2 2 2 2 2 2 2 2",
        "44 32 2 1 - - - - 4 1 - - 1 2 - 1",          "- - - - - - 1 - - - - - - - - -",
        "- - - - 2 2 2 2 2 2 - - 1 1 1 1",            "- - - - - - 10 22 1 - 1 - - - 8 30"};
    std::vector<int> expected;
    for (const char* row : rows) {
        std::istringstream in(row);
        for (std::string cell; in >> cell;) expected.push_back(cell == "-" ? 0 : std::stoi(cell));
    }
    std::vector<int> actual(256, 0);
    for (const decode_entry& e : decode_table) ++actual[bytes_of(e.pattern)[0]];
    EXPECT_EQ(actual, expected);

    // The 99 first bytes that begin no entry.
    std::vector<int> none;
    // Inclusive ranges listed in ascending order, so comparing with the unused list below also
    // checks that the map's blanks and this list agree byte for byte.
    for (const auto& [first, last] : std::vector<std::pair<int, int>>{
             {0x26, 0x27}, {0x2E, 0x2F}, {0x30, 0x36}, {0x3E, 0x3F}, {0x60, 0x65}, {0x6C, 0x7F}, {0x82, 0x82},
             {0x8F, 0x8F}, {0x98, 0x9B}, {0x9E, 0x9F}, {0xA0, 0xA3}, {0xA6, 0xA7}, {0xAA, 0xAC}, {0xAE, 0xAE},
             {0xB1, 0xB3}, {0xB7, 0xB7}, {0xC4, 0xC7}, {0xCA, 0xCB}, {0xCE, 0xCE}, {0xD0, 0xD5}, {0xD7, 0xDF},
             {0xE0, 0xE3}, {0xEA, 0xEB}, {0xF0, 0xF5}, {0xF9, 0xF9}, {0xFB, 0xFD}})
        for (int v = first; v <= last; ++v) none.push_back(v);
    EXPECT_EQ(none.size(), 99u);
    std::vector<int> unused;
    for (int v = 0; v < 256; ++v)
        if (actual[static_cast<size_t>(v)] == 0) unused.push_back(v);
    EXPECT_EQ(unused, none);
}

TEST(DecodeTable, OpcodesAfterEachPrefix) {
    std::map<std::string, std::map<std::string, int>> actual;
    for (const decode_entry& e : decode_table) {
        std::vector<unsigned char> p = bytes_of(e.pattern);
        size_t n = prefix_length(p);
        // Unprefixed entries are skipped. The opcode key is the first byte after the prefix, or
        // that byte joined to the next one when it is the 0F escape, so "66 0F AF ..." counts
        // under "0FAF".
        if (n == 0) continue;
        std::string pattern = e.pattern;
        std::string opcode = pattern.substr(3 * n, 2);
        if (opcode == "0F") opcode += pattern.substr(3 * n + 3, 2);
        ++actual[pattern.substr(0, 3 * n - 1)][opcode];
    }
    // operator[] on actual creates an empty map for a missing prefix, so a missing group fails as
    // a mismatch instead of throwing.
    EXPECT_EQ(actual["66"], expected_opcodes(
        "01:120 03:56 05:1 09:120 0B:56 0D:1 11:120 13:56 15:1 19:120 1B:56 1D:1 21:120 23:56 25:1 29:120 2B:56 "
        "2D:1 39:120 3B:56 3D:1 40-5F:1 60:1 61:1 69:8 6B:8 81:49 83:56 85:120 87:105 89:120 8B:56 8C:32 8D:56 "
        "90-97:1 A9:2 B8-BF:2 C1:32 E5:2 E7:2 ED:1 EF:1 F7:22 FF:16 0F1F:8 0FAF:120 0FB2:56 0FB3:120 0FBA:16"));
    EXPECT_EQ(actual["67"], expected_opcodes(
        "00:32 01:64 02:32 03:64 08:32 09:64 0A:32 0B:64 10:32 11:64 12:32 13:64 18:32 19:64 1A:32 1B:64 20:32 "
        "21:64 22:32 23:64 28:32 29:64 2A:32 2B:64 38:32 39:64 3A:32 3B:64 84:32 85:64 86:32 87:64 88:32 89:64 "
        "8A:32 8B:64 8C:32 8D:64 8E:32 C0:32 FF:16 0F00:8 0FAE:8 0FAF:64 0FB2:64 0FB3:64"));
    EXPECT_EQ(actual["67 66"], expected_opcodes(
        "01:64 03:64 09:64 0B:64 11:64 13:64 19:64 1B:64 21:64 23:64 29:64 2B:64 39:64 3B:64 85:64 87:64 89:64 "
        "8B:64 8D:64 0FAF:64 0FB2:64 0FB3:64"));
}

TEST(DecodeTable, TextFigures) {
    // Indexed by operand count, so a text with three or more operands would overrun this array.
    // The expected 27, 186 and 8531 sum to 8744.
    int by_operands[3] = {0, 0, 0};
    int over_field = 0, at_field = 0, with_long = 0, long_twice = 0, with_short = 0, short_in_byte_field = 0;
    size_t shortest = 100, longest = 0;
    std::set<std::string> longest_texts;
    std::vector<std::string> short_twice;
    for (const decode_entry& e : decode_table) {
        std::string text = e.text;
        std::vector<std::string> ops = operands_of(text);
        ++by_operands[ops.size()];
        shortest = std::min(shortest, text.size());
        longest = std::max(longest, text.size());
        if (text.size() == 22) longest_texts.insert(text);
        // 15 characters is the boundary checked here: over_field counts longer texts and at_field
        // counts texts of exactly that length.
        over_field += text.size() > 15;
        at_field += text.size() == 15;
        size_t wide = occurrences(text, "0x1234");
        with_long += wide > 0;
        long_twice += wide == 2;
        std::string without_long = text;
        // Every long placeholder is removed before counting short ones. Otherwise each "0x1234"
        // would also count as a "0x12".
        for (auto at = without_long.find("0x1234"); at != std::string::npos; at = without_long.find("0x1234"))
            without_long.erase(at, 6);
        with_short += occurrences(without_long, "0x12") > 0;
        if (occurrences(without_long, "0x12") == 2) short_twice.push_back(text);
        EXPECT_EQ(text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << text;
        for (const char* word : {"byte", "word", "ptr", ":", ", "}) EXPECT_EQ(text.find(word), std::string::npos) << text;

        // The placeholders that the text shows fill the immediate fields in operand order.
        std::vector<std::string> placeholders;
        // Only operands that are exactly a placeholder are collected, so a displacement inside
        // brackets such as "[bx+0x1234]" is not matched to an immediate field.
        for (const std::string& op : ops)
            if (op == "0x12" || op == "0x1234") placeholders.push_back(op);
        std::vector<std::string> fields;
        std::istringstream field_words(e.fields);
        for (std::string f; field_words >> f;) fields.push_back(f);
        if (std::find(fields.begin(), fields.end(), "rel16") != fields.end()) {
            EXPECT_EQ(bytes_of(e.pattern).size(), 3u) << text;
        }
        // Placeholders are paired with fields by position only when their numbers agree.
        // short_in_byte_field then counts "ib" fields that the text shows as 0x1234.
        if (placeholders.size() == fields.size())
            for (size_t i = 0; i < fields.size(); ++i) short_in_byte_field += fields[i] == "ib" && placeholders[i] == "0x1234";
    }
    EXPECT_EQ(by_operands[0], 27);
    EXPECT_EQ(by_operands[1], 186);
    EXPECT_EQ(by_operands[2], 8531);
    EXPECT_EQ(shortest, 3u);
    EXPECT_EQ(longest, 22u);
    EXPECT_EQ(longest_texts, (std::set<std::string>{"rol [bp-0x1234],0x1234", "rol [bx+0x1234],0x1234",
                                                    "rol [bx-0x1234],0x1234", "ror [bp-0x1234],0x1234",
                                                    "ror [bx+0x1234],0x1234", "ror [bx-0x1234],0x1234"}));
    EXPECT_EQ(over_field, 1258);
    EXPECT_EQ(at_field, 28);
    EXPECT_EQ(with_long, 1523);
    EXPECT_EQ(long_twice, 7);
    EXPECT_EQ(with_short, 287);
    EXPECT_EQ(short_in_byte_field, 123);
    EXPECT_EQ(short_twice, (std::vector<std::string>{"enter 0x12,0x12"}));
}

TEST(DecodeTable, NoOperandOutsideTheClasses) {
    for (const decode_entry& e : decode_table)
        for (const std::string& op : operands_of(e.text)) {
            // Besides the listed names, no operand may contain "0x12]". This forbids a short
            // placeholder as the last part of a memory operand, while "[bx+0x1234]" still passes.
            for (const char* absent : {"cl", "dl", "bl", "bh", "fs", "gs", "[bp+0x1234]"}) EXPECT_NE(op, absent) << e.text;
            EXPECT_EQ(op.find("0x12]"), std::string::npos) << e.text;
        }
}

// ---------------------------------------------------------------------------------------------
// The generated nest, read back as a tree of tests.

class findif_reader {
public:
    // Leading blanks are stripped from every line. A "static const char* " line opens a function
    // named up to '(', "return nullptr;" closes it, and the lines in between become its body.
    // Outside any function, the findif_walk call line names the entry function.
    explicit findif_reader(const char* path) {
        std::ifstream in(path);
        std::string line, name;
        while (std::getline(in, line)) {
            line = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            const std::string head = "static const char* ";
            if (line.rfind(head, 0) == 0) {
                name = line.substr(head.size(), line.find('(') - head.size());
                // Creating the entry here keeps a function with an empty body findable by
                // read_function.
                functions_[name];
            } else if (line == "return nullptr;") {
                name.clear();
            } else if (!name.empty()) {
                functions_[name].push_back(line);
            } else if (line.rfind("if (const char* text = findif_walk::", 0) == 0) {
                // 36 is the length of the prefix just tested, so this takes the called name up to
                // its '('.
                entry_ = line.substr(36, line.find('(', 36) - 36);
            }
        }
    }

    // Reads the whole nest into root; returns false on a line out of form.
    bool read(tree_node& root) { return read_function(entry_, 0, root); }

private:
    // Reads one chain at byte position k from the named body. The chain must use up the whole
    // body, so stray lines after it make the read fail.
    bool read_function(const std::string& name, int k, tree_node& node) {
        auto f = functions_.find(name);
        if (f == functions_.end()) return false;
        size_t i = 0;
        return read_chain(f->second, i, k, node) && i == f->second.size();
    }

    // A chain: the load of its byte, then its tests in strictly ascending order of value.
    bool read_chain(const std::vector<std::string>& lines, size_t& i, int k, tree_node& node) {
        // The chain must open with exactly this load line, for example "const unsigned char b2 =
        // code[2];" when k is 2.
        std::string load = "const unsigned char b" + std::to_string(k) + " = code[" + std::to_string(k) + "];";
        if (i >= lines.size() || lines[i] != load) return false;
        ++i;
        int last = -1;
        std::string test = "if (b" + std::to_string(k) + " == 0x";
        while (i < lines.size() && lines[i].rfind(test, 0) == 0) {
            const std::string& line = lines[i];
            // The two hex digits after "0x" give the value. Starting last at -1 lets 0x00 come
            // first, while a repeated or falling value is rejected.
            int value = std::stoi(line.substr(test.size(), 2), nullptr, 16);
            std::string head = line.substr(0, test.size() + 2) + ") { ++n;";
            if (value <= last || line.rfind(head, 0) != 0) return false;
            last = value;
            auto& child = node.chain[static_cast<unsigned char>(value)];
            child = std::make_unique<tree_node>();
            std::string rest = line.substr(head.size());
            const std::string leaf = " return \"", call = " if (const char* text = ";
            // A leaf ends in the four characters `"; }` and its text is whatever lies between the
            // quotes.
            if (rest.rfind(leaf, 0) == 0) {
                child->leaf = true;
                child->text = rest.substr(leaf.size(), rest.size() - leaf.size() - 4);
                if (rest.substr(rest.size() - 4) != "\"; }") return false;
            } else if (rest.rfind(call, 0) == 0) {
                std::string name = rest.substr(call.size(), rest.find('(', call.size()) - call.size());
                if (rest != call + name + "(code, n)) return text; }" || !read_function(name, k + 1, *child))
                    return false;
            } else {
                // An empty rest means the next chain is nested inline. ++i steps past this test
                // line first, and the nested chain must be followed by a line that is only "}".
                if (!rest.empty() || !read_chain(lines, ++i, k + 1, *child) || i >= lines.size() || lines[i] != "}")
                    return false;
            }
            // Steps past the leaf or call line, or past the closing "}" of an inline chain.
            ++i;
        }
        // A chain with no tests is out of form.
        return !node.chain.empty();
    }

    std::map<std::string, std::vector<std::string>> functions_;
    std::string entry_;
};

// Totals per byte position. chains counts nodes reached at that depth, tests their children,
// leaves and inner split those children, and failing counts byte values that no test in a chain
// matches, 256 minus its tests for each chain.
struct position_figures {
    int chains = 0, tests = 0, leaves = 0, inner = 0, failing = 0;
    bool operator==(const position_figures& o) const {
        return chains == o.chains && tests == o.tests && leaves == o.leaves && inner == o.inner && failing == o.failing;
    }
};

// Walks the tree depth first and builds each path in the table's spelling, such as "67 66 0F", so
// leaves can be compared with patterns. extended is a new string, so prefix stays unchanged for
// the caller's siblings.
void count(const tree_node& node, size_t k, std::vector<position_figures>& at, size_t& longest_below_root,
           std::string& prefix, std::map<std::string, std::string>& leaves) {
    position_figures& f = at[k];
    ++f.chains;
    f.tests += static_cast<int>(node.chain.size());
    f.failing += 256 - static_cast<int>(node.chain.size());
    // Only chains below the root count toward longest_below_root, so the 157-wide root chain is
    // left out.
    if (k > 0) longest_below_root = std::max(longest_below_root, node.chain.size());
    for (const auto& [value, child] : node.chain) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", value);
        std::string extended = prefix + (prefix.empty() ? "" : " ") + h;
        if (child->leaf) {
            ++f.leaves;
            leaves[extended] = child->text;
        } else {
            ++f.inner;
            count(*child, k + 1, at, longest_below_root, extended, leaves);
        }
    }
}

TEST(Findif, IsOneTestPerPrefixInAscendingChainsWithTheTableFigures) {
    tree_node root;
    ASSERT_TRUE(findif_reader(FINDIF_PATH).read(root)) << "the generated nest is out of form";
    // Seven positions cover patterns of up to 7 bytes; a deeper tree would index past this vector.
    std::vector<position_figures> at(7);
    size_t longest_below_root = 0;
    std::string prefix;
    std::map<std::string, std::string> leaves;
    count(root, 0, at, longest_below_root, prefix, leaves);

    std::map<std::string, std::string> table;
    for (const decode_entry& e : decode_table) table[e.pattern] = e.text;
    // Equality means every pattern is a path ending in a leaf with the same text, and no leaf is
    // left over.
    EXPECT_TRUE(leaves == table) << "the leaves of the nest are not the entries of the table";

    // Each position's chains equal the previous position's inner nodes, such as 91 then 1013. The
    // leaves repeat the counts by length. At the root, 256 - 157 = 99 matches the unused first
    // bytes, and at position 1, 91 * 256 - 2679 = 20617.
    const std::vector<position_figures> expected = {
        {1, 157, 66, 91, 99},           {91, 2679, 1666, 1013, 20617},  {1013, 4905, 2983, 1922, 254423},
        {1922, 3798, 2797, 1001, 488234}, {1001, 1232, 1016, 216, 255024}, {216, 216, 145, 71, 55080},
        {71, 71, 71, 0, 18105}};
    position_figures all;
    for (size_t k = 0; k < at.size(); ++k) {
        EXPECT_TRUE(at[k] == expected[k]) << "position " << k << ": " << at[k].chains << " chains, " << at[k].tests
                                          << " tests, " << at[k].leaves << " leaves, " << at[k].inner << " inner, "
                                          << at[k].failing << " failing";
        all.chains += at[k].chains;
        all.tests += at[k].tests;
        all.leaves += at[k].leaves;
        all.inner += at[k].inner;
        all.failing += at[k].failing;
    }
    // Total chains are the inner nodes plus the root, 4314 + 1, and total leaves are the 8744
    // entries.
    EXPECT_TRUE(all == (position_figures{4315, 13058, 8744, 4314, 1091582}));
    EXPECT_EQ(longest_below_root, 112u);
}

}  // namespace
