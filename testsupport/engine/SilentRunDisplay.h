#pragma once
// A run display without a window, for tests and benchmarks that run the engine on its own: it
// keeps the last caption and position and shows nothing. Subclasses record what they need.

#include "engine/RunDisplay.h"

#include <string>

namespace tolvaran::test {

class SilentRunDisplay : public RunDisplay {
  public:
    RunNeeds needs;
    std::string caption;
    int position = -1;

    std::string GetTitle() const override { return " Tolvaran 3.0d"; }
    RunNeeds runNeeds() const override { return needs; }
    void showCaption(const std::string& utf8) override { caption = utf8; }
    void showPassCaption(const std::string& utf8) override { caption = utf8; }
    void showProgress(int value) override { position = value; }
    void minimizeWindows() override {}
    void restoreWindows() override {}
    void focusEditor() override {}
};

// Installs a display for one scope and removes it again.
class DisplayScope {
  public:
    explicit DisplayScope(RunDisplay* display) { SetRunDisplay(display); }
    ~DisplayScope() { SetRunDisplay(nullptr); }
    DisplayScope(const DisplayScope&) = delete;
    DisplayScope& operator=(const DisplayScope&) = delete;
};

} // namespace tolvaran::test
