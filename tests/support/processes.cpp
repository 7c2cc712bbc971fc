/*
 * Starts test children with posix_spawnp from argv words and an environment built from the test's
 * own, then drives them through Child. The constructor wires stdin, stdout and stderr to
 * /dev/null, a file or pipes, and keeps the parent's pipe ends in inFd_, outFd_ and errFd_.
 * collect then polls those ends together, feeding input_ and appending output to result_ until
 * every pipe is closed, and only then reaps the process. A timed-out waitFor keeps all of that
 * state, so a later call carries on where it stopped. The destructor kills and reaps a child
 * nobody waited for.
 */
#include "tests/support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace zel::testing {

namespace {

using Clock = std::chrono::steady_clock;

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name in parentheses.
  const size_t close = line.rfind(')');
  // rfind is used because the command name may itself contain ')'; a 'Z' state (zombie) or a stat
  // file that cannot be read counts as not running.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The test's environment with the NAME=value words of extra set.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const size_t equals = entry.find('=');
    // The name keeps its '=', so "PATH=" matches an extra "PATH=/x" but not "PATHEXT=y".
    const std::string_view name = entry.substr(0, equals == std::string_view::npos ? entry.size() : equals + 1);
    const bool replaced =
        std::any_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(name); });
    if (!replaced) env.emplace_back(entry);
  }
  // Extras come after the entries that were kept, so each of them appears once, with its new
  // value.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers aim into words, so they are valid only while words lives unchanged; the final
// nullptr ends the list as exec expects.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Both ends close on exec: a child started meanwhile must not hold another
// child's pipe open. The file actions' dup2 clears the flag on the copy.
void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A child that stops reading its input must not end the test with SIGPIPE:
// the signal is held back during the write and the one it raised taken away.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const ssize_t n = ::write(fd, data, size);
  // errno is saved before the signal calls can change it and put back after, so the caller sees
  // the write's own error.
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    // A zero timeout takes the pending SIGPIPE without waiting, so it is not delivered once the
    // mask is restored.
    const timespec now{};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

}  // namespace

Child::Child(const ChildRequest& request) {
  if (request.argv.empty()) throw std::invalid_argument("a child needs argv[0]");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's ends of the pipes, closed here once it has its copies.
  int childEnds[3] = {-1, -1, -1};
  int fds[2];

  if (const auto* file = std::get_if<InputFile>(&request.input)) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, file->path.c_str(), O_RDONLY, 0);
  } else if (const auto* text = std::get_if<std::string>(&request.input)) {
    makePipe(fds);
    childEnds[0] = fds[0];
    inFd_ = fds[1];
    input_ = *text;
    // Written as the child reads, between reads of its output.
    ::fcntl(inFd_, F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&actions, childEnds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  if (request.out == Out::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    makePipe(fds);
    childEnds[1] = fds[1];
    if (request.out == Out::kCapture) {
      outFd_ = fds[0];
    } else {
      ::close(fds[0]);
    }
    posix_spawn_file_actions_adddup2(&actions, childEnds[1], STDOUT_FILENO);
  }

  if (request.err == Err::kDiscard) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (request.err == Err::kWithOutput) {
    // File actions run in order, so stdout has already been redirected when it is copied onto
    // stderr.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    makePipe(fds);
    errFd_ = fds[0];
    childEnds[2] = fds[1];
    posix_spawn_file_actions_adddup2(&actions, childEnds[2], STDERR_FILENO);
  }
  // The chdir is added last, so a relative InputFile path is opened from the test's directory, not
  // from dir.
  if (!request.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.dir.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  // Every signal is reset to its default and none is blocked in the child, whatever the test
  // process ignores or masks.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv = request.argv;
  std::vector<std::string> env = environmentWith(request.env);
  // The pointer vectors are temporaries that live until the call returns, which is as long as
  // posix_spawnp needs them.
  const int failed =
      ::posix_spawnp(&pid_, argv[0].c_str(), &actions, &attributes, pointersTo(argv).data(), pointersTo(env).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that output reads see end-of-file once the child's
  // copies close.
  for (int& fd : childEnds) closeFd(fd);
  // With no process, pid_ stays -1 and result_ keeps exitCode -1 with the reason in err; collect
  // returns that at once.
  if (failed != 0) {
    pid_ = -1;
    closeFd(inFd_);
    closeFd(outFd_);
    closeFd(errFd_);
    result_.err = "cannot start " + argv[0] + ": " + std::strerror(failed) + "\n";
    return;
  }
  // With nothing to feed, the child reads end-of-file immediately.
  if (input_.empty()) closeFd(inFd_);
}

Child::~Child() {
  // Waiting with EINTR retried, so no zombie is left behind.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(inFd_);
  closeFd(outFd_);
  closeFd(errFd_);
}

ChildResult Child::wait() { return *collect(std::nullopt); }

std::optional<ChildResult> Child::waitFor(std::chrono::milliseconds limit) { return collect(Clock::now() + limit); }

std::optional<ChildResult> Child::collect(std::optional<Clock::time_point> deadline) {
  // Gives -1 (poll waits forever) with no deadline, else the milliseconds left rounded up: 2.3 ms
  // left gives 3; a passed deadline gives 0.
  auto timeLeft = [&deadline]() -> int {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
  };
  if (pid_ < 0 || reaped_) return result_;
  // Reaping waits until every pipe is closed, so no output written before exit is lost.
  while (inFd_ >= 0 || outFd_ >= 0 || errFd_ >= 0) {
    pollfd polled[3];
    nfds_t count = 0;
    for (int fd : {inFd_, outFd_, errFd_}) {
      if (fd >= 0) polled[count++] = {fd, static_cast<short>(fd == inFd_ ? POLLOUT : POLLIN), 0};
    }
    const int ready = ::poll(polled, count, timeLeft());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    // A timeout leaves the child running; written_ and the output gathered so far stay for the
    // next call.
    if (ready == 0) return std::nullopt;
    for (nfds_t i = 0; i < count; ++i) {
      // revents also reports POLLHUP and POLLERR; the write or read that follows fails or returns
      // 0 and closes the end.
      if (polled[i].revents == 0) continue;
      if (polled[i].fd == inFd_) {
        const ssize_t n = writeWithoutSigpipe(inFd_, input_.data() + written_, input_.size() - written_);
        if (n > 0) written_ += static_cast<size_t>(n);
        // A child that ended or closed its input gets no more of it.
        if (written_ == input_.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) closeFd(inFd_);
        continue;
      }
      int& fd = polled[i].fd == outFd_ ? outFd_ : errFd_;
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (&fd == &outFd_ ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closeFd(fd);
      }
    }
  }
  int status = 0;
  for (;;) {
    // With a deadline the wait does not block; it is retried every 5 ms until timeLeft reaches 0.
    const pid_t ended = ::waitpid(pid_, &status, deadline ? WNOHANG : 0);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    if (ended == 0) {
      if (timeLeft() == 0) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  reaped_ = true;
  // A child ended by a signal gets exitCode -1 and that signal number.
  result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result_;
}

ChildResult runChild(const ChildRequest& request) { return Child(request).wait(); }

int runQuietly(const std::vector<std::string>& argv) {
  return runChild({.argv = argv, .out = Out::kDiscard, .err = Err::kDiscard}).exitCode;
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool processEndsSoon(pid_t pid) {
  // At most 100 checks 10 ms apart, about one second.
  for (int i = 0; i < 100 && running(pid); ++i) ::usleep(10'000);
  return !running(pid);
}

}  // namespace zel::testing
