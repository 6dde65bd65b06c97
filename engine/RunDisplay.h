#pragma once
// What a coding run shows while it works. The main window implements it; tests record it;
// the command-line companion and the benchmarks run without one.

#include <string>

namespace tolvaran {

enum class RunWindow { CodeIn, CodeDe, Main };
enum class RunWindowState { Normal, Minimized };

class RunDisplay {
  public:
    virtual ~RunDisplay() = default;

    virtual std::string title() const = 0;                // the window title, UTF-8
    virtual void setCaption(const std::string& utf8) = 0; // must show at once
    virtual bool minimizedOption() const = 0;             // " &minimiert"
    virtual bool fastOption() const = 0;                  // " schne&ll"
    virtual void setProgress(int position) = 0;           // 0..100, must show at once
    virtual void setWindowState(RunWindow window, RunWindowState state) = 0;
    virtual void focusEditor() = 0;
};

// The display that runs report to; none (nullptr) means nothing is shown.
void SetRunDisplay(RunDisplay* display);
RunDisplay* CurrentRunDisplay();

} // namespace tolvaran
