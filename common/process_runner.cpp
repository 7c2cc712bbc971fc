/*
 * Runs an external program as a child process and reports how it ended. run resolves the program
 * on PATH, opens /dev/null and the pipes, and gathers everything the child needs into a ChildSetup
 * before fork. In the child, execChild applies limits, resets signals, redirects and execs; if any
 * step fails, its errno comes back through a close-on-exec pipe. The parent then runs waitForEnd,
 * which reads captured output and enforces the wall clock and the stop request. After that, run
 * kills the group if needed, drains what is left and reaps, then classifies the exit.
 */
#include "common/process_runner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// execve hands the child the processor's current environment.
extern char** environ;

namespace zel {

namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor to wait on, the child's end is looked for
// this often.
constexpr int kPollMillis = 10;
// How often a child that a stop may end is asked about.
constexpr int kStopPollMillis = 50;

// Owns one descriptor and closes it when reset or destroyed; -1 means none. Copying is disabled,
// so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// 1500 ms gives "1500 ms", 1000 gives "1 second", and 2000 gives "2 seconds".
std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  const long long seconds = d.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// What the child needs after fork, prepared before it: the child of a fork
// may only make async-signal-safe calls.
struct ChildSetup {
  const char* program;
  char* const* argv;
  const char* workingDir;  // nullptr: stay
  const ProcessLimits* limits;
  bool ownGroup;
  int devNull;
  int stdoutFd;  // -1: inherit
  int stderrFd;  // -1: inherit
  // Kept open across exec by clearing its close-on-exec flag; -1 means none.
  int passFd;
  int errorPipe;  // receives errno when the exec fails
};

// _exit skips atexit handlers and stdio flushing of the state copied from the parent. The parent
// treats a full int read from the pipe as an exec failure.
[[noreturn]] void failInChild(int errorPipe) {
  const int err = errno;
  [[maybe_unused]] ssize_t ignored = ::write(errorPipe, &err, sizeof err);
  ::_exit(127);
}

// The steps run in order: group, limits, signals, directory, redirections, descriptor closing,
// exec. Any failure reports errno and exits with 127.
[[noreturn]] void execChild(const ChildSetup& s) {
  if (s.ownGroup) ::setpgid(0, 0);
  if (s.limits != nullptr) {
    const rlimit as{s.limits->addressSpace, s.limits->addressSpace};
    // The hard CPU limit is one second above the soft one, so SIGXCPU comes first and the kernel's
    // SIGKILL follows a second later. A core limit of 0 turns off core dumps.
    const rlimit cpu{s.limits->cpuSeconds, s.limits->cpuSeconds + 1};
    const rlimit fsize{s.limits->fileSize, s.limits->fileSize};
    const rlimit core{0, 0};
    if (::setrlimit(RLIMIT_AS, &as) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0 ||
        ::setrlimit(RLIMIT_FSIZE, &fsize) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0) {
      failInChild(s.errorPipe);
    }
  }
  // The processor catches the stop signals and ignores SIGPIPE; a program
  // expects neither.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // sigaction fails for SIGKILL and SIGSTOP; those results are ignored.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (s.workingDir != nullptr && ::chdir(s.workingDir) != 0) failInChild(s.errorPipe);
  // Standard input is always /dev/null. dup2 leaves the copy without close-on-exec, so descriptors
  // 0-2 survive the exec.
  if (::dup2(s.devNull, STDIN_FILENO) < 0) failInChild(s.errorPipe);
  if (s.stdoutFd >= 0 && ::dup2(s.stdoutFd, STDOUT_FILENO) < 0) failInChild(s.errorPipe);
  if (s.stderrFd >= 0 && ::dup2(s.stderrFd, STDERR_FILENO) < 0) failInChild(s.errorPipe);
  // Open files of the processor (the log, kept descriptors) stay with it.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // This must follow close_range, which marked every descriptor from 3 upward close-on-exec; only
  // passFd is exempted.
  if (s.passFd >= 0 && ::fcntl(s.passFd, F_SETFD, 0) != 0) failInChild(s.errorPipe);
  ::execve(s.program, s.argv, environ);
  failInChild(s.errorPipe);
}

class HostProcessRunner : public ProcessRunner {
 public:
  RunResult run(const ProcessRequest& request) override {
    RunResult result;
    if (request.argv.empty()) {
      result.error = "no program";
      return result;
    }
    std::string program = request.argv[0];
    // A name containing a slash is used as given, so a relative one resolves against workingDir,
    // because chdir runs before execve.
    if (program.find('/') == std::string::npos) {
      const std::optional<std::string> found = findOnPath(program);
      if (!found) {
        result.error = "not found on PATH";
        return result;
      }
      program = *found;
    }
    // execve needs non-const char pointers. args owns the strings and lives in the parent's frame
    // across the fork.
    std::vector<std::string> args = request.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int fds[2];
    if (devNull.get() < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
      result.error = std::strerror(errno);
      return result;
    }
    // A successful exec closes the child's write end through O_CLOEXEC, so the parent's read sees
    // end of file instead of an errno.
    Fd errorRead(fds[0]);
    Fd errorWrite(fds[1]);
    Fd captureRead;
    Fd captureWrite;
    if (request.output == ChildOutput::kCapture) {
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
      }
      captureRead.reset(fds[0]);
      captureWrite.reset(fds[1]);
    }

    const ProcessLimits* limits = request.limits ? &*request.limits : nullptr;
    // A group of its own lets the kills reach whatever the program starts.
    const bool ownGroup = limits != nullptr || request.stopWhen;
    // stdout goes to the capture pipe, to /dev/null when discarded, or is inherited. stderr is
    // inherited only with kInherit and otherwise goes to /dev/null, so a capture holds stdout
    // alone.
    ChildSetup setup{program.c_str(),
                     argv.data(),
                     request.workingDir.empty() ? nullptr : request.workingDir.c_str(),
                     limits,
                     ownGroup,
                     devNull.get(),
                     request.output == ChildOutput::kCapture   ? captureWrite.get()
                     : request.output == ChildOutput::kDiscard ? devNull.get()
                                                               : -1,
                     request.output == ChildOutput::kInherit ? -1 : devNull.get(),
                     request.passFd,
                     errorWrite.get()};
    const pid_t pid = ::fork();
    if (pid < 0) {
      result.error = std::strerror(errno);
      return result;
    }
    if (pid == 0) execChild(setup);

    // Set here too, so that the group exists before anything is sent to it.
    if (ownGroup) ::setpgid(pid, pid);
    // The parent's copies of the write ends must close, or the error read and the capture reads
    // would never see end of file.
    errorWrite.reset();
    captureWrite.reset();
    int childErrno = 0;
    ssize_t n;
    // Blocks until the exec succeeds (n is 0) or fails (a whole errno arrives).
    while ((n = ::read(errorRead.get(), &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    // The failed child has exited with 127; reaping it leaves no zombie.
    if (n == static_cast<ssize_t>(sizeof childErrno)) {
      reap(pid, nullptr, nullptr);
      result.error = std::strerror(childErrno);
      return result;
    }
    result.started = true;

    waitForEnd(pid, request, captureRead, result);
    // The child is ended but not yet reaped, so its group id cannot have
    // passed to another process: whatever it left running goes with it.
    if (limits != nullptr || result.stoppedOnRequest) ::killpg(pid, SIGKILL);
    // The group kill comes first, so the remaining writers are gone before the drain.
    if (captureRead.get() >= 0) drain(captureRead, request, result);

    int status = 0;
    rusage usage{};
    reap(pid, &status, &usage);
    if (WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
      // Only runs with limits set and when no stop reason is recorded. A SIGKILL after at least
      // the limit's CPU seconds is the hard limit firing.
      if (limits != nullptr && result.stoppedBy.empty()) {
        const long cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
        if (result.signal == SIGXCPU ||
            (result.signal == SIGKILL && cpuSeconds >= static_cast<long>(limits->cpuSeconds))) {
          result.stoppedBy = "killed: CPU limit";
        } else if (result.signal == SIGXFSZ) {
          result.stoppedBy = "killed: file size limit";
        }
      }
    }
    return result;
  }

 private:
  // Retries on EINTR. A null status goes to a local variable.
  static void reap(pid_t pid, int* status, rusage* usage) {
    int ignored = 0;
    while (::wait4(pid, status != nullptr ? status : &ignored, 0, usage) < 0 && errno == EINTR) {
    }
  }

  // The first reason recorded wins and later calls do nothing. The group is killed only under the
  // same condition that gave the child its own group.
  static void stop(pid_t pid, const ProcessRequest& request, RunResult& result, std::string why) {
    if (!result.stoppedBy.empty()) return;
    result.stoppedBy = std::move(why);
    if (request.limits || request.stopWhen) {
      ::killpg(pid, SIGKILL);
    } else {
      ::kill(pid, SIGKILL);
    }
  }

  // Appends what is there to read; false at the end of the output.
  static bool readSome(Fd& capture, const ProcessRequest& request, RunResult& result, pid_t pid) {
    // With a cap of 100, 90 bytes held and 30 read, room is 10: ten bytes are appended and the
    // child is stopped. EINTR and EAGAIN return true so the polling goes on.
    std::array<char, 16384> buffer;
    const ssize_t got = ::read(capture.get(), buffer.data(), buffer.size());
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    const size_t room = request.captureCap - std::min(request.captureCap, result.output.size());
    result.output.append(buffer.data(), std::min(room, static_cast<size_t>(got)));
    if (static_cast<size_t>(got) > room) {
      stop(pid, request, result, "stopped: output over " + std::to_string(request.captureCap) + " bytes");
      return false;
    }
    return true;
  }

  // Reads until end of file or EAGAIN, keeping the same cap. It only records the reason, because
  // the child has already ended.
  static void drain(Fd& capture, const ProcessRequest& request, RunResult& result) {
    // Nothing can hold the pipe open any more but a process that left the
    // group; do not wait for that one.
    ::fcntl(capture.get(), F_SETFL, O_NONBLOCK);
    std::array<char, 16384> buffer;
    for (;;) {
      const ssize_t got = ::read(capture.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const size_t room = request.captureCap - std::min(request.captureCap, result.output.size());
      result.output.append(buffer.data(), std::min(room, static_cast<size_t>(got)));
      if (static_cast<size_t>(got) > room && result.stoppedBy.empty()) {
        result.stoppedBy = "stopped: output over " + std::to_string(request.captureCap) + " bytes";
        break;
      }
    }
    capture.reset();
  }

  // Returns once the child has ended (it is left unreaped), reading its
  // output meanwhile and killing it when the wall clock runs out or a stop
  // is asked for.
  static void waitForEnd(pid_t pid, const ProcessRequest& request, Fd& capture, RunResult& result) {
    // If pidfd_open fails, the descriptor is -1 and the loop falls back to waking every
    // kPollMillis.
    Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const std::optional<Clock::time_point> deadline =
        request.limits ? std::optional(Clock::now() + request.limits->wallClock) : std::nullopt;
    std::optional<Clock::time_point> killAt;
    bool killed = false;
    for (;;) {
      // Checked at the top of every pass, so each kill is followed by a fresh check.
      if (childEnded(pid)) return;
      int timeout = -1;
      // stopWhen is asked on each pass until it returns true. The group then gets SIGTERM, and
      // SIGKILL once stopGrace has passed.
      if (request.stopWhen && !result.stoppedOnRequest && request.stopWhen()) {
        result.stoppedOnRequest = true;
        ::killpg(pid, SIGTERM);
        killAt = Clock::now() + request.stopGrace;
      }
      if (killAt && !killed) {
        // Rounding up turns a 0.4 ms remainder into 1 ms rather than 0, so the loop does not spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*killAt - Clock::now());
        if (left.count() <= 0) {
          ::killpg(pid, SIGKILL);
          killed = true;
          continue;
        }
        timeout = static_cast<int>(left.count());
      }
      // A stop signal that comes between the question and the poll below
      // does not interrupt it; the poll's bound makes up for that.
      if (request.stopWhen && !result.stoppedOnRequest && (timeout < 0 || timeout > kStopPollMillis)) {
        // Until a stop is asked for, the loop wakes at least every 50 ms to ask again.
        timeout = kStopPollMillis;
      }
      if (deadline && result.stoppedBy.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) {
          // stop records a reason, so this branch is skipped on later passes while the loop waits
          // for the end.
          stop(pid, request, result, "stopped after " + durationText(request.limits->wallClock));
          continue;
        }
        if (timeout < 0 || left.count() < timeout) timeout = static_cast<int>(left.count());
      }
      if (process.get() < 0 && (timeout < 0 || timeout > kPollMillis)) timeout = kPollMillis;

      std::array<pollfd, 2> fds{};
      nfds_t count = 0;
      if (process.get() >= 0) fds[count++] = {process.get(), POLLIN, 0};
      const nfds_t captureAt = count;
      if (capture.get() >= 0) fds[count++] = {capture.get(), POLLIN, 0};
      // With no pidfd and the capture closed, the loop only sleeps for the timeout before checking
      // again.
      if (count == 0) {
        // Nothing to watch but the child itself, and no descriptor for it.
        ::poll(nullptr, 0, timeout);
        continue;
      }
      // A timeout or an interrupted poll just starts the next pass.
      if (::poll(fds.data(), count, timeout) <= 0) continue;
      // On a hangup the read returns 0, the capture is closed, and from then on only the pidfd is
      // watched.
      if (capture.get() >= 0 && (fds[captureAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!readSome(capture, request, result, pid)) capture.reset();
      }
    }
  }

  // WNOWAIT leaves the child unreaped, so its status and usage are still there for reap and its
  // pid stays reserved for killpg. Errors other than EINTR count as ended so the wait cannot hang,
  // and si_pid stays 0 while the child runs.
  static bool childEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
  }
};

}  // namespace

// One instance is shared by every caller.
ProcessRunner& hostProcessRunner() {
  static HostProcessRunner runner;
  return runner;
}

// An empty PATH entry means the current directory, and the first regular executable file found
// wins. For example, PATH "/bin::/usr/bin" tries /bin/x, ./x and then /usr/bin/x.
std::optional<std::string> findOnPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace zel
