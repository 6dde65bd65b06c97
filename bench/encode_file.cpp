// Codes a real file through EncodeFile, for timing with hyperfine:
//   bench_encode_file SOURCE TARGET DEPTH [--slow]
// The run has a display that shows nothing; its fast option is on unless --slow is given,
// which runs and shows every pass.

#include "engine/Coding.h"
#include "testsupport/engine/SilentRunDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET DEPTH [--slow]\n", argv[0]);
        return 2;
    }
    const bool slow = argc > 4 && std::string(argv[4]) == "--slow";
    tolvaran::test::SilentRunDisplay display;
    display.needs.showPasses = slow;
    tolvaran::SetRunDisplay(&display);
    try {
        tolvaran::EncodeFile(std::atoi(argv[3]), "Geheimer Code 42", argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s.\n", e.what());
        return 1;
    }
    return 0;
}
