#include "mainwindow/MainWindowNames.h"

#include "mainwindow/TfrmMainWin.h"
#include "ui_TfrmMainWin.h"
#include "widgets/AccessibleNames.h"

#include <QAccessibleWidget>

namespace tolvaran {

namespace {

QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TfrmMainWin::staticMetaObject.className()) &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void PresentMainWindowAsFrame() {
    static const bool installed = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)installed;
}

void NameMainWindowControls(Ui::TfrmMainWin& ui) {
    NameControl(ui.cmdCrypt, "verschlüsseln", "Verschlüsselung beginnen");
    NameControl(ui.cmdDecrypt, "entschlüsseln", "Entschlüsselung starten");
    NameControl(ui.spedCryptDepth, "Schlüssel-Tiefe", "Anzahl der Ver-/Entschlüsselungsdurchgänge");
    // The caption above the depth field is its label (read with it, and reached from it).
    ui.Label4->setBuddy(ui.spedCryptDepth);
    NameControl(ui.cmdInfo, "Information", "Informationen zu Programm und Author");
    NameControl(ui.cmdExit, "Beenden", "Programm beenden");
    NameControl(ui.cmdOpenSource, "Quelle wählen", "Quell-Datei wählen");
    NameControl(ui.cmdOpenTarget, "Ziel wählen", "Ziel-Datei wählen");
    // The file labels keep their text as name: it is the chosen file.
    ui.lblSource->setAccessibleDescription(QStringLiteral("gewählte Quell-Datei"));
    ui.lblTarget->setAccessibleDescription(QStringLiteral("gewählte Ziel-Datei"));
    const char* view = "wählen Sie, welche Datei im Editor dargestellt werden soll";
    NameControl(ui.GroupBox1, "Editor", view);
    NameControl(ui.chkShowNone, "Editor zeigt keine Datei", view);
    NameControl(ui.chkShowSource, "Editor zeigt die Quell-Datei", view);
    NameControl(ui.chkShowTarget, "Editor zeigt die Ziel-Datei", view);
    NameControl(ui.cmdSnapshot, "snapshot", "speichert Text im Editor als Datei");
    NameControl(ui.GroupBox2, "Optionen");
    NameControl(ui.chkSynchro, "synchron", "identische Quell- und Ziel-Datei verwenden");
    NameControl(ui.chkCodeAgain, "Codes behalten",
                "codes weiterverwenden (keine erneute Aufforderung zur Eingabe)");
    NameControl(ui.chkMinimized, "minimiert", "Aktionen minimiert ausführen");
    NameControl(ui.chkProgress, "schnell",
                "Fortschrittsanzeigen ausschalten, um mehr Geschwindigkeit zu erreichen");
    NameControl(ui.barProgress, "Fortschritt", "zeigt aktuellen Status von Dateioperationen");
    NameEditor(ui.txtMain, ShownFile::None, {});
}

} // namespace tolvaran
