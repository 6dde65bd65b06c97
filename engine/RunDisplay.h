#pragma once
// What a coding run shows while it works, in the terms of the run: what the run is asked to
// do besides coding, its captions and the bar, and the program's windows around it. The main
// window implements it; tests and benchmarks run with one of their own or without one.

#include <exception>
#include <string>

namespace tolvaran {

// What a run is asked to do besides coding. A new wish is a new member here, with the value a
// display that does not care about it wants, and is filled where the display learns it.
struct RunNeeds {
    bool showPasses = true; // each pass with its caption and the bar; else one sweep, no bar
    bool minimise = false;  // the program's windows minimised while the run works
};

class RunDisplay {
  public:
    virtual ~RunDisplay() = default;

    virtual std::string GetTitle() const = 0; // the window title, UTF-8
    // Asked once, as the run begins.
    virtual RunNeeds runNeeds() const { return {}; }

    // A caption after which the run may work a long while without showing anything (reading,
    // saving, the fast sweep, the end): it and everything set before it show at once.
    virtual void showCaption(const std::string& utf8) = 0;
    // What the passes show, set far more often than a screen can follow on a small file. The
    // display may gather them, but never shows a value later than one frame of the screen after
    // the next one is set, and every value still pending at the next showCaption.
    virtual void showPassCaption(const std::string& utf8) = 0;
    virtual void showProgress(int position) = 0; // 0..100

    // Every window of the program, before the run reads and after it has written. A window
    // that is hidden at the time stays hidden.
    virtual void minimizeWindows() = 0;
    virtual void restoreWindows() = 0;
    virtual void focusEditor() = 0;

    // Whether the user asked to close the program while the run works (the window manager's
    // close). The run then ends after the pass at hand, writes nothing and throws RunStopped.
    // Asked between passes; a display that cannot be closed never asks.
    virtual bool closeRequested() { return false; }
};

// A run ended at the user's close request: no file was written, nothing is to be reported.
class RunStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "Lauf auf Wunsch beendet"; }
};

// The display that runs report to; none (nullptr) means nothing is shown.
void SetRunDisplay(RunDisplay* display);
RunDisplay* CurrentRunDisplay();

} // namespace tolvaran
