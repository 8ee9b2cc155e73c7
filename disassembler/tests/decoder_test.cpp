// The decoder disassemble0 with the generated table: the worked cases of the table's families,
// then every pattern and every byte sequence that ends in the "db " fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "asm.h"
#include "decode_tree.h"

namespace {

using decode_test::bytes_of;

// Decodes bytes that end exactly at the end of a heap block, so that a read past the bytes
// consumed shows under AddressSanitizer; n starts from a value the decoder must overwrite.
std::string decode(const std::vector<unsigned char>& bytes, size_t& n) {
    // The block is sized exactly to the bytes, so any read past the last byte leaves the heap
    // allocation and AddressSanitizer reports it.
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    // Each call builds a new Program, so nothing decoded earlier can affect this result.
    asm_tools::Program program("decoder_test");
    n = 12345;
    return program.disassemble0(block.get(), n);
}

// consumed is the length the decoder must report, and it can be shorter than bytes. For example,
// "81 C0 34 12" gives "db 192" with length 2: the fallback stops after the byte that failed and
// leaves the rest unread.
struct worked_case {
    const char* bytes;
    const char* text;
    size_t consumed;
};

// Instruction texts hold nothing that a ctest name would need escaped.
void PrintTo(const worked_case& c, std::ostream* os) {
    *os << c.bytes << " -> " << c.text << " (length " << c.consumed << ")";
}

// Operand bytes 12 and 34 print as 0x12 and 0x1234, and any other operand value falls back ("04
// 56" gives "db 86"). Near targets add the instruction length: "E8 31 12" is 0x1231 + 3 = 0x1234,
// and "E9 0F 00" is 0x0F + 3 = 0x12. A prefix alone, such as "26", is the fallback with its
// decimal value, 38.
const worked_case worked_cases[] = {
    // The walk and its fallback.
    {"00 04", "add [si],al", 2},
    {"90", "nop", 1},
    {"66 0F 1F C0", "nop", 4},
    {"0F", "pop cs", 1},
    {"26", "db 38", 1},
    {"F0", "db 240", 1},
    {"00 00", "db 0", 2},
    {"66 81 C5 34 12 00 00", "add ebp,0x1234", 7},
    {"66 81 C5 34 12 00 01", "db 1", 7},
    {"66 0F AF 87 34 00", "db 0", 6},
    // Conventions: placeholders, memory forms, prefixes.
    {"04 34", "add al,0x1234", 2},
    {"E8 31 12", "call 0x1234", 3},
    {"E9 0F 00", "jmp 0x12", 3},
    {"67 39 04 24", "cmp [esp],ax", 4},
    {"00 46 00", "add [bp],al", 3},
    {"67 66 21 7D 00", "and [ebp],edi", 5},
    {"00 87 CC ED", "add [bx-0x1234],al", 4},
    {"00 87 34 12", "add [bx+0x1234],al", 4},
    {"67 FF 10", "call [eax]", 3},
    {"66 60", "pushad", 2},
    {"66 90", "xchg eax,eax", 2},
    {"FE C4", "inc ah", 2},
    {"FF D3", "call bx", 2},
    {"67 C0 00 12", "rol [eax],0x12", 4},
    {"66 0F B2 04", "lss eax,[si]", 4},
    {"B8 12 00", "mov ax,0x12", 3},
    {"66 B8 34 12 00 00", "mov eax,0x1234", 6},
    {"C8 34 12 12", "enter 0x1234,0x12", 4},
    {"C0 86 CC ED 34", "rol [bp-0x1234],0x1234", 5},
    {"37", "aaa", 1},
    {"2E", "db 46", 1},
    {"36", "db 54", 1},
    {"3E", "db 62", 1},
    {"64", "db 100", 1},
    {"65", "db 101", 1},
    {"F2", "db 242", 1},
    {"F3", "db 243", 1},
    // Arithmetic and compare.
    {"00 C4", "add ah,al", 2},
    {"00 E0", "add al,ah", 2},
    {"02 C0", "db 192", 2},
    {"22 E0", "db 224", 2},
    {"04 12", "add al,0x12", 2},
    {"04 56", "db 86", 2},
    {"80 C0 12", "db 192", 2},
    {"80 C4 12", "add ah,0x12", 3},
    {"80 FC 34", "cmp ah,0x1234", 3},
    {"82 C4 12", "db 130", 1},
    {"83 C0 12", "add ax,0x12", 3},
    {"05 12 00", "db 18", 2},
    {"83 C0 34", "db 52", 3},
    {"05 34 12", "add ax,0x1234", 3},
    {"81 C1 34 12", "add cx,0x1234", 4},
    {"81 C0 34 12", "db 192", 2},
    {"66 83 C0 12", "add eax,0x12", 4},
    {"66 05 34 12 00 00", "add eax,0x1234", 6},
    {"66 05 34 12 00 01", "db 1", 6},
    {"66 81 C7 34 12 00 00", "add edi,0x1234", 7},
    {"66 81 C1 12 00 00 00", "db 18", 4},
    {"30 C0", "db 48", 1},
    {"31 C0", "db 49", 1},
    {"34 12", "db 52", 1},
    {"80 F4 12", "db 244", 2},
    {"80 04 12", "db 4", 2},
    {"66 83 04 12", "db 4", 3},
    {"66 80 C4 12", "db 128", 2},
    {"67 04 12", "db 4", 2},
    {"00 C1", "db 193", 2},
    {"67 66 01 24 24", "add [esp],esp", 5},
    {"67 66 3B 04 25", "db 37", 5},
    {"67 28 75 00", "sub [ebp],dh", 4},
    {"02 46 00", "add al,[bp]", 3},
    {"00 46 12", "db 18", 3},
    {"18 B6 CC ED", "sbb [bp-0x1234],dh", 4},
    {"0A AF 34 12", "or ch,[bx+0x1234]", 4},
    {"66 2B 35", "sub esi,[di]", 3},
    {"10 F4", "adc ah,dh", 2},
    {"39 FC", "cmp sp,di", 2},
    {"66 09 C1", "or ecx,eax", 3},
    {"29 C0", "sub ax,ax", 2},
    {"2C 34", "sub al,0x1234", 2},
    {"80 FE 12", "cmp dh,0x12", 3},
    {"83 E0 12", "and ax,0x12", 3},
    {"66 83 C8 12", "or eax,0x12", 4},
    {"1D 34 12", "sbb ax,0x1234", 3},
    {"81 D5 34 12", "adc bp,0x1234", 4},
    {"66 3D 34 12 00 00", "cmp eax,0x1234", 6},
    {"66 81 EF 34 12 00 00", "sub edi,0x1234", 7},
    // mov.
    {"89 C0", "mov ax,ax", 2},
    {"88 C0", "mov al,al", 2},
    {"88 C4", "mov ah,al", 2},
    {"8A E0", "db 224", 2},
    {"8B C8", "db 200", 2},
    {"B0 12", "mov al,0x12", 2},
    {"B0 34", "mov al,0x1234", 2},
    {"B0 56", "db 86", 2},
    {"B1 12", "db 177", 1},
    {"66 B8 12 00 00 01", "db 1", 6},
    {"8E C8", "mov cs,ax", 2},
    {"8E 0F", "mov cs,[bx]", 2},
    {"66 8C C0", "mov eax,es", 3},
    {"66 8C 04", "db 4", 3},
    {"66 8E C0", "db 142", 2},
    {"8C E0", "db 224", 2},
    {"8E E0", "db 224", 2},
    {"67 8C 04 24", "mov [esp],es", 4},
    {"67 8C 04 25", "db 37", 4},
    {"8C 46 00", "mov [bp],es", 3},
    {"8C 46 01", "db 1", 3},
    {"C6 06", "db 198", 1},
    {"C7 06", "db 199", 1},
    {"A0", "db 160", 1},
    {"67 66 8B 0C 24", "mov ecx,[esp]", 5},
    {"67 66 89 65 00", "mov [ebp],esp", 5},
    {"88 A6 CC ED", "mov [bp-0x1234],ah", 4},
    {"89 C1", "mov cx,ax", 2},
    {"B6 34", "mov dh,0x1234", 2},
    {"B8 34 12", "mov ax,0x1234", 3},
    {"66 BE 12 00 00 00", "mov esi,0x12", 6},
    {"8E 8F 34 12", "mov cs,[bx+0x1234]", 4},
    // test and xchg.
    {"84 04", "test [si],al", 2},
    {"84 87 34 12", "test al,[bx+0x1234]", 4},
    {"85 46 00", "test [bp],ax", 3},
    {"67 84 00", "test [eax],al", 3},
    {"67 84 20", "test ah,[eax]", 3},
    {"67 86 28", "xchg [eax],ch", 3},
    {"67 86 30", "xchg dh,[eax]", 3},
    {"67 85 04 24", "test ax,[esp]", 4},
    {"67 66 85 04 24", "test [esp],eax", 5},
    {"84 C4", "test ah,al", 2},
    {"84 E0", "test al,ah", 2},
    {"84 C0", "test al,al", 2},
    {"86 C4", "xchg al,ah", 2},
    {"86 E0", "xchg ah,al", 2},
    {"91", "xchg ax,cx", 1},
    {"92", "xchg ax,dx", 1},
    {"93", "xchg ax,bx", 1},
    {"94", "xchg sp,ax", 1},
    {"95", "xchg bp,ax", 1},
    {"96", "xchg ax,si", 1},
    {"97", "xchg ax,di", 1},
    {"66 91", "xchg eax,ecx", 2},
    {"66 92", "xchg eax,edx", 2},
    {"66 93", "xchg eax,ebx", 2},
    {"66 94", "xchg esp,eax", 2},
    {"66 95", "xchg ebp,eax", 2},
    {"66 96", "xchg eax,esi", 2},
    {"66 97", "xchg eax,edi", 2},
    {"87 C1", "db 193", 2},
    {"87 C8", "db 200", 2},
    {"87 C9", "xchg cx,cx", 2},
    {"A8 34", "test al,0x1234", 2},
    {"F6 C4 34", "test ah,0x1234", 3},
    {"F6 C0 12", "db 192", 2},
    // The long forms of test ax and test eax with an immediate are no patterns either.
    {"F7 C0 34 12", "db 192", 2},
    {"66 F7 C0 34 12 00 00", "db 192", 3},
    {"66 F7 C7 34 12 00 00", "test edi,0x1234", 7},
    {"66 F7 C7 34 12 00 01", "db 1", 7},
    {"66 A9 34 12 00 00", "test eax,0x1234", 6},
    {"F6 04 12", "db 4", 2},
    {"66 86 C4", "db 134", 2},
    {"85 3F", "test [bx],di", 2},
    {"66 87 B6 CC ED", "xchg esi,[bp-0x1234]", 5},
    // lea, lss, imul, btr, fxsave and lldt.
    {"66 8D 46 00", "lea eax,[bp]", 4},
    {"67 0F B2 24 24", "lss sp,[esp]", 5},
    {"66 69 C0 34 12 00 00", "imul eax,0x1234", 7},
    {"66 69 C0 34 12 00 01", "db 1", 7},
    {"6B C0 12", "imul ax,0x12", 3},
    {"6B C8 12", "db 200", 2},
    {"69 C0 34 12", "imul ax,0x1234", 4},
    {"69 C0 34 13", "db 19", 4},
    {"66 0F BA F4 12", "btr esp,0x12", 5},
    {"66 0F BA F4 34", "btr esp,0x1234", 5},
    {"66 0F BA F4 05", "db 5", 5},
    {"66 0F BA E8 12", "db 232", 4},
    {"66 0F AF C1", "imul eax,ecx", 4},
    {"66 0F B3 C1", "btr ecx,eax", 4},
    {"66 0F B3 BF CC ED", "btr [bx-0x1234],edi", 6},
    {"67 66 0F B3 04 24", "btr [esp],eax", 6},
    {"67 0F AE 45 00", "fxsave [ebp]", 5},
    {"67 0F 00 14 24", "lldt [esp]", 5},
    {"67 0F 00 D0", "db 208", 4},
    {"0F AF C1", "pop cs", 1},
    {"0F B2 04", "pop cs", 1},
    // Short forms.
    {"0F 1F C0", "pop cs", 1},
    {"66 0F 1F C3", "nop", 4},
    {"66 0F 1F C8", "db 200", 4},
    {"66 0F 1F 00", "db 0", 4},
    {"C3", "ret", 1},
    {"C2 12 00", "ret", 3},
    {"C2 34 12", "ret", 3},
    {"C2 00 00", "db 0", 2},
    {"CD 34", "int 0x1234", 2},
    {"CD 12", "int 0x12", 2},
    {"CD 03", "db 3", 2},
    {"CC", "int3", 1},
    {"E8 0F 00", "call 0x12", 3},
    {"E9 31 12", "jmp 0x1234", 3},
    {"E8 12 00", "db 18", 2},
    {"6A 12", "push 0x12", 2},
    {"68 34 12", "push 0x1234", 3},
    {"68 12 00", "db 18", 2},
    {"6A 34", "db 52", 2},
    {"40", "inc ax", 1},
    {"50", "push ax", 1},
    {"FF C0", "db 192", 2},
    {"FF F0", "db 240", 2},
    {"8F C0", "db 143", 1},
    {"C1 04 12", "db 4", 2},
    {"D0 C0", "db 208", 1},
    {"D1 C0", "db 209", 1},
    {"D2 C0", "db 210", 1},
    {"D3 C0", "db 211", 1},
    {"67 FF 14 24", "call [esp]", 4},
    {"67 FF 55 00", "call [ebp]", 4},
    {"66 FF 14", "db 20", 3},
    {"67 C0 04 24 34", "rol [esp],0x1234", 5},
    {"C0 87 34 12 34", "rol [bx+0x1234],0x1234", 5},
    {"67 FF 20", "jmp [eax]", 3},
    {"C0 04 12", "rol [si],0x12", 3},
    {"C8 12 00 12", "enter 0x12,0x12", 4},
    {"C8 12 00 34", "enter 0x12,0x1234", 4},
    {"C8 34 12 34", "enter 0x1234,0x1234", 4},
    {"66 61", "popad", 2},
    {"07", "pop es", 1},
    {"1E", "push ds", 1},
    {"EC", "in al,dx", 1},
    {"66 EF", "out dx,eax", 2},
    {"E4 34", "in al,0x1234", 2},
    {"E6 12", "out 0x12,al", 2},
    {"66 E7 34", "out 0x1234,eax", 3},
    {"60", "db 96", 1},
    {"AC", "db 172", 1},
    {"66 9C", "db 156", 2},
    {"D6", "salc", 1},
};

// The fixture only carries the worked_case parameter type; it holds no state between cases.
class WorkedCase : public ::testing::TestWithParam<worked_case> {};

// n starts at 0 here, but decode sets its own starting value, so only the decoder's write counts.
TEST_P(WorkedCase, DecodesToItsTextAndLength) {
    size_t n = 0;
    EXPECT_EQ(decode(bytes_of(GetParam().bytes), n), GetParam().text);
    EXPECT_EQ(n, GetParam().consumed);
}

// Test names must be unique and hold only letters, digits and underscores. The index makes each
// name unique, and the bytes follow without spaces, so case 0, "00 04", is named 0_0004.
INSTANTIATE_TEST_SUITE_P(Decoder, WorkedCase, ::testing::ValuesIn(worked_cases),
                         [](const ::testing::TestParamInfo<worked_case>& info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (const char* c = info.param.bytes; *c; ++c)
                                 if (*c != ' ') name += *c;
                             return name;
                         });

// Every pattern gives its text, alone and followed by bytes that must not change the result.
TEST(DecoderExhaustive, EveryPatternGivesItsText) {
    // The fixed seed gives the same trailing bytes on every run, so a failure can be reproduced.
    unsigned seed = 12345;
    for (const decode_entry& e : decode_table) {
        std::vector<unsigned char> bytes = bytes_of(e.pattern);
        size_t n = 0;
        // ASSERT stops at the first pattern that fails, and the pattern is streamed so that it can
        // be found.
        ASSERT_EQ(decode(bytes, n), e.text) << e.pattern;
        ASSERT_EQ(n, bytes.size()) << e.pattern;
        // Seven random bytes follow the pattern; the decoder must still stop at the pattern's end
        // and ignore them.
        for (int i = 0; i < 7; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes.push_back(static_cast<unsigned char>(seed >> 16));
        }
        ASSERT_EQ(decode(bytes, n), e.text) << e.pattern;
        // bytes has grown by seven, so the expected length is taken again from the pattern itself.
        ASSERT_EQ(n, bytes_of(e.pattern).size()) << e.pattern;
    }
}

// Every matched prefix followed by a byte that no pattern continues with ends in "db " and that
// byte, consuming the prefix and the byte and reading nothing after them.
TEST(DecoderExhaustive, EveryFailingCombinationFallsBack) {
    decode_test::tree_node root;
    // If any pattern repeats or is a prefix of another, the tree cannot be built, and the
    // enumeration below would be meaningless.
    ASSERT_TRUE(decode_test::build_tree(root));
    asm_tools::Program program("decoder_test");
    // One seven-byte block serves every sequence, because by_length counts sequences of at most
    // seven bytes. Each sequence is copied to the block's end, so a read past the failing byte
    // leaves the allocation.
    std::unique_ptr<unsigned char[]> block(new unsigned char[7]);
    std::vector<size_t> by_length(8, 0);
    size_t wrong = 0;
    std::vector<unsigned char> prefix;
    decode_test::for_each_failing(root, prefix, [&](const std::vector<unsigned char>& matched, unsigned char failing) {
        // The sequence ends at the block's end.
        unsigned char* code = block.get() + 7 - matched.size() - 1;
        // With two matched bytes, code is block + 4: the prefix fills offsets 4 and 5, and the
        // failing byte lands at 6, the last byte of the block.
        std::copy(matched.begin(), matched.end(), code);
        code[matched.size()] = failing;
        // 99 is a starting value that the decoder must overwrite with the real length.
        size_t n = 99;
        std::string text = program.disassemble0(code, n);
        // Counts are kept by total length, matched bytes plus the failing one, so index 0 stays 0.
        // The fixed totals below show any change in the shape of the table.
        ++by_length[matched.size() + 1];
        // The fallback prints the failing byte in decimal (0xF0 gives "db 240") and must consume
        // exactly the prefix and that byte.
        if (text != "db " + std::to_string(failing) || n != matched.size() + 1) {
            // Only the first five mismatches are printed to keep the output short; wrong still
            // counts every one.
            if (++wrong <= 5) ADD_FAILURE() << "after " << matched.size() << " bytes, " << int(failing) << ": " << text;
        }
    });
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(by_length, (std::vector<size_t>{0, 99, 20617, 254423, 488234, 255024, 55080, 18105}));
}

// The sample image is whole instructions of the table, each entry at least once: decoded from
// its start, it meets every pattern of the table.
TEST(SampleImage, IsEveryEntryWithItsOperandsAndNothingElse) {
    std::ifstream in(SAMPLE_IMAGE, std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing or unreadable file yields an empty vector and fails here, before the walk.
    ASSERT_EQ(image.size(), 69886u);
    // Seven zero bytes after the image keep any read by an instruction near the end inside the
    // vector. The walk stops at the original size, so the padding is never decoded as a start.
    image.resize(image.size() + 7, 0);
    std::set<std::string> seen, patterns;
    asm_tools::Program program("decoder_test");
    size_t at = 0;
    // Instructions are decoded back to back from offset 0. Each must be a table entry, since a
    // fallback at any offset fails the test.
    while (at < 69886) {
        size_t n = 0;
        std::string text = program.disassemble0(image.data() + at, n);
        // rfind with position 0 only tests whether text begins with "db ", that is, whether the
        // decoder fell back.
        ASSERT_NE(text.rfind("db ", 0), 0u) << "at " << at;
        seen.insert(text);
        std::string pattern;
        for (size_t i = at; i < at + n; ++i) {
            char h[8];
            // The bytes are spelled as two uppercase hex digits joined by spaces. Patterns are
            // compared as strings below, so this spelling must match the table's.
            std::snprintf(h, sizeof h, "%s%02X", pattern.empty() ? "" : " ", image[i]);
            pattern += h;
        }
        patterns.insert(pattern);
        // A text with 0x1234 reports fewer bytes than the image gives it ("04 34" reports 2), so
        // the walk steps over four more bytes to reach the next instruction.
        at += n + (text.find("0x1234") != std::string::npos ? 4 : 0);
    }
    // at must land exactly on the end; a final skip that overshoots leaves at past 69886 and fails
    // here.
    EXPECT_EQ(at, 69886u);
    // seen holds distinct texts, which are fewer than distinct patterns, because different bytes
    // can give the same text: "90" and "66 0F 1F C0" both give "nop".
    EXPECT_EQ(seen.size(), 8734u);
    size_t missing = 0;
    for (const decode_entry& e : decode_table)
        if (!patterns.count(e.pattern) && ++missing <= 5) ADD_FAILURE() << "never decoded: " << e.pattern << " " << e.text;
    EXPECT_EQ(missing, 0u);
    // The number of distinct byte sequences seen is fixed, so the image holds nothing beyond the
    // table's patterns.
    EXPECT_EQ(patterns.size(), 8744u);
}

}  // namespace
