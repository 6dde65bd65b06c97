// Every caption of the main window and of the code dialogs is shown whole, in German and in
// English: each control's text fits the room its style gives the text. CTest runs this program
// at 100 % and, with QT_SCALE_FACTOR=2, at 200 %, where the fonts' hinting makes texts wider.
#include "CodingFixture.h"
#include "support/Language.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>

using namespace tolvaran;
using namespace tolvaran::test;

namespace {

// The width the text of `w` needs and the width its style leaves it, or {0, 0} for a control
// without a caption.
std::pair<int, int> NeededAndRoom(QWidget* w) {
    const auto textWidth = [w](const QString& text) {
        return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    };
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return {textWidth(box->text()), room.width()};
    }
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const QRect room =
            radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        return {textWidth(radio->text()), room.width()};
    }
    if (auto* tool = qobject_cast<QToolButton*>(w)) {
        // The style draws the label inside the frame; an icon beside it takes its width and 4.
        if (tool->text().isEmpty())
            return {0, 0};
        const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
        const bool beside =
            !tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
        return {textWidth(tool->text()) + (beside ? tool->iconSize().width() + 4 : 0),
                tool->width() - 2 * frame};
    }
    if (auto* push = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        const QRect room =
            push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
        return {textWidth(push->text()) + icon, room.width()};
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->wordWrap() || label->text().isEmpty())
            return {0, 0};
        return {textWidth(label->text()) + 2 * (label->margin() + label->frameWidth()),
                label->contentsRect().width() + 2 * label->frameWidth()};
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        // The style places the title's rect as wide as the title: it must end inside the box.
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        return {title.x() + textWidth(group->title()), group->width()};
    }
    return {0, 0};
}

// Each control of `window` whose caption is cut, with its text and the widths.
QStringList ClippedIn(QWidget* window) {
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        const auto [needed, room] = NeededAndRoom(w);
        if (needed > room)
            clipped << QStringLiteral("%1: %2 px Text auf %3 px")
                           .arg(w->objectName())
                           .arg(needed)
                           .arg(room);
    }
    return clipped;
}

} // namespace

class TstCaptions : public QObject, public CodingFixture {
    Q_OBJECT

  private Q_SLOTS:
    void cleanup() { stop(); }

    void every_caption_is_whole_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("dialog");
        for (const char* language : {"", "en"}) {
            const QString tag = *language ? QStringLiteral(", en") : QString();
            QTest::newRow(qPrintable("main window" + tag)) << QByteArray(language) << QString();
            for (const char* dialog : {"frmCodeIn", "frmCodeDe"})
                QTest::newRow(qPrintable(dialog + tag)) << QByteArray(language) << QString(dialog);
        }
    }
    void every_caption_is_whole() {
        QFETCH(QByteArray, language);
        QFETCH(QString, dialog);
        SpeakLanguage(language, TOLVARAN_LOCALE_DIR);
        start();
        QWidget* shown = showWindowNamed(dialog);
        // The captions are the language's: the check is of the texts a user of it reads.
        const QString synchro = Control<QCheckBox>(window, "chkSynchro")->text();
        QCOMPARE(synchro, language.isEmpty() ? QString(" s&ynchron") : QString(" s&ynchronous"));
        const QStringList clipped = ClippedIn(shown);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }

    // The check sees a cut caption: a check box narrower than its text is named.
    void a_cut_caption_is_named() {
        SpeakLanguage({}, TOLVARAN_LOCALE_DIR);
        start();
        auto* synchro = Control<QCheckBox>(window, "chkSynchro");
        synchro->resize(synchro->width() / 2, synchro->height());
        const QStringList clipped = ClippedIn(window.get());
        QCOMPARE(clipped.size(), 1);
        QVERIFY2(clipped.front().startsWith(QStringLiteral("chkSynchro: ")),
                 qPrintable(clipped.front()));
    }
};

QTEST_MAIN(TstCaptions)
#include "tst_captions.moc"
