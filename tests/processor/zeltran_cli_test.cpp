// Runs the built program as a user would: headless, on a real folder tree
// mapped as drive C:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "tests/support/processes.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;

struct CliResult {
  int exitCode;
  std::string out;
};

// The environment (ZEL_DRIVE_C) and current directory of the test apply.
CliResult runZeltranBinary(const std::string& args) {
  std::string command = std::string(ZEL_BINARY_DIR) + "/zeltran " + args + " 2>/dev/null </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ZeltranCliTest, HeadlessRunImportsAndPrintsTheLastStatusLine) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);
  bbs.writeConfig(config);
  bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 1\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "one");
  bbs.put("C:\\FIDO\\IN\\B.TIC", "Area UTILS\r\nFile FILE2.ZIP\r\n");

  CliResult r = runZeltranBinary("'C:\\WORK\\ZEL.CFG'");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("2 file(s) processed and 1 imported in "), std::string::npos) << r.out;
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE1.ZIP"), "one");
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
}

TEST(ZeltranCliTest, ConfigurationErrorIsPrintedAndWrittenWithExitCodeOne) {
  TestBbs bbs;
  CliResult r = runZeltranBinary("'C:\\WORK\\MISSING.CFG' /BELL");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Error - configuration file C:\\WORK\\MISSING.CFG doesn't exist.\n");
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "Error - configuration file C:\\WORK\\MISSING.CFG doesn't exist.\r\n");
}

TEST(ZeltranCliTest, VersionHelpAndNoArguments) {
  TestBbs bbs;
  CliResult r = runZeltranBinary("/VER");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Program:  Zeltran\nVersion:  2.3\nCompiled: 1/22/93\n");
  r = runZeltranBinary("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Usage: zeltran CONFIGFILE"), std::string::npos);
  r = runZeltranBinary("");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "No Configuration file specified!\n");
  const std::string err = bbs.get("C:\\WORK\\ZELTRAN.ERR");
  EXPECT_NE(err.find(" - No Configuration file specified\r\n"), std::string::npos);
  EXPECT_EQ(err.size(), 57u);  // MM-DD-YYYY - HH:MM:SS - message CR LF
}

TEST(ZeltranCliTest, ClosedOutputPipeDoesNotEndTheRun) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
  // The batch file makes the run print a line after the first import.
  config.header.setText(h::kBatchFile, "C:\\BIN\\TRUE.SH");
  bbs.writeConfig(config);
  bbs.put("C:\\BIN\\TRUE.SH", "#!/bin/sh\nexit 0\n");
  ::chmod(bbs.host("C:\\BIN\\TRUE.SH").c_str(), 0755);
  for (const char* n : {"A", "B"}) {
    bbs.put(std::string("C:\\FIDO\\IN\\") + n + ".TIC",
            std::string("Area UTILS\r\nFile ") + n + ".ZIP\r\nDesc d\r\nCrc 1\r\n");
    bbs.put(std::string("C:\\FIDO\\IN\\") + n + ".ZIP", n);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads: every write to standard output fails
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    const std::string program = std::string(ZEL_BINARY_DIR) + "/zeltran";
    ::execl(program.c_str(), program.c_str(), "C:\\WORK\\ZEL.CFG", "/BELL", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "A");
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\B.ZIP"), "B");
  EXPECT_NE(bbs.get("C:\\WORK\\ZELTRAN.LOG").find("Process complete"), std::string::npos);
}

// A stop signal while the batch file runs ends it and whatever it started
// (SIGTERM to its process group; SIGKILL five seconds later for one that
// ignores SIGTERM), and the run stops after that tick file.
TEST(ZeltranCliTest, StopSignalEndsTheBatchFileAndTheRunAfterThatTick) {
  struct Case {
    const char* name;
    const char* prologue;
    bool ignoresTerm;
  };
  for (const Case& c : {Case{"ends on SIGTERM", "", false}, Case{"ignores SIGTERM", "trap '' TERM\n", true}}) {
    SCOPED_TRACE(c.name);
    TestBbs bbs;
    ConfigFile config = bbs.standardConfig();
    config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
    config.header.setText(h::kBatchFile, "C:\\BIN\\HANG.SH");
    bbs.writeConfig(config);
    bbs.put("C:\\BIN\\HANG.SH", std::string("#!/bin/sh\n") + c.prologue +
                                    "sleep 60 &\necho $! > child.pid\necho $$ > batch.tmp\nmv batch.tmp batch.pid\n"
                                    "wait\n");
    ::chmod(bbs.host("C:\\BIN\\HANG.SH").c_str(), 0755);
    bbs.put("C:\\FIDO\\IN\\X.TIC", "");
    bbs.put("C:\\FIDO\\IN\\Y.TIC", "");
    const std::vector<std::string> order = bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles);
    for (const char* n : {"A", "B"}) {
      const std::string tick = order[std::string(n) == "A" ? 0 : 1];
      bbs.put("C:\\FIDO\\IN\\" + tick, std::string("Area UTILS\r\nFile ") + n + ".ZIP\r\nDesc d\r\nCrc 1\r\n");
      bbs.put(std::string("C:\\FIDO\\IN\\") + n + ".ZIP", n);
    }

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int devNull = ::open("/dev/null", O_RDWR);
      for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devNull, fd);
      const std::string program = std::string(ZEL_BINARY_DIR) + "/zeltran";
      ::execl(program.c_str(), program.c_str(), "C:\\WORK\\ZEL.CFG", "/BELL", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000 && !bbs.has("C:\\WORK\\BATCH.PID"); ++i) ::usleep(10'000);
    ASSERT_TRUE(bbs.has("C:\\WORK\\BATCH.PID"));
    const pid_t batch = std::stoi(bbs.get("C:\\WORK\\BATCH.PID"));
    const pid_t child = std::stoi(bbs.get("C:\\WORK\\CHILD.PID"));

    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && ended == 0; ++i) {
      ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == 0) ::usleep(10'000);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const bool batchGone = testing::processEndsSoon(batch);
    const bool childGone = testing::processEndsSoon(child);
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    for (pid_t left : {batch, child}) ::kill(left, SIGKILL);
    ASSERT_EQ(ended, pid) << "the run did not stop within 20 seconds";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(batchGone);
    EXPECT_TRUE(childGone);
    if (c.ignoresTerm) {
      EXPECT_GE(took, std::chrono::milliseconds(4900));
      EXPECT_LT(took, std::chrono::seconds(8));
    } else {
      EXPECT_LT(took, std::chrono::seconds(2));
    }
    EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "A");
    EXPECT_FALSE(bbs.has("C:\\FILES\\UTILS\\B.ZIP"));
    EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\B.ZIP"), "B");
    EXPECT_NE(bbs.get("C:\\WORK\\ZELTRAN.LOG").find("Process Aborted!"), std::string::npos);
  }
}

TEST(ZeltranCliTest, UnmappedDriveIsNamedOnStandardError) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setText(h::kDefaultDosDir, "Q:\\FILES\\");
  bbs.writeConfig(config);
  ::unsetenv("ZEL_DRIVE_Q");
  std::string command = std::string(ZEL_BINARY_DIR) + "/zeltran 'C:\\WORK\\ZEL.CFG' /BELL 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 1);
  EXPECT_NE(std::string(buffer, n).find("ZEL_DRIVE_Q"), std::string::npos);
}

TEST(ZeltranCliTest, DryRunPrintsItsLinesWithoutAScreenOrAFileWritten) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
  bbs.writeConfig(config);
  bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 1\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "one");

  CliResult r = runZeltranBinary("--dry-run 'C:\\WORK\\ZEL.CFG'");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "A.TIC: import FILE1.ZIP into UTILS (C:\\FILES\\UTILS\\) as FILE1.ZIP\n");
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
  EXPECT_FALSE(bbs.has("C:\\FILES\\UTILS\\FILE1.ZIP"));
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LOG"));

  r = runZeltranBinary("--dry-run 'C:\\WORK\\NONE.CFG'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
}

}  // namespace
}  // namespace zel
