#pragma once
// The wait cursor over every window of the program.

namespace tolvaran {

// Shows the wait cursor for as long as it lives, also when the work it brackets fails.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace tolvaran
