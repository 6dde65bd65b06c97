// What a deep run costs beyond its passes: an empty file coded with the fast option off, where
// every pass only shows its caption. The time per pass bounds how long the largest depth takes.

#include "engine/Coding.h"
#include "testsupport/engine/SilentRunDisplay.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace tolvaran;

constexpr std::int32_t kDepth = 10'000'000;

void CaptionsOfAnEmptyFile(benchmark::State& state) {
    char folder[] = "/tmp/tolvaran-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string source = std::string(folder) + "/empty";
    const std::string target = std::string(folder) + "/out";
    std::ofstream{source};
    // Keeps each caption as a window would be handed it, and shows nothing.
    test::SilentRunDisplay display;
    SetRunDisplay(&display);
    for (auto _ : state)
        EncodeFile(kDepth, "", source, target);
    SetRunDisplay(nullptr);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDepth);
    ::unlink(source.c_str());
    ::unlink(target.c_str());
    ::rmdir(folder);
}

BENCHMARK(CaptionsOfAnEmptyFile)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
