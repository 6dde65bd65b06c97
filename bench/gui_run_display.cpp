// What showing a run costs in the real window: EncodeFile through the main window's display
// with " schne&ll" off (every caption and bar position shown) and on (nothing shown during the
// passes, all passes coded in one sweep), and the same shown passes through a display that
// shows nothing. Window minus silent, divided by the depth, is the display's cost per pass
// beyond its coding. A small letter at depth 1000, 64 MiB at depth 100.
// Run under an X server for the figures that matter (bench/run_display.sh does that);
// QT_QPA_PLATFORM=offscreen works too. The files are made in $TMPDIR and removed at the end.
#include "WindowBench.h"
#include "engine/Coding.h"
#include "testsupport/engine/SilentRunDisplay.h"
#include "testsupport/widgets/Controls.h"

#include <QElapsedTimer>

namespace {

using tolvaran::test::Control;
using windowbench::g_dir;
using windowbench::g_window;

std::string MakeFile(const QString& name, qint64 size) {
    const QByteArray line("Sehr geehrte Frau M\xFCller, anbei die Unterlagen.\r\n");
    return QFile::encodeName(windowbench::MakeFile(name, size, line)).toStdString();
}

enum class Shown { Window, WindowFast, Silent };

// Passes every call on to the window and adds up the time spent in it: the display's own
// cost, apart from the coding, which varies more than it on a busy machine.
class TimedDisplay : public tolvaran::RunDisplay {
  public:
    explicit TimedDisplay(tolvaran::RunDisplay& inner) : m_inner(inner) {}
    qint64 nanoseconds = 0;

    std::string GetTitle() const override { return m_inner.GetTitle(); }
    tolvaran::RunNeeds runNeeds() const override { return m_inner.runNeeds(); }
    void showCaption(const std::string& utf8) override {
        timed([&] { m_inner.showCaption(utf8); });
    }
    void showPassCaption(const std::string& utf8) override {
        timed([&] { m_inner.showPassCaption(utf8); });
    }
    void showProgress(int position) override {
        timed([&] { m_inner.showProgress(position); });
    }
    void minimizeWindows() override {
        timed([&] { m_inner.minimizeWindows(); });
    }
    void restoreWindows() override {
        timed([&] { m_inner.restoreWindows(); });
    }
    void focusEditor() override {
        timed([&] { m_inner.focusEditor(); });
    }

  private:
    template <class F> void timed(F call) {
        QElapsedTimer clock;
        clock.start();
        call();
        nanoseconds += clock.nsecsElapsed();
    }
    tolvaran::RunDisplay& m_inner;
};

void Run(benchmark::State& state, qint64 size, int depth, Shown shown) {
    const std::string source = MakeFile(QStringLiteral("quelle-%1").arg(size), size);
    const std::string target = QFile::encodeName(g_dir->filePath("ziel")).toStdString();
    Control<QCheckBox>(g_window, "chkProgress")->setChecked(shown == Shown::WindowFast);
    tolvaran::test::SilentRunDisplay silent;
    TimedDisplay timed(*g_window);
    tolvaran::SetRunDisplay(shown == Shown::Silent ? static_cast<tolvaran::RunDisplay*>(&silent)
                                                   : &timed);
    for (auto _ : state)
        tolvaran::EncodeFile(depth, "Geheimer Code 42", source, target);
    tolvaran::SetRunDisplay(nullptr);
    const double passes = static_cast<double>(state.iterations()) * depth;
    state.counters["per_pass"] =
        benchmark::Counter(passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Microseconds spent in the window's display, per pass.
    state.counters["display_us_per_pass"] = static_cast<double>(timed.nanoseconds) / 1000 / passes;
}

constexpr qint64 kLetter = 59;
constexpr qint64 kLarge = qint64{64} << 20;

void BM_Letter_Window(benchmark::State& state) {
    Run(state, kLetter, 1000, Shown::Window);
}
void BM_Letter_WindowFast(benchmark::State& state) {
    Run(state, kLetter, 1000, Shown::WindowFast);
}
void BM_Letter_Silent(benchmark::State& state) {
    Run(state, kLetter, 1000, Shown::Silent);
}
void BM_Large_Window(benchmark::State& state) {
    Run(state, kLarge, 100, Shown::Window);
}
void BM_Large_WindowFast(benchmark::State& state) {
    Run(state, kLarge, 100, Shown::WindowFast);
}
void BM_Large_Silent(benchmark::State& state) {
    Run(state, kLarge, 100, Shown::Silent);
}

} // namespace

BENCHMARK(BM_Letter_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Letter_WindowFast)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Letter_Silent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Large_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Large_WindowFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Large_Silent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv) {
    return windowbench::RunWindowBenchmarks(argc, argv);
}
