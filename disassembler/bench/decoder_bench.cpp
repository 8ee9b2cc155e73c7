// Speed of the decoder over the sample image that the build makes from the decode table, and of the
// whole listing of that image beside its floor: the same lines, made beforehand, written one by one.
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

std::string bench_listing_path() { return "/tmp/decoder_bench_" + std::to_string(::getpid()) + ".asm"; }

// Runs `step` with standard output redirected, keeping the progress lines off the console.
template <typename Step>
void quietly(Step step) {
    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream progress;
    std::cout.rdbuf(progress.rdbuf());
    step();
    std::cout.rdbuf(console);
}

void load_sample(asm_tools::Program& program) {
    quietly([&] { program.load_code(SAMPLE_IMAGE); });
}

void write_listing(asm_tools::Program& program, const std::string& path) {
    quietly([&] {
        std::ofstream out(path, std::ios::trunc);
        program.disassemble(out);
    });
}

// The listing's lines, each with its line end.
std::vector<std::string> listing_lines() {
    asm_tools::Program program("bench");
    load_sample(program);
    const std::string path = bench_listing_path();
    write_listing(program, path);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + '\n');
    std::remove(path.c_str());
    return lines;
}

void count_lines(benchmark::State& state, size_t lines) {
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["time_per_line"] = benchmark::Counter(
        static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole listing of the image to a file, with its per-line flushing.
void list_image(benchmark::State& state) {
    asm_tools::Program program("bench");
    load_sample(program);
    const std::string path = bench_listing_path();
    for (auto _ : state) write_listing(program, path);
    std::remove(path.c_str());
    count_lines(state, listing_lines().size());
}
BENCHMARK(list_image)->Unit(benchmark::kMillisecond);

// The floor of the listing: the same lines, made beforehand, each written and flushed alone to the
// same kind of file, so list_image / list_image_floor is what decoding and formatting add.
void list_image_floor(benchmark::State& state) {
    const std::vector<std::string> lines = listing_lines();
    const std::string path = bench_listing_path();
    for (auto _ : state) {
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& line : lines) {
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            out.flush();
        }
    }
    std::remove(path.c_str());
    count_lines(state, lines.size());
}
BENCHMARK(list_image_floor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
