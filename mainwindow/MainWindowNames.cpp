/*
 * Supplies what assistive technology such as a screen reader is told about the main window.
 * PresentMainWindowAsFrame hooks into Qt's accessibility to give the window its role, and
 * NameMainWindowControls sets names and descriptions on the controls. The two do not depend on
 * each other, but the second needs a `ui` whose widgets already exist. Texts are translated when
 * it runs, so a later change of language does not reach them by itself.
 */
#include "mainwindow/MainWindowNames.h"

#include "engine/Translate.h"
#include "mainwindow/TfrmMainWin.h"
#include "ui_TfrmMainWin.h"
#include "widgets/AccessibleNames.h"

#include <QAccessibleWidget>

namespace tolvaran {

namespace {

// Qt calls a factory with the object's own class name and then with those of its base classes, so
// a class derived from TfrmMainWin is matched as well.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TfrmMainWin::staticMetaObject.className()) &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // With a null result Qt goes on to its other factories, which serve all other objects.
    return nullptr;
}

} // namespace

void PresentMainWindowAsFrame() {
    // The static's initializer runs once, however often the function is called. Qt keeps an
    // interface once made, so this has to happen before the window's is first asked for.
    static const bool installed = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)installed;
}

void NameMainWindowControls(Ui::TfrmMainWin& ui) {
    NameControl(ui.cmdCrypt, Tr("verschlüsseln"), Tr("Verschlüsselung beginnen"));
    NameControl(ui.cmdDecrypt, Tr("entschlüsseln"), Tr("Entschlüsselung starten"));
    NameControl(ui.spedCryptDepth, Tr("Schlüssel-Tiefe"),
                Tr("Anzahl der Ver-/Entschlüsselungsdurchgänge"));
    // The caption above the depth field is its label (read with it, and reached from it).
    ui.Label4->setBuddy(ui.spedCryptDepth);
    NameControl(ui.cmdInfo, Tr("Information"), Tr("Informationen zu Programm und Author"));
    NameControl(ui.cmdExit, Tr("Beenden"), Tr("Programm beenden"));
    NameControl(ui.cmdOpenSource, Tr("Quelle wählen"), Tr("Quell-Datei wählen"));
    NameControl(ui.cmdOpenTarget, Tr("Ziel wählen"), Tr("Ziel-Datei wählen"));
    // The file labels keep their text as name: it is the chosen file.
    ui.lblSource->setAccessibleDescription(QString::fromUtf8(Tr("gewählte Quell-Datei")));
    ui.lblTarget->setAccessibleDescription(QString::fromUtf8(Tr("gewählte Ziel-Datei")));
    // One description serves the group and its three choices.
    const char* view = Tr("wählen Sie, welche Datei im Editor dargestellt werden soll");
    NameControl(ui.GroupBox1, Tr("Editor"), view);
    NameControl(ui.chkShowNone, Tr("Editor zeigt keine Datei"), view);
    NameControl(ui.chkShowSource, Tr("Editor zeigt die Quell-Datei"), view);
    NameControl(ui.chkShowTarget, Tr("Editor zeigt die Ziel-Datei"), view);
    NameControl(ui.cmdSnapshot, Tr("snapshot"), Tr("speichert Text im Editor als Datei"));
    NameControl(ui.GroupBox2, Tr("Optionen"));
    NameControl(ui.chkSynchro, Tr("synchron"), Tr("identische Quell- und Ziel-Datei verwenden"));
    NameControl(ui.chkCodeAgain, Tr("Codes behalten"),
                Tr("codes weiterverwenden (keine erneute Aufforderung zur Eingabe)"));
    NameControl(ui.chkMinimized, Tr("minimiert"), Tr("Aktionen minimiert ausführen"));
    // Ticking this box turns the progress displays off, the reverse of what its member name
    // suggests.
    NameControl(ui.chkProgress, Tr("schnell"),
                Tr("Fortschrittsanzeigen ausschalten, um mehr Geschwindigkeit zu erreichen"));
    NameControl(ui.barProgress, Tr("Fortschritt"),
                Tr("zeigt aktuellen Status von Dateioperationen"));
    // The editor's name depends on the file shown: at this point none, hence the empty path.
    NameEditor(ui.txtMain, ShownFile::None, {});
}

} // namespace tolvaran
