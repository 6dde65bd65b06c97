// Every Alt key of a window leads to one control, in German and in English: two controls with
// the same mnemonic letter would leave the second out of reach of the keyboard (Qt cycles the
// focus between them, and the e2e scripts' Alt presses would miss).
#include "CodingFixture.h"
#include "dialogs/frmNo.h"
#include "engine/Translate.h"
#include "mainwindow/TfrmMainWin.h"
#include "support/Language.h"
#include "testsupport/widgets/Controls.h"
#include "widgets/GettextTranslator.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QTranslator>
#include <QtTest/QtTest>

using namespace tolvaran;
using tolvaran::test::Control;
using tolvaran::test::SpeakLanguage;

namespace {

// The mnemonic letter of a caption, upper case: the character after a single '&' ("&&" is a
// literal '&'); a null QChar when there is none.
QChar MnemonicOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            return caption[i + 1].toUpper();
        ++i;
    }
    return {};
}

// The caption through which a control takes an Alt key: a button's text, a group box's title, a
// label's text when it has a buddy to hand the focus to; empty for other controls.
QString CaptionOf(const QWidget* w) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->buddy() != nullptr ? label->text() : QString();
    return {};
}

// Each clash among the visible controls of `window` (not those of the windows it owns), the two
// controls in the order of the widget tree: "Alt+Z: chkZeit \" &Zeit anzeigen\" und
// cmdOpenTarget \"&Ziel wählen\"". `taken` receives every Alt key in use and its control.
QStringList ClashesIn(QWidget* window, QMap<QChar, QString>* taken = nullptr) {
    QMap<QChar, QString> owners;
    QStringList clashes;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        const QString caption = CaptionOf(w);
        const QChar letter = MnemonicOf(caption);
        if (letter.isNull())
            continue;
        const QString owner = QStringLiteral("%1 \"%2\"").arg(w->objectName(), caption);
        if (owners.contains(letter))
            clashes << QStringLiteral("Alt+%1: %2 und %3").arg(letter).arg(owners[letter], owner);
        else
            owners.insert(letter, owner);
    }
    if (taken != nullptr)
        *taken = owners;
    return clashes;
}

} // namespace

class TstAltKeys : public QObject, public test::CodingFixture {
    Q_OBJECT

  private Q_SLOTS:
    void cleanup() { stop(); }

    void no_two_controls_of_a_window_share_an_alt_key_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("targetKey"); // the main window's key of cmdOpenTarget
        for (const char* language : {"", "en"}) {
            const QString tag = *language ? QStringLiteral(", en") : QString();
            const QString target = *language ? QStringLiteral("T") : QStringLiteral("Z");
            QTest::newRow(qPrintable("main window" + tag))
                << QByteArray(language) << QString() << target;
            for (const char* dialog : {"frmCodeIn", "frmCodeDe"})
                QTest::newRow(qPrintable(dialog + tag))
                    << QByteArray(language) << QString(dialog) << QString();
        }
    }

    void no_two_controls_of_a_window_share_an_alt_key() {
        QFETCH(QByteArray, language);
        QFETCH(QString, dialog);
        QFETCH(QString, targetKey);
        SpeakLanguage(language, TOLVARAN_LOCALE_DIR);
        start();
        QWidget* shown = showWindowNamed(dialog);
        QMap<QChar, QString> taken;
        const QStringList clashes = ClashesIn(shown, &taken);
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
        // The main window's keys are found in the language shown.
        if (dialog.isEmpty()) {
            const QString target = Control<QToolButton>(window, "cmdOpenTarget")->text();
            QCOMPARE(taken.value(targetKey[0]), "cmdOpenTarget \"" + target + "\"");
            QVERIFY2(taken.value(QLatin1Char('Y')).startsWith("chkSynchro "), // " s&ynchron"
                     qPrintable(QStringList(taken.values()).join(", ")));
        }
    }

    // A check box added to the options with the Alt key of "&Ziel wählen" is named with it;
    // "&&" is no key, and a hidden control takes none.
    void a_taken_alt_key_is_named_with_both_controls() {
        SpeakLanguage({}, TOLVARAN_LOCALE_DIR);
        start();
        auto* options = Control<QGroupBox>(window, "GroupBox2");
        auto* time = new QCheckBox(QStringLiteral(" &Zeit anzeigen"), options);
        time->setObjectName(QStringLiteral("chkZeit"));
        auto* literal = new QCheckBox(QStringLiteral(" Datum && Zeit"), options);
        literal->setObjectName(QStringLiteral("chkDatum"));
        auto* hidden = new QCheckBox(QStringLiteral(" &Quellzeit"), options);
        hidden->setObjectName(QStringLiteral("chkQuellzeit"));
        time->show();
        literal->show();
        hidden->hide();

        QCOMPARE(ClashesIn(window.get()),
                 QStringList({"Alt+Z: chkZeit \" &Zeit anzeigen\" und cmdOpenTarget \"&Ziel "
                              "wählen\""}));
    }
};

QTEST_MAIN(TstAltKeys)
#include "tst_altkeys.moc"
