#pragma once
// Dropping a file on the main window: one local regular file, dropped anywhere on the window
// (the editor included), is handed on as the new source. Any other drop that carries
// addresses (a folder, several files, a file on another host) is refused and changes nothing;
// drops without addresses, such as text dragged into the editor, go on to their widget.

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QMimeData;
class QWidget;

namespace tolvaran {

// The path of the one local regular file that `mime` names, as the system's bytes, or nothing.
std::optional<std::string> DroppedFile(const QMimeData& mime);

class FileDrop : public QObject {
    Q_OBJECT

  public:
    // Watches `window` and every widget in it; `take` receives the path of an accepted drop.
    FileDrop(QWidget* window, std::function<void(const std::string&)> take);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Drag {
        bool addresses = false;          // it carries addresses (text/uri-list)
        std::optional<std::string> file; // the one local regular file among them
    };
    std::function<void(const std::string&)> m_take;
    std::optional<Drag> m_drag; // the drag over the window now, as judged when it entered
};

} // namespace tolvaran
