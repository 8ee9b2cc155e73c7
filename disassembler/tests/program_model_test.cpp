// The program model: function lookup and registration, the linker, the image loader and its failures,
// and the text helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "program_access.h"

namespace {
// When non-zero, the next array allocation of exactly this many bytes fails, as it would when memory
// runs out; the loader's image buffer is the only allocation of its size.
size_t fail_array_new_of_size = 0;
}  // namespace

void* operator new[](std::size_t size) {
    if (size != 0 && size == fail_array_new_of_size) {
        fail_array_new_of_size = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using asm_tools::Function;
using asm_tools::Program;
using asm_tools::program_test_access;

std::uint32_t word_at(Program& p, size_t offset) {
    const unsigned char* b = program_test_access::image(p) + offset;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

Function make_function(const std::string& name, Function::function_type type = Function::F_EXTERN,
                       asm_tools::address_vector_type refs = {}, size_t addr = 0) {
    Function f;
    f.name = name;
    f.fun_type = type;
    f.addr_vec = std::move(refs);
    f.addr = addr;
    return f;
}

TEST(FindFunction, MatchesWholeNamesExactlyAndTakesTheFirst) {
    Program prog("p");
    auto& functions = program_test_access::functions(prog);
    functions = {make_function("printf"), make_function("exit"), make_function("printf")};
    EXPECT_EQ(prog.find_function("printf"), &functions[0]);
    EXPECT_EQ(prog.find_function("exit"), &functions[1]);
    for (const char* miss : {"PRINTF", "printf ", "", "print"}) EXPECT_EQ(prog.find_function(miss), nullptr) << miss;
}

TEST(RegisterFunction, SetsOnlyTheFirstNamedFunctionToTheLow32Bits) {
    Program prog("p");
    auto& functions = program_test_access::functions(prog);
    functions = {make_function("exit"), make_function("exit")};
    // register_function only records the address, so any value serves.
    void* address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234567890ABCDEFull));
    prog.register_function("exit", address);
    prog.register_function("getchar", address);
    EXPECT_EQ(functions[0].addr, 0x90ABCDEFu);
    EXPECT_EQ(functions[1].addr, 0u);
    EXPECT_EQ(functions.size(), 2u);
}

TEST(RegisterFunction, AddsNothingToAnEmptyModel) {
    Program prog("p");
    prog.register_function("printf", reinterpret_cast<void*>(&std::printf));
    prog.register_function("getchar", reinterpret_cast<void*>(&std::getchar));
    prog.register_function("exit", reinterpret_cast<void*>(&std::exit));
    EXPECT_TRUE(program_test_access::functions(prog).empty());
}

TEST(Link, LeavesTheImageAloneWithEmptyListsOrNoImage) {
    TempDir dir;
    Program prog("p");
    prog.link();  // nothing loaded: must not touch anything
    load_image(prog, dir, "\x12\x34\x56\x78");
    prog.link();
    ASSERT_EQ(program_test_access::size(prog), Program::image_size);
    std::string expected(Program::image_size + Program::guard_size, '\0');
    expected.replace(0, 4, "\x12\x34\x56\x78");
    const unsigned char* image = program_test_access::image(prog);
    EXPECT_EQ(std::string(image, image + expected.size()), expected);
}

TEST(Link, WritesFunctionAndLabelWordsLabelsLast) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, std::string(64, '\xAA'));
    program_test_access::functions(prog) = {
        make_function("ext", Function::F_EXTERN, {0, 8, 24}, 0x11223344),
        make_function("glob", Function::F_GLOBAL, {16}, 0x55667788),
    };
    program_test_access::references(prog) = {24, 32};
    program_test_access::targets(prog) = {100, 0};
    prog.link();

    EXPECT_EQ(word_at(prog, 0), 0x11223344u);
    EXPECT_EQ(program_test_access::image(prog)[0], 0x44);  // least significant byte first
    EXPECT_EQ(word_at(prog, 8), 0x11223344u);
    EXPECT_EQ(word_at(prog, 16), 0xAAAAAAAAu);  // F_GLOBAL references are left alone
    // A label word is the low 32 bits of the buffer's address plus the target offset.
    const unsigned char* image = program_test_access::image(prog);
    std::uint32_t base = 0;
    std::memcpy(&base, &image, sizeof base);  // the low half of the pointer, on a little-endian host
    EXPECT_EQ(word_at(prog, 24), base + 100);  // the label overrides the function at the same offset
    EXPECT_EQ(word_at(prog, 32), base);
}

TEST(Link, SkipsEntriesOutsideTheImageOrWithoutATarget) {
    TempDir dir;
    Program prog("p");
    load_image(prog, dir, "");
    const unsigned last = static_cast<unsigned>(Program::image_size);
    program_test_access::functions(prog) = {make_function("f", Function::F_EXTERN, {last - 3, last, 0xFFFFFFFFu, last - 4}, 0x01020304)};
    program_test_access::references(prog) = {0, 4};
    program_test_access::targets(prog) = {8};  // label 1 has no target
    prog.link();
    EXPECT_EQ(word_at(prog, last - 4), 0x01020304u);
    EXPECT_EQ(word_at(prog, last - 3), 0x00010203u);  // only the whole word at last-4 was written
    EXPECT_NE(word_at(prog, 0), 0u);
    EXPECT_EQ(word_at(prog, 4), 0u);
    EXPECT_EQ(word_at(prog, last), 0u);  // guard bytes stay zero
}

// Loads `path` into `prog`, keeping the progress line off the console; true when it threw bad_alloc.
bool load_path(Program& prog, const std::string& path) {
    testing::internal::CaptureStdout();
    bool out_of_memory = false;
    try {
        prog.load_code(path);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    testing::internal::GetCapturedStdout();
    return out_of_memory;
}

TEST(LoadCode, FailedAllocationOfASecondImageKeepsTheFirst) {
    TempDir dir;
    Program prog("p");
    ASSERT_FALSE(load_path(prog, dir.write("first.bin", "\x12\x34")));
    fail_array_new_of_size = Program::image_size + Program::guard_size;
    EXPECT_TRUE(load_path(prog, dir.write("second.bin", "\x56")));
    fail_array_new_of_size = 0;
    ASSERT_TRUE(prog.loaded());
    EXPECT_EQ(program_test_access::size(prog), Program::image_size);
    EXPECT_EQ(word_at(prog, 0), 0x3412u);
}  // the destructor frees the first image once; a freed pointer left behind would be freed twice here

// Each load's failure state, and its reason, speak of that load alone.
TEST(LoadCode, FailedReadLeavesNoImage) {
    TempDir dir;
    Program prog("p");
    ASSERT_FALSE(load_path(prog, "/proc/self/mem"));  // opens, but reading offset 0 fails
    EXPECT_TRUE(prog.read_failed());
    EXPECT_EQ(prog.load_error(), EIO);
    EXPECT_FALSE(prog.loaded());
    EXPECT_EQ(program_test_access::size(prog), 0u);

    ASSERT_FALSE(load_path(prog, dir.file("missing.bin")));
    EXPECT_FALSE(prog.read_failed());
    EXPECT_EQ(prog.load_error(), ENOENT);
    EXPECT_FALSE(prog.loaded());

    ASSERT_FALSE(load_path(prog, dir.write("short.bin", "\x12")));  // a short file reads without error
    EXPECT_FALSE(prog.read_failed());
    EXPECT_EQ(prog.load_error(), 0);
    EXPECT_TRUE(prog.loaded());
    EXPECT_EQ(word_at(prog, 0), 0x12u);
}

TEST(TextHelpers, ToStringIsPlainDecimal) {
    Program prog("p");
    EXPECT_EQ(prog.to_string(0), "0");
    EXPECT_EQ(prog.to_string(4294967295u), "4294967295");
}

TEST(TextHelpers, MachineCodeIsTwoUpperCaseDigitsAndABlankPerByte) {
    Program prog("p");
    const unsigned char bytes[] = {0x00, 0x0A, 0xFF, 0x7B};
    EXPECT_EQ(prog.get_machine_code_string(bytes, 4), "00 0A FF 7B ");
    EXPECT_EQ(prog.get_machine_code_string(bytes, 0), "");
}

TEST(TextHelpers, Replace2ReplacesOnlyTheFirstOccurrence) {
    Program prog("p");
    struct Case {
        const char *code, *value, *value2, *expected;
    } cases[] = {
        {"rol [bp-0x1234],0x1234", "0x1234", "-2", "rol [bp--2],0x1234"},
        {"add al,0x1234", "0x1234", "L3", "add al,L3"},
        {"add al,0x12", "0x1234", "5", "add al,0x12"},
        {"add al,0x1234", "0x1234", "", "add al,0x1234"},
        {"add al,0x1234", "", "x", "add al,0x1234"},
        {"", "0x1234", "x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(prog.replace2(c.code, c.value, c.value2), c.expected) << c.code;
}

}  // namespace
