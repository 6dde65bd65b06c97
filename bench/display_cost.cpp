// What showing the progress costs: D passes over a 64 MiB buffer, each shown with the bar
// following it (the fast option off), against the same D passes without any display.

#include "engine/Cipher.h"
#include "engine/Coding.h"
#include "engine/RunDisplay.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tolvaran;

constexpr std::size_t kSize = std::size_t{64} << 20;
constexpr int kPasses = 8;
const char* const kCode = "Geheimer Code 42";

class CountingDisplay : public RunDisplay {
  public:
    std::string title() const override { return " Tolvaran 3.0d"; }
    void setCaption(const std::string& utf8) override { benchmark::DoNotOptimize(utf8.data()); }
    bool minimizedOption() const override { return false; }
    bool fastOption() const override { return false; }
    void setProgress(int position) override { benchmark::DoNotOptimize(position); }
    void setWindowState(RunWindow, RunWindowState) override {}
    void focusEditor() override {}
};

std::vector<std::uint8_t>& buffer() {
    static std::vector<std::uint8_t> data(kSize, 0x41);
    return data;
}

void PassesWithoutDisplay(benchmark::State& state) {
    auto& data = buffer();
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p)
            PassCoder(kCode, Direction::Encode, 1).apply(data, 0);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPasses *
                            static_cast<std::int64_t>(kSize));
}

void PassesShown(benchmark::State& state) {
    auto& data = buffer();
    CountingDisplay display;
    for (auto _ : state) {
        for (int p = 0; p < kPasses; ++p) {
            display.setCaption(display.title() + " - Durchlauf " + std::to_string(p + 1) + " von " +
                               std::to_string(kPasses));
            ShownPass(PassCoder(kCode, Direction::Encode, 1), data, display);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPasses *
                            static_cast<std::int64_t>(kSize));
}

BENCHMARK(PassesWithoutDisplay)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(PassesShown)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
