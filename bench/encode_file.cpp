// Codes a real file through EncodeFile, for timing with hyperfine:
//   bench_encode_file SOURCE TARGET DEPTH [--slow]
// The run has a display that shows nothing; its fast option is on unless --slow is given,
// which runs and shows every pass.

#include "engine/Coding.h"
#include "engine/RunDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

class SilentDisplay : public tolvaran::RunDisplay {
  public:
    explicit SilentDisplay(bool fast) : m_fast(fast) {}
    std::string title() const override { return " Tolvaran 3.0d"; }
    void setCaption(const std::string& utf8) override { m_caption = utf8; }
    bool minimizedOption() const override { return false; }
    bool fastOption() const override { return m_fast; }
    void setProgress(int position) override { m_position = position; }
    void setWindowState(tolvaran::RunWindow, tolvaran::RunWindowState) override {}
    void focusEditor() override {}

  private:
    bool m_fast;
    std::string m_caption;
    volatile int m_position = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET DEPTH [--slow]\n", argv[0]);
        return 2;
    }
    const bool slow = argc > 4 && std::string(argv[4]) == "--slow";
    SilentDisplay display(!slow);
    tolvaran::SetRunDisplay(&display);
    try {
        tolvaran::EncodeFile(std::atoi(argv[3]), "Geheimer Code 42", argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s.\n", e.what());
        return 1;
    }
    return 0;
}
