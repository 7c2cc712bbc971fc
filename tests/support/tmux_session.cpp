#include "tests/support/tmux_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/processes.h"

namespace zel::testing {

namespace {

// A server killed a moment ago may still answer on its socket and take the
// next session down with it, so each session has a socket of its own.
std::string uniqueSocket() {
  static int sessions = 0;
  return "zel-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
}

}  // namespace

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool haveTmux() { return runQuietly({"tmux", "-V"}) == 0; }

TmuxSession::TmuxSession(const TestBbs& bbs, const std::string& program, const std::string& term,
                         const std::string& args, int cols, int rows, const std::string& extraEnv)
    : socket_(uniqueSocket()), rcFile_(bbs.dir / (program + ".rc")) {
  const std::string script = bbs.dir / ("run-" + program + ".sh");
  writeHostFile(script, "#!/bin/sh\ncd " + shellQuote(bbs.dir / "work") +
                            "\nexport ZEL_DRIVE_C=" + shellQuote(bbs.dir.path()) + " LANG=C.UTF-8 TERM=" + term + " " +
                            extraEnv + "\n" + std::string(ZEL_BINARY_DIR) + "/" + program + " " + args + " 2>" +
                            shellQuote(bbs.dir / (program + ".err")) + "\necho $? > " + shellQuote(rcFile_) +
                            "\nsleep 600\n");
  ::chmod(script.c_str(), 0755);
  // The exit code of an earlier session in the same folder is not this one's.
  std::remove(rcFile_.c_str());
  tmux("-f /dev/null new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
       shellQuote(script));
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string& args) const {
  return commandOutput("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

bool TmuxSession::waitFor(const std::string& text) const {
  for (int i = 0; i < 600; ++i) {
    if (screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int TmuxSession::exitCode() const {
  for (int i = 0; i < 600; ++i) {
    if (hostFileExists(rcFile_)) {
      const std::string rc = readHostFile(rcFile_);
      if (!rc.empty()) return std::atoi(rc.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace zel::testing
