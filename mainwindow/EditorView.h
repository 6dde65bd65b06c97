#pragma once
// The editor view: shows the first part of a file as text, tells when that part is not the
// whole file, and writes the view back as a snapshot in the file's own encoding and line ends.
// A shortened view is read-only, and its snapshot is the whole file, byte for byte: a snapshot
// never holds less than the file. Things that are no files (pipes, devices) are never read.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>
#include <string_view>

class QLabel;
class QPlainTextEdit;

namespace tolvaran {

enum class TextEncoding { Utf8, Cp1252 };

// What the view holds of a file.
struct ViewText {
    QString text;     // as the editor shows it: every line end is '\n'
    QByteArray bytes; // the file's bytes behind `text`, unchanged
    TextEncoding encoding = TextEncoding::Utf8;
    bool crlf = false;      // the file's first line end is CR LF
    bool shortened = false; // the file goes on beyond `bytes`
};

// At most this much of a file is held: enough for any text a person reads in an editor, and
// little enough that showing it never stalls the window.
inline constexpr qsizetype kViewBytes = 4 * 1024 * 1024;
// Laying out one very long line takes time that grows faster than its length, so the view
// also ends within the first line longer than this (binary files without line ends).
inline constexpr qsizetype kViewLineLength = 10000;

// Reads `head`, the first bytes of a file, as UTF-8 when valid and as Windows-1252 otherwise.
// `more` tells that the file goes on after `head`.
ViewText DecodeView(QByteArray head, bool more);

// The bytes of a snapshot of `text` (line ends '\n'): Windows-1252 when asked and when every
// character has a place there, else UTF-8; CR LF line ends when asked.
QByteArray EncodeSnapshot(const QString& text, TextEncoding encoding, bool crlf);

class EditorView : public QObject {
    Q_OBJECT

  public:
    // The view of `editor`, made on first use and owned by the editor.
    static EditorView& of(QPlainTextEdit* editor);

    // Replaces the editor's text by the first part of the file. A file that cannot be read
    // leaves the editor empty and throws EFOpenError. A folder, device, pipe or socket is not
    // read: the editor stays empty and the notice says why.
    void load(const std::string& path);
    void clear();
    // Empties the editor and tells that the path shown leads to no regular file.
    void showNoFile();

    // Writes the editor's text to `path`, replacing the file only when complete. Unedited, the
    // view writes back exactly the bytes it loaded; shortened, it copies the whole file shown.
    // Throws EFCreateError, or EFOpenError when the file shown can no longer be read.
    void saveSnapshot(const std::string& path) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit EditorView(QPlainTextEdit* editor);
    void show(ViewText view);
    void showNotice(const QString& text, const QString& tip);
    void placeNotice();
    void copyShownFile(const std::string& path) const;

    QPlainTextEdit* m_editor;
    QLabel* m_notice;
    // The editor's text area, watched for its size; kept, since the editor may be half destroyed
    // when its last events arrive.
    QWidget* m_viewport;
    ViewText m_view;
    std::string m_path; // the file shown, empty when none
    int m_revision = 0; // of the editor's document when the view was shown
};

} // namespace tolvaran
