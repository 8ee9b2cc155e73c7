// The listing writer: header, instruction lines, operand substitution, labels, externs and the end
// of the image.
#include <gtest/gtest.h>

#include "program_access.h"

namespace {

using asm_tools::Function;
using asm_tools::Program;
using asm_tools::program_test_access;

// Tests the listing that Program::disassemble writes. Each test loads a byte image through a file
// in a temporary directory and may fill the model's function, reference and target lists through
// program_test_access. It then disassembles to a file and compares the text. list() captures
// standard output during the run and rereads the file once the stream is closed; body() checks and
// strips the header and keeps the first lines. Expected instruction lines come from line(), so
// their padding follows the writer's. This header is the listing's opening when there are no
// externs.
const std::string header = "[BITS 32]\n\nglobal main\n\nmain:\n";

// One instruction line: a tab, the text left-aligned in 15 columns, "; " and the byte column.
std::string line(const std::string& text, const std::string& hex) {
    std::string padded = text;
    // Text of 15 or more characters is left whole, so "add [bp-100],al" (15 characters) meets "; "
    // with no blank between.
    if (padded.size() < 15) padded.resize(15, ' ');
    return "\t" + padded + "; " + hex + " \n";
}

std::string list(Program& prog, const TempDir& dir, std::string* console = nullptr) {
    const std::string path = dir.file("out.asm");
    {
        // The inner block destroys the stream before read_file runs, so the file holds everything
        // written.
        std::ofstream out(path, std::ios::ate | std::ios::trunc | std::ios::in);
        // Capturing keeps the progress messages off the console and lets a caller get them through
        // console.
        testing::internal::CaptureStdout();
        prog.disassemble(out);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (console) *console = printed;
    }
    return read_file(path);
}

// The listing without its header and, when `lines` is given, only its first lines.
std::string body(const std::string& listing, const std::string& expected_header, size_t lines) {
    // A mismatch is reported with the first 200 characters, but the body is still cut at the
    // header's length.
    EXPECT_EQ(listing.compare(0, expected_header.size(), expected_header), 0) << listing.substr(0, 200);
    // The min keeps substr in range when the listing is shorter than the header.
    const std::string rest = listing.substr(std::min(listing.size(), expected_header.size()));
    size_t end = 0;
    for (size_t i = 0; i < lines; ++i) {
        end = rest.find('\n', end);
        if (end == std::string::npos) return rest;
        ++end;
    }
    return rest.substr(0, end);
}

struct LineCase {
    const char* name;
    const char* image;     // leading image bytes; the rest is zero
    std::string expected;  // the first listing line
};

// Lets gtest show the case name instead of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ListingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, FormatsTheFirstInstruction) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes(GetParam().image));
    EXPECT_EQ(body(list(prog, dir), header, 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingLine,
    ::testing::Values(
        LineCase{"plain_text_padded", "00 04", line("add [si],al", "00 04")},
        LineCase{"operand_word_substituted", "04 34 10 00 00 00", line("add al,16", "04 34 10 00 00 00")},
        LineCase{"operand_is_signed", "04 34 FE FF FF FF", line("add al,-2", "04 34 FE FF FF FF")},
        LineCase{"signs_stay_around_placeholder", "00 86 CC ED FB FF FF FF",
                 line("add [bp--5],al", "00 86 CC ED FB FF FF FF")},
        LineCase{"only_first_placeholder_replaced", "C0 86 CC ED 34 02 00 00 00",
                 "\trol [bp-2],0x1234; C0 86 CC ED 34 02 00 00 00 \n"},
        LineCase{"fifteen_characters_fill_the_field", "00 86 CC ED 64 00 00 00",
                 "\tadd [bp-100],al; 00 86 CC ED 64 00 00 00 \n"},
        LineCase{"short_placeholder_is_not_an_operand", "04 12", line("add al,0x12", "04 12")},
        LineCase{"unknown_first_byte", "26", line("db 38", "26")},
        LineCase{"fallback_consumes_matched_bytes", "00 00", line("db 0", "00 00")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Listing, WithoutAnImageHoldsOnlyTheHeader) {
    TempDir dir;
    Program prog("p");
    std::string console;
    // With no image the listing is the header alone, and the console shows two progress lines.
    EXPECT_EQ(list(prog, dir, &console), header);
    EXPECT_EQ(console, "disassemble...\ndone...\n");
}

TEST(Listing, WalksTheWholeImage) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes("00 04"));
    std::string expected = header + line("add [si],al", "00 04");
    // The expected text adds one "db 0" line for each further pair of zero bytes, up to
    // image_size.
    for (size_t i = 2; i < Program::image_size; i += 2) expected += line("db 0", "00 00");
    EXPECT_EQ(list(prog, dir), expected);
}

TEST(Listing, PatternAtTheEndOfTheImageReadsZeroGuardBytes) {
    TempDir dir;
    Program prog("p");
    // A leading nop leaves an even run of zeros, listed as "db 0" pairs, before the cut pattern.
    std::string image = hex_bytes("90") + std::string(Program::image_size - 6, '\0');
    // The image is 1 + (image_size - 6) + 5 = image_size bytes, so the 5-byte pattern ends at the
    // image's end. The 11-byte line then takes its last 6 bytes from the zero guard area.
    load_image(prog, dir, image + hex_bytes("66 81 C5 34 12"));
    const std::string listing = list(prog, dir);
    const std::string last = line("add ebp,0", "66 81 C5 34 12 00 00 00 00 00 00");
    ASSERT_GE(listing.size(), last.size());
    EXPECT_EQ(listing.substr(listing.size() - last.size()), last);
}

TEST(Listing, ExternLinesAndFunctionNames) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes("04 34 44 33 22 11 04 34 01 00 00 00"));
    auto& functions = program_test_access::functions(prog);
    // The first two functions share one value; the third has an empty name and the value 1.
    functions = {Function{"first", 0, 0, {}, 0x11223344, Function::F_EXTERN},
                 Function{"second", 0, 0, {}, 0x11223344, Function::F_EXTERN},
                 Function{"", 0, 0, {}, 1, Function::F_EXTERN}};
    // One extern line per function, in list order, including the empty name.
    const std::string externs = "[BITS 32]\n\nextern first\nextern second\nextern \nglobal main\n\nmain:\n";
    // An empty name leaves the placeholder and the byte count unchanged.
    EXPECT_EQ(body(list(prog, dir), externs, 3),
              line("add al,first", "04 34 44 33 22 11") + line("add al,0x1234", "04 34") + line("db 0", "01 00"));
}

// A name equal to the placeholder changes no text, so the operand bytes stay out of the instruction.
TEST(Listing, FunctionNamedAsThePlaceholderAddsNoBytes) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes("04 34 44 33 22 11"));
    program_test_access::functions(prog) = {Function{"0x1234", 0, 0, {}, 0x11223344, Function::F_EXTERN}};
    // Only "04 34" is consumed, so the next byte, 0x44, starts its own instruction.
    EXPECT_EQ(body(list(prog, dir), "[BITS 32]\n\nextern 0x1234\nglobal main\n\nmain:\n", 2),
              line("add al,0x1234", "04 34") + line("inc sp", "44"));
}

TEST(Listing, LongInstructionsCompareTheirOwnLastFourBytes) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes("66 81 C5 34 12 00 00 78 56 34 12"));
    auto& functions = program_test_access::functions(prog);
    functions = {Function{"operand", 0, 0, {}, 0x12345678, Function::F_EXTERN}};
    const std::string bytes = "66 81 C5 34 12 00 00 78 56 34 12";
    const std::string externs = "[BITS 32]\n\nextern operand\nglobal main\n\nmain:\n";
    // 0x12345678 is 305419896. With only "operand" listed, the operand is printed as that decimal
    // and not as the name.
    EXPECT_EQ(body(list(prog, dir), externs, 1), line("add ebp,305419896", bytes));
    // The value 0x1234 is the word formed by bytes 34 12 00 00 at offset 3, and with it the
    // operand is named "tail".
    functions.push_back(Function{"tail", 0, 0, {}, 0x1234, Function::F_EXTERN});
    EXPECT_EQ(body(list(prog, dir), "[BITS 32]\n\nextern operand\nextern tail\nglobal main\n\nmain:\n", 1),
              line("add ebp,tail", bytes));
}

TEST(Listing, LabelLinesAndLabelReferences) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes("04 34 44 33 22 11 00 04"));
    program_test_access::functions(prog) = {Function{"fn", 0, 0, {}, 0x11223344, Function::F_EXTERN}};
    // Labels 0 and 3 mark offset 0; label 1 marks offset 1, where no instruction begins; label 2 is
    // referenced by the operand word at offset 2 and overrides the function of the same value.
    program_test_access::references(prog) = {100, 101, 2, 103};
    // Label i pairs references[i] with targets[i]. Label 2 turns the word at offset 2 into "L2"
    // and puts "L2:" before offset 6. Labels 0 and 3 both target offset 0 and appear in index
    // order.
    program_test_access::targets(prog) = {0, 1, 6, 0};
    const std::string listing = list(prog, dir);
    EXPECT_EQ(body(listing, "[BITS 32]\n\nextern fn\nglobal main\n\nmain:\n", 5),
              "L0:\nL3:\n" + line("add al,L2", "04 34 44 33 22 11") + "L2:\n" + line("add [si],al", "00 04"));
    // Offset 1 lies inside the 6-byte first instruction, so no line is written for label 1.
    EXPECT_EQ(listing.find("L1:"), std::string::npos);
}

TEST(Listing, ReferencesWithoutTargetsAreNoLabels) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, hex_bytes("04 34 05 00 00 00"));
    program_test_access::references(prog) = {0, 2};
    // Label 1 has no target, so it prints no line.
    program_test_access::targets(prog) = {0};
    // The operand word (5) stays decimal.
    EXPECT_EQ(body(list(prog, dir), header, 2), "L0:\n" + line("add al,5", "04 34 05 00 00 00"));
}

}  // namespace
