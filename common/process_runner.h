// Child processes: one spawner for the archivers and the batch file. A child
// gets an argument vector, never a command line to split, and empty input;
// no shell is involved, so a blank or a ";" in a word stays in that word.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Limits for a child that works on outside input. They are set in the child
// only: the parent's own limits never change.
struct ProcessLimits {
  std::chrono::milliseconds wallClock;  // then the whole process group is killed
  rlim_t addressSpace;                  // RLIMIT_AS, bytes
  rlim_t cpuSeconds;                    // RLIMIT_CPU
  rlim_t fileSize;                      // RLIMIT_FSIZE, bytes
};

enum class ChildOutput {
  kInherit,  // standard output and error are this process's
  kDiscard,  // both go to /dev/null
  kCapture,  // standard output comes back in RunResult::output, error to /dev/null
};

struct ProcessRequest {
  // argv[0] is a path (it holds a "/") or a bare name looked up on PATH.
  std::vector<std::string> argv;
  std::string workingDir;  // host path; empty: this process's current directory
  // With limits the child runs in a process group of its own, which is
  // killed when the child ends or the wall clock runs out, so no grandchild
  // outlives it. Without, it shares this process's group (a Ctrl-C on the
  // terminal reaches it) and is waited for as long as it takes.
  std::optional<ProcessLimits> limits;
  ChildOutput output = ChildOutput::kInherit;
  size_t captureCap = 0;  // kCapture: more output than this stops the child
  // A descriptor of this process that the child gets under the same number;
  // every other one is closed on exec.
  int passFd = -1;
  // For a child without limits that may run long but must not outlive a
  // stop: it runs in a process group of its own all the same, and once
  // stopWhen returns true (asked at least every 50 ms) the group gets
  // SIGTERM, SIGKILL stopGrace later; whatever is left of the group when
  // the child has ended is killed with it.
  std::function<bool()> stopWhen;
  std::chrono::milliseconds stopGrace = std::chrono::seconds(5);
};

struct RunResult {
  bool started = false;
  int exitCode = -1;  // when it ended normally
  int signal = 0;     // the signal that ended it, else 0
  std::string error;  // why it could not be started
  // The limit that ended it ("stopped after 5 seconds", "killed: CPU
  // limit", "killed: file size limit", "stopped: output over N bytes");
  // empty when none did.
  std::string stoppedBy;
  std::string output;             // kCapture: standard output, at most captureCap bytes
  bool stoppedOnRequest = false;  // stopWhen asked for its end
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program and waits for it to end. Signal dispositions and the
  // signal mask are the defaults in the child.
  virtual RunResult run(const ProcessRequest& request) = 0;
};

// The real runner (fork and exec).
ProcessRunner& hostProcessRunner();

// The full path of an executable regular file on PATH whose name is exactly
// name (no search for a name that holds a "/").
std::optional<std::string> findOnPath(std::string_view name);

}  // namespace zel
