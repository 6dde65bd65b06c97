#include "widgets/AccessibleNames.h"

#include "engine/Paths.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tolvaran {

void NameControl(QWidget* widget, const char* name, const char* description) {
    widget->setAccessibleName(QString::fromUtf8(name));
    if (description != nullptr)
        widget->setAccessibleDescription(QString::fromUtf8(description));
}

void NameCodeDialogControls(QLineEdit* code, QPushButton* ok, QPushButton* stop, bool encrypt) {
    if (encrypt) {
        NameControl(code, "Verschlüsselungs-Code",
                    "Code zum Verschlüsseln; die Eingabe bleibt verdeckt");
        NameControl(ok, "OK", "Code übernehmen und verschlüsseln");
    } else {
        NameControl(code, "Entschlüsselungs-Code",
                    "Code zum Entschlüsseln; die Eingabe bleibt verdeckt");
        NameControl(ok, "OK", "Code übernehmen und entschlüsseln");
    }
    NameControl(stop, "Stop", "abbrechen, ohne eine Datei zu kodieren");
}

void NameEditor(QPlainTextEdit* editor, ShownFile shown, const std::string& path) {
    if (shown == ShownFile::None || path.empty()) {
        NameControl(editor, "Editor", "zeigt keine Datei");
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
