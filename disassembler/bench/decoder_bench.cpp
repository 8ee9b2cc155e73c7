// Speed of the decoder and of the listing writer over the sample image that the build makes
// from the decode table: time per instruction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "asm.h"

namespace {

std::vector<unsigned char> sample_image() {
    std::ifstream in(SAMPLE_IMAGE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The decoder alone: one call per instruction, stepping over the operand words as the listing does.
void decode_image(benchmark::State& state) {
    std::vector<unsigned char> image = sample_image();
    size_t size = image.size();
    image.resize(size + 16, 0);  // the last instruction's reads stay inside the buffer
    asm_tools::Program program("bench");
    size_t instructions = 0;
    for (auto _ : state) {
        instructions = 0;
        for (size_t at = 0; at < size; ++instructions) {
            size_t n = 0;
            std::string text = program.disassemble0(image.data() + at, n);
            benchmark::DoNotOptimize(text.data());
            at += n + (text.find("0x1234") != std::string::npos ? 4 : 0);
        }
    }
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["time_per_instruction"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(decode_image)->Unit(benchmark::kMillisecond);

// The whole listing of the image to a file, with its per-line flushing.
void list_image(benchmark::State& state) {
    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream progress;
    std::cout.rdbuf(progress.rdbuf());
    asm_tools::Program program("bench");
    program.load_code(SAMPLE_IMAGE);
    std::string listing = "/tmp/decoder_bench_" + std::to_string(::getpid()) + ".asm";
    for (auto _ : state) {
        std::ofstream out(listing, std::ios::trunc);
        program.disassemble(out);
    }
    std::cout.rdbuf(console);
    std::ifstream in(listing);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    std::remove(listing.c_str());
    double instructions = static_cast<double>(lines - 5);  // the header has five lines
    state.counters["time_per_instruction"] = benchmark::Counter(
        instructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(list_image)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
