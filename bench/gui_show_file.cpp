// How long the main window takes to show a file in its editor: from the refresh until the
// editor has painted, for a large text file, a large file without line ends and a small one.
// Run: bench_gui_show_file [--benchmark_...]   (QT_QPA_PLATFORM=offscreen works; the files are
// made in $TMPDIR, 1 GiB each, and removed at the end)
#include "mainwindow/TfrmMainWin.h"
#include "ui_TfrmMainWin.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kGiB = qint64(1) << 30;

QTemporaryDir* g_dir = nullptr;
tolvaran::TfrmMainWin* g_window = nullptr;

// A file of `size` bytes made of `line` repeated, written in large pieces.
QString MakeFile(const QString& name, qint64 size, const QByteArray& line) {
    const QString path = g_dir->filePath(name);
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray piece;
    while (piece.size() < (qint64(1) << 20))
        piece += line;
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, piece.size());
        file.write(piece.constData(), n);
        left -= n;
    }
    return path;
}

void ShowFile(benchmark::State& state, const QString& path) {
    g_window->strSource = QFile::encodeName(path).toStdString();
    for (auto _ : state) {
        g_window->RefreshDisplay();
        g_window->ui->txtMain->repaint();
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    tolvaran::TfrmMainWin window;
    g_window = &window;
    window.show();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
