// One of the built programs in a real terminal under tmux, on a private tmux
// server, driven as a user would type and read.
#pragma once

#include <string>

#include "tests/support/test_bbs.h"

namespace zel::testing {

std::string shellQuote(const std::string& s);
// Standard output of a shell command.
std::string commandOutput(const std::string& command);
bool haveTmux();

class TmuxSession {
 public:
  // Runs the built program (zeltran, zelcfg) with args (already quoted) in
  // the BBS's work folder, with drive C: mapped and TERM set; extraEnv goes
  // into the environment as it stands ("PATH=...:$PATH").
  TmuxSession(const TestBbs& bbs, const std::string& program, const std::string& term, const std::string& args,
              int cols = 80, int rows = 25, const std::string& extraEnv = "");
  ~TmuxSession();

  std::string tmux(const std::string& args) const;
  std::string screen() const { return tmux("capture-pane -p -t t"); }
  // The pane with its colours as escape sequences, one line a row.
  std::string screenWithColours() const { return tmux("capture-pane -e -p -t t"); }
  // Keys by tmux name (Enter, Down, F1, Escape, ...).
  void keys(const std::string& names) const { tmux("send-keys -t t " + names); }
  void type(const std::string& text) const { tmux("send-keys -t t -l " + shellQuote(text)); }
  // Waits until the screen shows text; false after 30 seconds (a loaded
  // machine may be slow).
  bool waitFor(const std::string& text) const;
  // The exit code once the program has ended; -1 after 30 seconds.
  int exitCode() const;

 private:
  std::string socket_;
  std::string rcFile_;
};

}  // namespace zel::testing
