#pragma once
// What the tests of the code dialogs and the coding commands share: a shown main window with
// its dialogs, files in a fresh folder, the bytes a run must write; modal boxes are watched with
// support/ModalBox.

#include "dialogs/frmNo.h"
#include "engine/Cipher.h"
#include "mainwindow/TfrmMainWin.h"
#include "support/ModalBox.h"
#include "testsupport/widgets/Controls.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace tolvaran::test {

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<fehlt>");
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every byte value, in an order that no code cycle repeats exactly.
inline QByteArray SampleBytes(int size = 1000) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// What `depth` passes with `code` (Windows-1252 bytes) make of `plain`, by whole-buffer passes.
inline QByteArray Coded(QByteArray plain, const std::string& code, int depth, bool encrypt) {
    auto* data = reinterpret_cast<std::uint8_t*>(plain.data());
    const std::span<std::uint8_t> all(data, static_cast<std::size_t>(plain.size()));
    for (int pass = 0; pass < depth; ++pass)
        encrypt ? EncodePass(all, code) : DecodePass(all, code);
    return plain;
}

// A shown main window with its two code dialogs, and a fresh folder for files.
class CodingFixture {
  public:
    std::unique_ptr<TfrmMainWin> window;
    std::unique_ptr<QTemporaryDir> folder;

    void start() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        window = std::make_unique<TfrmMainWin>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(dialog(true) != nullptr && dialog(false) != nullptr);
    }
    void stop() {
        window.reset();
        // QTemporaryDir removes only what the locale can spell: a name that is no UTF-8
        // ("gr\xfc\xdf.txt" under C.UTF-8) would keep its folder. Removed by bytes first.
        if (folder) {
            std::error_code ignored;
            std::filesystem::remove_all(QFile::encodeName(folder->path()).toStdString(), ignored);
        }
        folder.reset();
        // Closing the window asks the application to exit, as the program does. With no loop
        // of the application running that request stays, and every later box or wait of this
        // program would return at once; running the loop once takes it back.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    QString path(const QString& name) const { return folder->filePath(name); }
    TfrmCodeIn* dialog(bool encrypt) const {
        return Control<TfrmCodeIn>(window, encrypt ? "frmCodeIn" : "frmCodeDe");
    }
    // The main window (`name` empty), or the code dialog of that object name, shown.
    QWidget* showWindowNamed(const QString& name) const {
        if (name.isEmpty())
            return window.get();
        auto* shown = Control<QWidget>(window, qPrintable(name));
        shown->show();
        if (!QTest::qWaitForWindowExposed(shown))
            qFatal("%s not shown", qPrintable(name));
        return shown;
    }
    // A code dialog's controls.
    static QLineEdit* codeField(const TfrmCodeIn* dialog) {
        return Control<QLineEdit>(dialog, "txtcod");
    }
    static QPushButton* okButton(const TfrmCodeIn* dialog) {
        return Control<QPushButton>(dialog, "BitBtn1");
    }
    static QPushButton* stopButton(const TfrmCodeIn* dialog) {
        return Control<QPushButton>(dialog, "BitBtn2");
    }
    void setPaths(const QString& source, const QString& target) const {
        window->strSource = source.toStdString();
        window->strTarget = target.toStdString();
    }
    void command(bool encrypt) const {
        QTest::mouseClick(Control<QToolButton>(window, encrypt ? "cmdCrypt" : "cmdDecrypt"),
                          Qt::LeftButton);
    }
    // Types into a showing dialog's edit, as a user does.
    static void type(TfrmCodeIn* dialog, const QString& text) {
        dialog->activateWindow();
        codeField(dialog)->setFocus();
        // QTest only spells ASCII keys; other characters come as a key event carrying the text,
        // as an input method delivers them.
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(codeField(dialog), c.toLatin1());
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(codeField(dialog), &press);
            }
        }
    }
};

} // namespace tolvaran::test
