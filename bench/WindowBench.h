#pragma once
// What the window benchmarks share: a temporary folder for their files, the one main window,
// and the program that shows the window and runs the benchmarks.

#include "mainwindow/TfrmMainWin.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace windowbench {

inline QTemporaryDir* g_dir = nullptr;
inline tolvaran::TfrmMainWin* g_window = nullptr;

// A file in the folder of `size` bytes made of `line` repeated, written in large pieces; made
// once and kept for the next benchmark that asks for it.
inline QString MakeFile(const QString& name, qint64 size, const QByteArray& line) {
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

// The whole program: the application, the folder (removed at the end) and the shown window
// around the benchmarks.
inline int RunWindowBenchmarks(int argc, char** argv) {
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

} // namespace windowbench
