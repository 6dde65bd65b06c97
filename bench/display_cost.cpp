// What showing the progress costs: D passes over a 64 MiB buffer, each shown with the bar
// following it (the fast option off), against the same D passes without any display.

#include "engine/Cipher.h"
#include "engine/Coding.h"
#include "testsupport/engine/SilentRunDisplay.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tolvaran;

constexpr std::size_t kSize = std::size_t{64} << 20;
constexpr int kPasses = 8;
const char* const kCode = "Geheimer Code 42";

// Allocated and filled on the first call, then shared by both benchmarks, so they work on the same
// memory. It is never refilled: each pass starts from what the last one left.
std::vector<std::uint8_t>& buffer() {
    static std::vector<std::uint8_t> data(kSize, 0x41);
    return data;
}

void PassesWithoutDisplay(benchmark::State& state) {
    auto& data = buffer();
    for (auto _ : state) {
        // A new coder of depth 1 for each pass keeps the eight passes separate and puts its
        // construction into the timing, as in PassesShown.
        for (int p = 0; p < kPasses; ++p)
            PassCoder(kCode, Direction::Encode, 1).apply(data, 0);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPasses *
                            static_cast<std::int64_t>(kSize));
}

void PassesShown(benchmark::State& state) {
    auto& data = buffer();
    test::SilentRunDisplay display;
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            // Built inside the timed loop because composing the text, from "Durchlauf 1 von 8" to
            // "Durchlauf 8 von 8", is part of the cost.
            display.showPassCaption(display.GetTitle() + " - Durchlauf " + std::to_string(p + 1) +
                                    " von " + std::to_string(kPasses));
            ShownPass(PassCoder(kCode, Direction::Encode, 1), data, display);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPasses *
                            static_cast<std::int64_t>(kSize));
}

// Five repetitions show the spread between runs, against which a small difference between the two
// benchmarks has to be judged.
BENCHMARK(PassesWithoutDisplay)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(PassesShown)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
