#include "widgets/AccessibleNames.h"

#include "engine/Paths.h"
#include "ui_TfrmMainWin.h"

#include <QLineEdit>
#include <QPushButton>

namespace tolvaran {

namespace {

void Name(QWidget* widget, const char* name, const char* description = nullptr) {
    widget->setAccessibleName(QString::fromUtf8(name));
    if (description != nullptr)
        widget->setAccessibleDescription(QString::fromUtf8(description));
}

} // namespace

void NameMainWindowControls(Ui::TfrmMainWin& ui) {
    Name(ui.cmdCrypt, "verschlüsseln", "Verschlüsselung beginnen");
    Name(ui.cmdDecrypt, "entschlüsseln", "Entschlüsselung starten");
    Name(ui.spedCryptDepth, "Schlüssel-Tiefe", "Anzahl der Ver-/Entschlüsselungsdurchgänge");
    // The caption above the depth field is its label (read with it, and reached from it).
    ui.Label4->setBuddy(ui.spedCryptDepth);
    Name(ui.cmdInfo, "Information", "Informationen zu Programm und Author");
    Name(ui.cmdExit, "Beenden", "Programm beenden");
    Name(ui.cmdOpenSource, "Quelle wählen", "Quell-Datei wählen");
    Name(ui.cmdOpenTarget, "Ziel wählen", "Ziel-Datei wählen");
    // The file labels keep their text as name: it is the chosen file.
    ui.lblSource->setAccessibleDescription(QStringLiteral("gewählte Quell-Datei"));
    ui.lblTarget->setAccessibleDescription(QStringLiteral("gewählte Ziel-Datei"));
    const char* view = "wählen Sie, welche Datei im Editor dargestellt werden soll";
    Name(ui.GroupBox1, "Editor", view);
    Name(ui.chkShowNone, "Editor zeigt keine Datei", view);
    Name(ui.chkShowSource, "Editor zeigt die Quell-Datei", view);
    Name(ui.chkShowTarget, "Editor zeigt die Ziel-Datei", view);
    Name(ui.cmdSnapshot, "snapshot", "speichert Text im Editor als Datei");
    Name(ui.GroupBox2, "Optionen");
    Name(ui.chkSynchro, "synchron", "identische Quell- und Ziel-Datei verwenden");
    Name(ui.chkCodeAgain, "Codes behalten",
         "codes weiterverwenden (keine erneute Aufforderung zur Eingabe)");
    Name(ui.chkMinimized, "minimiert", "Aktionen minimiert ausführen");
    Name(ui.chkProgress, "schnell",
         "Fortschrittsanzeigen ausschalten, um mehr Geschwindigkeit zu erreichen");
    Name(ui.barProgress, "Fortschritt", "zeigt aktuellen Status von Dateioperationen");
    NameEditor(ui.txtMain, ShownFile::None, {});
}

void NameCodeDialogControls(QLineEdit* code, QPushButton* ok, QPushButton* stop, bool encrypt) {
    if (encrypt) {
        Name(code, "Verschlüsselungs-Code", "Code zum Verschlüsseln; die Eingabe bleibt verdeckt");
        Name(ok, "OK", "Code übernehmen und verschlüsseln");
    } else {
        Name(code, "Entschlüsselungs-Code", "Code zum Entschlüsseln; die Eingabe bleibt verdeckt");
        Name(ok, "OK", "Code übernehmen und entschlüsseln");
    }
    Name(stop, "Stop", "abbrechen, ohne eine Datei zu kodieren");
}

void NameEditor(QPlainTextEdit* editor, ShownFile shown, const std::string& path) {
    if (shown == ShownFile::None || path.empty()) {
        Name(editor, "Editor", "zeigt keine Datei");
        return;
    }
    const QString name = QString::fromStdString(FileNameDisplay(path));
    editor->setAccessibleName(QStringLiteral("Editor: ") + name);
    editor->setAccessibleDescription((shown == ShownFile::Source
                                          ? QStringLiteral("zeigt die Quell-Datei ")
                                          : QStringLiteral("zeigt die Ziel-Datei ")) +
                                     name);
}

} // namespace tolvaran
