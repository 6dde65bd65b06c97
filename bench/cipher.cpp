// Throughput of one cipher pass against a plain copy of the same buffer, in the same run.
#include "engine/Cipher.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSize = std::size_t{64} << 20; // 64 MiB

// The sequence starts 7, 138, 13 and, as 131 is odd, runs through all 256 byte values before it
// repeats.
std::vector<std::uint8_t> Filled(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 131u + 7u);
    return v;
}

void BM_Memcpy(benchmark::State& state) {
    const auto src = Filled(kSize);
    // Writing the target here brings its pages in before the timed loop, so the first copy does
    // not pay for page faults.
    std::vector<std::uint8_t> dst(kSize, 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kSize);
        // Nothing reads the copy, so without these two calls the compiler could drop it.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

void BM_Pass(benchmark::State& state) {
    auto data = Filled(kSize);
    std::string code(static_cast<std::size_t>(state.range(0)), '\0');
    // Gives values from 33 to 232, never a zero byte: 33, 40, 47 and so on, repeating after 200
    // characters.
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<char>(33 + (i * 7) % 200);
    const std::uint64_t passes = static_cast<std::uint64_t>(state.range(1));
    const tolvaran::PassCoder coder(code, tolvaran::Direction::Encode, passes);
    for (auto _ : state) {
        coder.apply(data, 0);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    // Counts the buffer once per iteration whatever the depth, which keeps the rates comparable
    // with BM_Memcpy.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

// Code lengths 1, 12 and 5000; one pass, and a depth of 2^31 - 1 collapsed into one add.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass)
    ->ArgNames({"L", "D"})
    ->Args({1, 1})
    ->Args({12, 1})
    ->Args({5000, 1})
    ->Args({12, 2147483647})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
