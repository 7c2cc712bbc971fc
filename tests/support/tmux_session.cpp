#include "tests/support/tmux_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

bool haveTmux() { return runQuietly({"tmux", "-V"}) == 0; }

TmuxSession::TmuxSession(const TestBbs& bbs, const std::string& program, const std::string& term,
                         const std::vector<std::string>& args, int cols, int rows,
                         const std::vector<std::string>& extraEnv)
    : socket_(uniqueSocket()), rcFile_(bbs.dir / (program + ".rc")) {
  // The pane runs this with the program's words after its own two; the
  // pane stays open after the program so that its last screen can be read.
  const std::string script = bbs.dir / "run-in-pane.sh";
  writeHostFile(script, "#!/bin/sh\nerr=$1\nrc=$2\nshift 2\n\"$@\" 2>\"$err\"\necho $? >\"$rc\"\nexec sleep 600\n");
  ::chmod(script.c_str(), 0755);
  // The exit code of an earlier session in the same folder is not this one's.
  std::remove(rcFile_.c_str());
  // A new server takes its environment from this first client, but the
  // pane's TERM is tmux's own: env sets the program's. More than one word
  // after the options: tmux runs them without a shell.
  std::vector<std::string> command = {"-f", "/dev/null", "new-session", "-d", "-s", "t", "-c", bbs.dir / "work"};
  command.insert(command.end(), {"-x", std::to_string(cols), "-y", std::to_string(rows)});
  command.insert(command.end(), {"--", script, bbs.dir / (program + ".err"), rcFile_});
  command.insert(command.end(), {"env", "TERM=" + term, std::string(ZEL_BINARY_DIR) + "/" + program});
  command.insert(command.end(), args.begin(), args.end());
  std::vector<std::string> env = {"ZEL_DRIVE_C=" + bbs.dir.path(), "LANG=C.UTF-8"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  tmux(command, env);
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

std::string TmuxSession::tmux(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runChild({.argv = argv, .env = env, .err = Err::kDiscard}).out;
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
