/*
 * Tests hostProcessRunner().run, which starts the program named by a ProcessRequest and reports a
 * RunResult: whether it started, any error, exit code or signal, which limit stopped it, whether a
 * stop request ended it, and captured output. Each child is a small /bin/sh script written into a
 * TempDir, and its output or side files show what the runner did. The tests cover how the runner
 * passes arguments and finds programs, what signal dispositions and descriptors the child
 * inherits, and what happens when resource or wall-clock limits are hit. In those cases the
 * child's whole process group must end, and a stop request escalates from SIGTERM to SIGKILL after
 * the grace.
 */
#include "common/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::readHostFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeHostFile;

// Writes the body after a "#!/bin/sh" line, marks it executable (0755) and returns the full path
// for use as argv[0].
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  writeHostFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Size in bytes, or -1 when stat fails, for instance when the file was never created.
off_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(ProcessRunnerTest, WordsReachTheProgramAsTheyAreWithoutAShell) {
  TempDir dir;
  testing::makeHostDir(dir / "work");
  // One argument per line, then what standard input held.
  const std::string record =
      script(dir, "record.sh", "for a in \"$@\"; do echo \"[$a]\"; done\necho \"in=$(cat)\"\npwd\nexit 3\n");
  ProcessRequest request;
  // Spaces, ";", "$(...)" and ">" must arrive literally; any shell in between would split them or
  // create gotcha and out in the working folder.
  request.argv = {record, "X.ZIP ZEL.CFG", "x;touch gotcha", "$(id)", "> out", ""};
  request.workingDir = dir / "work";
  request.output = ChildOutput::kCapture;
  request.captureCap = 4096;
  const RunResult r = hostProcessRunner().run(request);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.stoppedBy, "");
  // "in=" with nothing after it shows standard input held nothing, and the pwd line proves
  // workingDir was applied.
  EXPECT_EQ(r.output, "[X.ZIP ZEL.CFG]\n[x;touch gotcha]\n[$(id)]\n[> out]\n[]\nin=\n" + dir / "work" + "\n");
  EXPECT_FALSE(testing::hostFileExists(dir / "work/gotcha"));
  EXPECT_FALSE(testing::hostFileExists(dir / "work/out"));
}

TEST(ProcessRunnerTest, BareNamesAreLookedUpOnPathOnly) {
  TempDir bin;
  script(bin, "zel-hello", "echo hello\n");
  writeHostFile(bin / "zel-not-executable", "#!/bin/sh\necho no\n");
  // The temporary bin comes first on PATH, so bare names resolve there.
  ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  ProcessRequest request;
  request.output = ChildOutput::kCapture;
  request.captureCap = 100;

  request.argv = {"zel-hello"};
  RunResult r = hostProcessRunner().run(request);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.output, "hello\n");

  // A file without the execute bit, a name on no PATH entry and a missing absolute path must all
  // fail before starting, each with an error message.
  for (const char* missing : {"zel-not-executable", "zel-no-such-program", "/nonexistent/zel-program"}) {
    request.argv = {missing};
    r = hostProcessRunner().run(request);
    EXPECT_FALSE(r.started) << missing;
    EXPECT_FALSE(r.error.empty()) << missing;
  }
  // A file without "#!" is not handed to a shell.
  request.argv = {bin / "zel-not-executable"};
  ::chmod(request.argv[0].c_str(), 0755);
  // Now executable but without "#!": the runner must not fall back to running it with /bin/sh, so
  // nothing starts and nothing is printed.
  writeHostFile(request.argv[0], "echo from a shell\n");
  r = hostProcessRunner().run(request);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.output, "");
}

TEST(ProcessRunnerTest, ChildGetsDefaultSignalsAndOnlyThePassedDescriptor) {
  TempDir dir;
  writeHostFile(dir / "data", "passed");
  const int passed = ::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC);
  const int other = ::open((dir / "data").c_str(), O_RDONLY);  // not close-on-exec here
  // At least 3, so neither descriptor is a standard stream that the child would have anyway.
  ASSERT_GE(passed, 3);
  ASSERT_GE(other, 3);
  struct sigaction ignore {};
  // SIGPIPE is ignored in the parent for this run; the child's SigIgn mask of all zeros shows the
  // runner resets it.
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ::sigaction(SIGPIPE, &ignore, &old);

  ProcessRequest request;
  request.argv = {script(dir, "look.sh",
                         "grep -E '^SigIgn' /proc/self/status\n"
                         "cat /proc/self/fd/" +
                             std::to_string(passed) +
                             "; echo\n"
                             "[ -e /proc/self/fd/" +
                             std::to_string(other) + " ] && echo leaked\nexit 0\n")};
  request.output = ChildOutput::kCapture;
  request.captureCap = 4096;
  // passed is close-on-exec yet must reach the child through passFd, while other lacks that flag
  // and must still not reach it, so "leaked" never appears.
  request.passFd = passed;
  const RunResult r = hostProcessRunner().run(request);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(passed);
  ::close(other);
  // Checks come after SIGPIPE is restored and the descriptors closed, so a failing ASSERT, which
  // leaves the test, leaves neither behind.
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.output, "SigIgn:\t0000000000000000\npassed\n");
}

// Each misbehaving child ends within the wall clock, with its whole process
// group, and says which limit stopped it.
TEST(ProcessRunnerTest, LimitsStopTheChildAndEverythingItStarted) {
  TempDir dir;
  // A wall clock of 1500 ms. The last value, 64 KiB, is also the size the endless file is cut to
  // below.
  const ProcessLimits limits{std::chrono::milliseconds(1500), 256u << 20, 1, 64 * 1024};
  // On a busy machine a second of CPU time, or filling the address space,
  // takes longer than that.
  ProcessLimits cpuFirst = limits;
  // Only the wall clock is widened, to 20 s, so the CPU and address-space limits fire before it.
  cpuFirst.wallClock = std::chrono::seconds(20);
  const std::string pidFile = dir / "grandchild.pid";
  const struct {
    const char* label;
    std::string body;
    std::string stoppedBy;
    ChildOutput output;
    ProcessLimits limits;
  } cases[] = {
      {"sleeps", "sleep 1000\n", "stopped after 1500 ms", ChildOutput::kDiscard, limits},
      {"loops", "while :; do :; done\n", "killed: CPU limit", ChildOutput::kDiscard, cpuFirst},
      {"waits for a looping grandchild", "sh -c 'while :; do sleep 1; done' &\necho $! > " + pidFile + "\nwait\n",
       "stopped after 1500 ms", ChildOutput::kDiscard, limits},
      {"leaves a grandchild that holds its output", "sleep 1000 &\necho $! > " + pidFile + "\nexit 0\n", "",
       ChildOutput::kCapture, limits},
      {"writes an endless file", "exec yes > endless\n", "killed: file size limit", ChildOutput::kDiscard, limits},
      {"writes endless output", "yes\n", "stopped: output over 65536 bytes", ChildOutput::kCapture, limits},
  };
  for (const auto& c : cases) {
    // Removed first so a pid left by an earlier case is not checked again.
    std::remove(pidFile.c_str());
    ProcessRequest request;
    request.argv = {script(dir, "child.sh", c.body)};
    request.workingDir = dir.path();
    request.limits = c.limits;
    request.output = c.output;
    request.captureCap = 64 * 1024;
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = hostProcessRunner().run(request);
    // One second of slack over the wall-clock limit for starting and reaping.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limits.wallClock + std::chrono::seconds(1)) << c.label;
    ASSERT_TRUE(r.started) << c.label << ": " << r.error;
    EXPECT_EQ(r.stoppedBy, c.stoppedBy) << c.label;
    // Only the grandchild cases write this file; the group kill must end the grandchild too, even
    // when the child itself exited normally and the grandchild still holds the output pipe.
    if (testing::hostFileExists(pidFile)) {
      const pid_t grandchild = std::stoi(readHostFile(pidFile));
      EXPECT_TRUE(testing::processEndsSoon(grandchild)) << c.label;
    }
  }
  // The file-size limit cut the endless file at exactly 64 * 1024 = 65536 bytes.
  EXPECT_EQ(fileSize(dir / "endless"), 64 * 1024);

  // Eating memory ends at the address space limit.
  ProcessRequest request;
  // The string doubles each round until memory runs out. Only a failed end is required, and
  // stoppedBy stays empty, unlike the CPU and file-size cases.
  request.argv = {script(dir, "eat.sh", "a=x; while :; do a=$a$a; done\n")};
  request.limits = cpuFirst;
  request.output = ChildOutput::kDiscard;
  const RunResult r = hostProcessRunner().run(request);
  EXPECT_TRUE(r.signal != 0 || r.exitCode != 0);
  EXPECT_EQ(r.stoppedBy, "");
}

TEST(ProcessRunnerTest, WithoutLimitsTheChildSharesTheProcessGroup) {
  TempDir dir;
  ProcessRequest request;
  // Field 5 of /proc/$$/stat is the shell's process group, which must equal the test's own when no
  // limits are set.
  request.argv = {script(dir, "group.sh", "cut -d' ' -f5 /proc/$$/stat\n")};
  request.output = ChildOutput::kCapture;
  request.captureCap = 100;
  const RunResult r = hostProcessRunner().run(request);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(std::stoi(r.output), ::getpgrp());
}

// A child that may run long but not past a stop: once asked to stop, its
// group gets SIGTERM, then SIGKILL after the grace for what ignores it, and
// nothing it started is left; until then it runs without limits.
TEST(ProcessRunnerTest, AStopEndsTheChildsWholeGroupWithinTheGrace) {
  TempDir dir;
  const std::string pidFile = dir / "grandchild.pid";
  // The second pass traps TERM, so only the SIGKILL after the grace can end the child.
  for (const char* prologue : {"", "trap '' TERM\n"}) {
    SCOPED_TRACE(prologue);
    std::remove(pidFile.c_str());
    ProcessRequest request;
    request.argv = {
        script(dir, "child.sh",
               std::string(prologue) + "sleep 1000 &\necho $! > pid.tmp\nmv pid.tmp " + pidFile + "\nwait\n")};
    request.workingDir = dir.path();
    const auto start = std::chrono::steady_clock::now();
    // Asked to stop once the grandchild is there.
    request.stopWhen = [&] { return testing::hostFileExists(pidFile); };
    request.stopGrace = std::chrono::milliseconds(500);
    const RunResult r = hostProcessRunner().run(request);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_TRUE(r.stoppedOnRequest);
    // Untrapped, SIGTERM ends the child; trapped, the kill comes after the grace.
    EXPECT_EQ(r.signal, *prologue == '\0' ? SIGTERM : SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(3));
    if (*prologue != '\0') {
      // With TERM ignored, the run must last at least the 500 ms grace before the SIGKILL.
      EXPECT_GE(took, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(testing::hostFileExists(pidFile));
    // The backgrounded sleep ends too, so the signals reached the whole group and not just the
    // script.
    EXPECT_TRUE(testing::processEndsSoon(std::stoi(readHostFile(pidFile))));
  }
}

}  // namespace
}  // namespace zel
