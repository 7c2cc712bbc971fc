// The one way tests start a child: argv words, with redirections made by
// posix_spawn file actions, never a command text for a shell. Also checks on
// processes that a test's children started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zel::testing {

// Standard input read from this file.
struct InputFile {
  std::string path;
};

// Standard input: /dev/null, a file, or these bytes through a pipe.
using Input = std::variant<std::monostate, InputFile, std::string>;

// Where standard output goes.
enum class Out {
  kCapture,     // into the result, through a pipe
  kDiscard,     // /dev/null
  kClosedPipe,  // a pipe whose reading end is closed before the start: every write fails
};

// Where standard error goes.
enum class Err {
  kCapture,     // into the result, through a pipe of its own
  kDiscard,     // /dev/null
  kWithOutput,  // wherever standard output goes, in order with it (2>&1)
};

struct ChildRequest {
  // argv[0] without a '/' is looked for on the test's PATH.
  std::vector<std::string> argv = {};
  // NAME=value words that add to or replace the test's environment.
  std::vector<std::string> env = {};
  // Working folder; empty: the test's.
  std::string dir = {};
  Input input = {};
  Out out = Out::kCapture;
  Err err = Err::kCapture;
};

struct ChildResult {
  int exitCode = -1;  // -1: it could not be started, or a signal ended it
  int signal = 0;     // the signal that ended it
  std::string out;
  std::string err;  // also why it could not be started
};

// A started child. It starts with every signal at its default and none
// blocked, as from a login shell. One that was not waited for is killed
// (SIGKILL) and reaped when the object goes, so a failed assertion leaves
// no process behind.
class Child {
 public:
  explicit Child(const ChildRequest& request);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // Feeds the input and collects the captured output until the child has
  // ended, then reaps it; again, the same result.
  ChildResult wait();
  // The same within limit; nullopt (the child left running) when it has not
  // ended by then.
  std::optional<ChildResult> waitFor(std::chrono::milliseconds limit);

 private:
  std::optional<ChildResult> collect(std::optional<std::chrono::steady_clock::time_point> deadline);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string input_;
  size_t written_ = 0;
  ChildResult result_;
};

// Starts the child and waits for it.
ChildResult runChild(const ChildRequest& request);

// Runs a program found on PATH with these argv words, its output thrown
// away; its exit code, or -1 when it could not be run.
int runQuietly(const std::vector<std::string>& argv);

// Quotes s as one word for a shell script that a test writes (a fake
// archiver or batch file); children themselves get argv words.
std::string shellQuote(const std::string& s);

// True once the process has ended (a zombie counts as ended), waiting up to
// a second for a killed one to go.
bool processEndsSoon(pid_t pid);

}  // namespace zel::testing
