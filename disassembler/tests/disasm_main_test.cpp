// The disassembler run as a whole program: usage, console lines, exit status and the listing file,
// including the failures that must not pass as success.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "program_access.h"
#include "run_program.h"

namespace {

const std::string program = DISASSEMBLER_PATH;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(DisassemblerMain, WrongArgumentCountPrintsUsage) {
    TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    for (const auto& args : std::vector<std::vector<std::string>>{{"./dis"}, {"/abs/dis", a}, {"dis", a, b, c}}) {
        RunResult r = run_program(program, args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "usage: " + args[0] + " <program> <output>\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(a) || exists(b) || exists(c));
    }
}

TEST(DisassemblerMain, WritesTheListingAndProgress) {
    TempDir dir;
    const std::string image = dir.write("my image.bin", hex_bytes("00 04"));
    const std::string listing = dir.write("out.asm", std::string(200000, 'x'));  // an old, longer listing
    RunResult r = run_program(program, {"dis", image, listing}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "LOAD CODE: " + image + "\ndisassemble...\ndone...\n");
    EXPECT_EQ(r.err, "");
    const std::string text = read_file(listing);
    const std::string start = "[BITS 32]\n\nglobal main\n\nmain:\n\tadd [si],al    ; 00 04 \n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.find('x'), std::string::npos);
}

TEST(DisassemblerMain, ReadsOnlyTheFixedImageSize) {
    TempDir dir;
    std::string bytes;
    for (size_t i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
    const std::string full = dir.write("full.bin", bytes);
    const std::string cut = dir.write("cut.bin", bytes.substr(0, asm_tools::Program::image_size));
    ASSERT_EQ(run_program(program, {"dis", full, dir.file("full.asm")}, dir).status, 0);
    ASSERT_EQ(run_program(program, {"dis", cut, dir.file("cut.asm")}, dir).status, 0);
    EXPECT_EQ(read_file(dir.file("full.asm")), read_file(dir.file("cut.asm")));
}

// An image that cannot be opened or read: one message naming the file and the system's reason, and
// the listing file is not touched.
TEST(DisassemblerMain, UnusableImageFailsAndKeepsTheListing) {
    TempDir dir;
    const std::string listing = dir.write("out.asm", "keep me");
    struct Case {
        std::string image;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("missing.bin"), "cannot open image file " + dir.file("missing.bin") + ": No such file or directory"},
        {"", "cannot open image file : No such file or directory"},
        {dir.file(""), "cannot open image file " + dir.file("") + ": Is a directory"},
        // /proc/self/mem opens for reading, but the read at offset 0 fails.
        {"/proc/self/mem", "cannot read image file /proc/self/mem: Input/output error"},
    };
    for (const Case& c : cases) {
        RunResult r = run_program(program, {"dis", c.image, listing}, dir);
        EXPECT_EQ(r.status, 1) << c.image;
        EXPECT_EQ(r.out, "LOAD CODE: " + c.image + "\n");
        EXPECT_EQ(r.err, "disassembler: " + c.message + "\n");
        EXPECT_EQ(read_file(listing), "keep me");
    }
}

// A listing that is the image, or the file standard output writes to, by whatever path, is refused
// before it is opened; the image and that file keep what they held. Any other listing works.
TEST(DisassemblerMain, RefusesAListingThatIsTheImageOrStandardOutput) {
    TempDir dir;
    const std::string bytes = hex_bytes("00 04");
    const std::string image = dir.write("image.bin", bytes), image_link = dir.file("image-link.bin"),
                      image_symlink = dir.file("image-symlink.bin");
    const std::string out = dir.file("out.asm"), other = dir.file("other.asm"), linked = dir.file("linked.asm");
    ASSERT_EQ(link(image.c_str(), image_link.c_str()), 0);
    ASSERT_EQ(symlink(image.c_str(), image_symlink.c_str()), 0);
    const std::string progress = "\ndisassemble...\ndone...\n";
    const std::string listing_start = "[BITS 32]\n\nglobal main\n\nmain:\n\tadd [si],al    ; 00 04 \n";
    auto refusal = [](const std::string& listing, const std::string& reason) {
        return "disassembler: cannot open listing file " + listing + ": " + reason + "\n";
    };
    const std::string is_stdout = "it is standard output, which takes the progress lines";
    const std::string is_image = "it is the image file";
    struct Case {
        const char* name;
        std::string image;
        std::string listing;
        std::string stdin_path;
        std::string stdout_path;
        bool append;
        int status;
        std::string out;  // what the standard output file holds afterwards, from "old\n"
        std::string err;
    };
    const Case cases[] = {
        {"/dev/stdout", image, "/dev/stdout", "", out, false, 1, "LOAD CODE: " + image + "\n",
         refusal("/dev/stdout", is_stdout)},
        {"appended to", image, out, "", out, true, 1, "old\nLOAD CODE: " + image + "\n", refusal(out, is_stdout)},
        {"a hard link", image, linked, "", out, true, 1, "old\nLOAD CODE: " + image + "\n", refusal(linked, is_stdout)},
        {"/dev/null", image, "/dev/null", "", "/dev/null", false, 0, "", ""},
        {"another file", image, other, "", out, true, 0, "old\nLOAD CODE: " + image + progress, ""},
        {"the image", image, image, "", out, false, 1, "LOAD CODE: " + image + "\n", refusal(image, is_image)},
        {"a hard link to the image", image, image_link, "", out, false, 1, "LOAD CODE: " + image + "\n",
         refusal(image_link, is_image)},
        {"a symlink to the image", image, image_symlink, "", out, false, 1, "LOAD CODE: " + image + "\n",
         refusal(image_symlink, is_image)},
        {"the image on standard input", "/dev/stdin", "/dev/stdin", image, out, false, 1, "LOAD CODE: /dev/stdin\n",
         refusal("/dev/stdin", is_image)},
        {"/dev/null as the image", "/dev/null", "/dev/null", "", out, false, 0, "LOAD CODE: /dev/null" + progress, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(linked.c_str());
        dir.write("out.asm", "old\n");
        dir.write("image.bin", bytes);  // as it was, whatever an earlier row did to it
        ASSERT_EQ(link(out.c_str(), linked.c_str()), 0);
        const Streams streams{c.stdout_path, c.append, false, c.stdin_path};
        RunResult r = run_program(program, {"dis", c.image, c.listing}, dir, streams);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, 200), c.out);  // cut, so that a listing written over it is not printed whole
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(image).substr(0, 200), bytes);
    }
    EXPECT_EQ(read_file(other).substr(0, listing_start.size()), listing_start);
}

// Progress lines that cannot be written, to a full device or to a reader that has gone, leave the
// listing whole and the status as it reports on the listing.
TEST(DisassemblerMain, ProgressThatCannotBeWrittenLeavesTheListing) {
    TempDir dir;
    const std::string image = dir.write("image.bin", hex_bytes("00 04")), listing = dir.file("out.asm");
    ASSERT_EQ(run_program(program, {"dis", image, dir.file("expected.asm")}, dir).status, 0);
    const std::string expected = read_file(dir.file("expected.asm"));
    for (const Streams& streams : {Streams{"/dev/full"}, Streams{"", false, true}}) {
        SCOPED_TRACE(streams.out_to_closed_pipe ? "a closed pipe" : streams.out);
        std::remove(listing.c_str());
        RunResult r = run_program(program, {"dis", image, listing}, dir, streams);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(listing) == expected) << "the listing holds " << read_file(listing).size() << " bytes";
    }
}

TEST(DisassemblerMain, UnopenableListingFails) {
    TempDir dir;
    const std::string image = dir.write("image.bin", "");
    const std::string listing = dir.file("no/such/dir/out.asm");
    RunResult r = run_program(program, {"dis", image, listing}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "LOAD CODE: " + image + "\n");
    EXPECT_EQ(r.err, "disassembler: cannot open listing file " + listing + ": No such file or directory\n");
    EXPECT_FALSE(exists(listing));
}

TEST(DisassemblerMain, FailedListingWriteFails) {
    TempDir dir;
    const std::string image = dir.write("image.bin", "");
    RunResult r = run_program(program, {"dis", image, "/dev/full"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "LOAD CODE: " + image + "\ndisassemble...\ndone...\n");
    EXPECT_EQ(r.err, "disassembler: cannot write listing file /dev/full: No space left on device\n");
}

}  // namespace
