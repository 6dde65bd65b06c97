/*
 * Sets the texts that a screen reader speaks, on widgets the caller owns; nothing is kept here.
 * The dialog's texts are fixed, while the editor's are filled with a file name, so NameEditor has
 * to run again whenever another file is shown.
 */
#include "widgets/AccessibleNames.h"

#include "engine/Paths.h"
#include "engine/Translate.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tolvaran {

void NameControl(QWidget* widget, const char* name, const char* description) {
    widget->setAccessibleName(QString::fromUtf8(name));
    // Without a description the widget keeps the one it had: a later call with null does not clear
    // it.
    if (description != nullptr)
        widget->setAccessibleDescription(QString::fromUtf8(description));
}

void NameCodeDialogControls(QLineEdit* code, QPushButton* ok, QPushButton* stop, bool encrypt) {
    if (encrypt) {
        NameControl(code, Tr("Verschlüsselungs-Code"),
                    Tr("Code zum Verschlüsseln; die Eingabe bleibt verdeckt"));
        NameControl(ok, "OK", Tr("Code übernehmen und verschlüsseln"));
    } else {
        NameControl(code, Tr("Entschlüsselungs-Code"),
                    Tr("Code zum Entschlüsseln; die Eingabe bleibt verdeckt"));
        NameControl(ok, "OK", Tr("Code übernehmen und entschlüsseln"));
    }
    NameControl(stop, "Stop", Tr("abbrechen, ohne eine Datei zu kodieren"));
}

void NameEditor(QPlainTextEdit* editor, ShownFile shown, const std::string& path) {
    // An empty path counts as no file, whatever `shown` says; both texts are replaced, so no
    // earlier file name lingers.
    if (shown == ShownFile::None || path.empty()) {
        NameControl(editor, Tr("Editor"), Tr("zeigt keine Datei"));
        return;
    }
    const std::string name = FileNameDisplay(path);
    editor->setAccessibleName(QString::fromStdString(Filled(Tr("Editor: %1"), name)));
    editor->setAccessibleDescription(QString::fromStdString(Filled(
        shown == ShownFile::Source ? Tr("zeigt die Quell-Datei %1") : Tr("zeigt die Ziel-Datei %1"),
        name)));
}

} // namespace tolvaran
