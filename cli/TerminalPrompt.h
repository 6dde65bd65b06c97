#pragma once
// The code prompt on the controlling terminal, as careful as readpassphrase: no echo while a
// line is typed, the terminal's settings back whatever happens (also when any signal ends the
// program at the prompt, not only those that readpassphrase catches), and a stop (Ctrl+Z)
// handled so that after `fg` the echo is off again and the prompt is drawn anew.

#include "engine/Fd.h"

#include <string>
#include <string_view>

namespace tolvaran::cli {

class TerminalPrompt {
  public:
    TerminalPrompt(); // Refusal when there is no controlling terminal
    TerminalPrompt(const TerminalPrompt&) = delete;
    TerminalPrompt& operator=(const TerminalPrompt&) = delete;
    ~TerminalPrompt();

    // Shows `prompt` and reads one line without echo, up to its line feed (a CR before it is
    // left for the code rule to take off). What was typed
    // before a stop is dropped, as the terminal drops it. Refusal on Ctrl+D at the start of a
    // line; Interrupted on Ctrl+C.
    std::string ask(std::string_view prompt);
    void say(std::string_view text) const;

  private:
    Fd m_tty;
};

} // namespace tolvaran::cli
