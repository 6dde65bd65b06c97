// How long the main window takes to show a file in its editor: from the refresh until the
// editor has painted, for a large text file, a large file without line ends and a small one.
// Run: bench_gui_show_file [--benchmark_...]   (QT_QPA_PLATFORM=offscreen works; the files are
// made in $TMPDIR, 1 GiB each, and removed at the end)
#include "WindowBench.h"
#include "testsupport/widgets/Controls.h"

namespace {

using tolvaran::test::Control;
using windowbench::g_window;
using windowbench::MakeFile;

constexpr qint64 kGiB = qint64(1) << 30;

void ShowFile(benchmark::State& state, const QString& path) {
    g_window->strSource = QFile::encodeName(path).toStdString();
    for (auto _ : state) {
        g_window->RefreshDisplay();
        Control<QPlainTextEdit>(g_window, "txtMain")->repaint();
        QApplication::processEvents();
    }
    state.SetLabel(g_window->windowTitle().toStdString());
}

void BM_ShowTextGiB(benchmark::State& state) {
    ShowFile(state, MakeFile("text.txt", kGiB, QByteArray(79, 'x') + '\n'));
}
void BM_ShowOneLineGiB(benchmark::State& state) {
    ShowFile(state, MakeFile("zeros.bin", kGiB, QByteArray(4096, '\0')));
}
void BM_ShowSmallText(benchmark::State& state) {
    ShowFile(state, MakeFile("small.txt", 5000, QByteArray("Grüße aus Tolvaran\n")));
}

} // namespace

BENCHMARK(BM_ShowTextGiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowOneLineGiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowSmallText)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return windowbench::RunWindowBenchmarks(argc, argv);
}
