// One of the built programs in a real terminal under tmux, on a private tmux
// server, driven as a user would type and read.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_bbs.h"

namespace zel::testing {

bool haveTmux();

class TmuxSession {
 public:
  // Runs the built program (zeltran, zelcfg) with these argv words in the
  // BBS's work folder, with drive C: mapped, TERM set and the NAME=value
  // words of extraEnv.
  TmuxSession(const TestBbs& bbs, const std::string& program, const std::string& term,
              const std::vector<std::string>& args, int cols = 80, int rows = 25,
              const std::vector<std::string>& extraEnv = {});
  ~TmuxSession();

  // A tmux command on this session's server; its standard output. env:
  // NAME=value words for the tmux client.
  std::string tmux(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "t"}); }
  // The pane with its colours as escape sequences, one line a row.
  std::string screenWithColours() const { return tmux({"capture-pane", "-e", "-p", "-t", "t"}); }
  // Keys by tmux name (Enter, Down, F1, Escape, ...), one key a word.
  template <typename... Names>
  void keys(const Names&... names) const {
    tmux({"send-keys", "-t", "t", std::string(names)...});
  }
  void type(const std::string& text) const { tmux({"send-keys", "-t", "t", "-l", text}); }
  void resize(int cols, int rows) const {
    tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }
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
