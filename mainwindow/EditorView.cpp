#include "mainwindow/EditorView.h"

#include "engine/Cp1252.h"
#include "engine/Errors.h"
#include "engine/FileRoutines.h"
#include "engine/ReplaceFile.h"
#include "engine/ShownFile.h"
#include "engine/Translate.h"
#include "engine/Utf8.h"
#include "mainwindow/FileErrors.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <cstdint>
#include <vector>

namespace tolvaran {

namespace {

// A snapshot of a shortened view is copied from its file in pieces of this size.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Where the text must end so that no line is longer than the editor lays out quickly, or -1.
qsizetype LongLineCut(const QString& text) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\r') {
            run = 0;
        } else if (++run > kViewLineLength) {
            return text[i - 1].isHighSurrogate() ? i - 1 : i;
        }
    }
    return -1;
}

// The editor's text as typed: paragraph breaks become '\n'; every other character, also a
// no-break space, stays as it is.
QString EditorText(const QPlainTextEdit* editor) {
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace

ViewText DecodeView(QByteArray head, bool more) {
    ViewText view;
    view.shortened = more;
    // A cut through the last character must not make a UTF-8 file look like Windows-1252.
    const qsizetype whole =
        more ? static_cast<qsizetype>(Utf8WholeLength(View(head))) : head.size();
    if (IsValidUtf8(View(head).substr(0, static_cast<std::size_t>(whole)))) {
        head.truncate(whole);
        view.encoding = TextEncoding::Utf8;
        view.text = QString::fromUtf8(head);
    } else {
        view.encoding = TextEncoding::Cp1252;
        view.text = QString::fromStdString(Cp1252ToUtf8(View(head)));
    }

    if (const qsizetype cut = LongLineCut(view.text); cut >= 0) {
        view.text.truncate(cut);
        // Windows-1252 has one character per byte; UTF-8 is measured by encoding the rest.
        head.truncate(view.encoding == TextEncoding::Cp1252 ? cut : view.text.toUtf8().size());
        view.shortened = true;
    }

    const qsizetype firstEnd = head.indexOf('\n');
    view.crlf = firstEnd > 0 && head[firstEnd - 1] == '\r';
    view.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    view.bytes = std::move(head);
    return view;
}

QByteArray EncodeSnapshot(const QString& text, TextEncoding encoding, bool crlf) {
    QString lines = text;
    if (crlf)
        lines.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray utf8 = lines.toUtf8();
    if (encoding == TextEncoding::Cp1252) {
        if (const auto cp1252 = Utf8ToCp1252(View(utf8)))
            return QByteArray(cp1252->data(), static_cast<qsizetype>(cp1252->size()));
    }
    return utf8;
}

EditorView& EditorView::of(QPlainTextEdit* editor) {
    if (auto* view = editor->findChild<EditorView*>(QString(), Qt::FindDirectChildrenOnly))
        return *view;
    return *new EditorView(editor);
}

EditorView::EditorView(QPlainTextEdit* editor)
    : QObject(editor), m_editor(editor), m_notice(new QLabel(editor)),
      m_viewport(editor->viewport()) {
    m_notice->setObjectName(QStringLiteral("lblShortened"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; color: black; border: "
                                           "1px solid #808080; padding: 2px 6px; }"));
    // Clicks go through to the text below.
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_notice->hide();
    // The text area gets its final size from the editor's own resize handling, after the
    // editor's resize event (at start-up, when the window is first laid out), and again when
    // a scroll bar comes or goes: its own resize is the moment to place the notice.
    m_viewport->installEventFilter(this);
}

void EditorView::load(const std::string& path) {
    clear();
    QByteArray head(kViewBytes, Qt::Uninitialized);
    const FileHead read = ReadFileHead(path, {head.data(), static_cast<std::size_t>(head.size())});
    switch (read.open) {
    case ShowOpen::Failed:
        throw EFOpenError(DisplayText(path));
    case ShowOpen::NoFile:
        showNoFile();
        return;
    case ShowOpen::Opened:
        break;
    }
    head.truncate(static_cast<qsizetype>(read.length));
    show(DecodeView(std::move(head), read.more));
    m_path = path;
}

void EditorView::clear() {
    show(ViewText{});
}

void EditorView::showNoFile() {
    clear();
    showNotice(QString::fromUtf8(Tr("Keine gewöhnliche Datei: ihr Inhalt wird nicht gezeigt")),
               QString::fromUtf8(Tr("Ordner, Geräte, Pipes und Sockets werden nicht gelesen: "
                                    "sie enden vielleicht nie oder warten auf Daten.")));
}

void EditorView::show(ViewText view) {
    const QString text = std::move(view.text);
    view.text = QString();
    m_view = std::move(view);
    m_path.clear();
    m_editor->setPlainText(text);
    m_editor->document()->setModified(false);
    m_revision = m_editor->document()->revision();
    // Typing into a part of a file would make a snapshot that lacks the rest.
    m_editor->setReadOnly(m_view.shortened);
    m_notice->hide();
    if (m_view.shortened)
        showNotice(
            QString::fromUtf8(
                Tr("Gekürzt und schreibgeschützt: nur der Anfang der Datei wird gezeigt")),
            QString::fromUtf8(Tr("Der Editor zeigt höchstens die ersten %1 MiB einer Datei und "
                                 "endet in der ersten Zeile, die länger als %2 Zeichen ist. Ein "
                                 "Schnappschuss speichert die ganze Datei, Byte für Byte."))
                .arg(kViewBytes / (1024 * 1024))
                .arg(kViewLineLength));
}

void EditorView::showNotice(const QString& text, const QString& tip) {
    m_notice->setText(text);
    m_notice->setToolTip(tip);
    m_notice->show();
    placeNotice();
}

void EditorView::saveSnapshot(const std::string& path) const {
    if (m_view.shortened) {
        copyShownFile(path);
        return;
    }
    // Any change since the view was shown, also text set by other code, counts as an edit.
    const QTextDocument* document = m_editor->document();
    const bool unedited = !document->isModified() && document->revision() == m_revision;
    const QByteArray bytes =
        unedited ? m_view.bytes
                 : EncodeSnapshot(EditorText(m_editor), m_view.encoding, m_view.crlf);
    try {
        ReplaceFile file(path);
        file.write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   static_cast<std::size_t>(bytes.size()));
        file.commit();
    } catch (const EInOutError&) {
        throw EFCreateError(DisplayText(path));
    }
}

// The whole file shown, as it is on the disk now, goes to `path` in pieces.
void EditorView::copyShownFile(const std::string& path) const {
    Fd in;
    if (OpenToShow(m_path, in) != ShowOpen::Opened)
        throw EFOpenError(DisplayText(m_path));
    // The file itself already is its whole snapshot.
    if (IsFileAt(in.get(), path))
        return;
    try {
        ReplaceFile file(path);
        std::vector<std::uint8_t> piece(kCopyPiece);
        for (;;) {
            const ssize_t n = ReadAll(in.get(), piece.data(), piece.size());
            if (n < 0)
                throw EFOpenError(DisplayText(m_path));
            if (n == 0)
                break;
            file.write(piece.data(), static_cast<std::size_t>(n));
        }
        file.commit();
    } catch (const EInOutError&) {
        throw EFCreateError(DisplayText(path));
    }
}

void EditorView::placeNotice() {
    // Over the top right corner of the text area, clear of the scroll bar.
    m_notice->ensurePolished(); // the style sheet's padding and border count in its size
    m_notice->adjustSize();
    const QRect area = m_viewport->geometry();
    m_notice->move(area.right() + 1 - m_notice->width() - 6, area.top() + 6);
    m_notice->raise();
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_viewport && !m_notice->isHidden())
        placeNotice();
    return QObject::eventFilter(watched, event);
}

} // namespace tolvaran
