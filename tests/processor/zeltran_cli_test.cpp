// Runs the built program as a user would: headless, on a real folder tree
// mapped as drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/processes.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;

// Each child run starts this binary; the build has to define ZEL_BINARY_DIR as the folder that
// holds it.
const std::string kZeltran = std::string(ZEL_BINARY_DIR) + "/zeltran";

// The environment (ZEL_DRIVE_C) and current directory of the test apply.
testing::ChildResult runZeltranBinary(std::vector<std::string> args) {
  // The program path goes in front, so args becomes the child's whole argv with argv[0] the binary
  // and callers pass only what a user would type.
  args.insert(args.begin(), kZeltran);
  // Only argv is set, so standard output and standard error take the request's other defaults,
  // which the tests read back as r.out and r.err.
  return testing::runChild({.argv = args});
}

// A run started in the background with nothing on its standard streams.
testing::ChildRequest quietRun() {
  // The tests that use this write their configuration to C:\WORK\ZEL.CFG first; both streams are
  // discarded because those tests never read them.
  return {
      .argv = {kZeltran, "C:\\WORK\\ZEL.CFG", "/BELL"}, .out = testing::Out::kDiscard, .err = testing::Err::kDiscard};
}

// Every file and folder under root with its contents and modification time.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keyed by host path, so comparing two snapshots finds an added, removed or rewritten entry
  // whatever order the iterator visits them in.
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // A file's value is its time tick count, a colon, then its contents; a folder's is the time
    // alone. A file rewritten with the same bytes still differs if its time moved.
    const std::string time = std::to_string(entry.last_write_time().time_since_epoch().count());
    tree[entry.path().string()] = entry.is_regular_file() ? time + ":" + testing::readHostFile(entry.path()) : time;
  }
  return tree;
}

TEST(ZeltranCliTest, HeadlessRunImportsAndPrintsTheLastStatusLine) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);
  bbs.writeConfig(config);
  bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 1\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "one");
  bbs.put("C:\\FIDO\\IN\\B.TIC", "Area UTILS\r\nFile FILE2.ZIP\r\n");

  // The summary is matched with find because the elapsed seconds in it vary from run to run.
  testing::ChildResult r = runZeltranBinary({"C:\\WORK\\ZEL.CFG"});
  EXPECT_EQ(r.exitCode, 0);
  // B.TIC names a file that is never delivered, so two are processed but only A's FILE1.ZIP is
  // imported.
  EXPECT_NE(r.out.find("2 file(s) processed and 1 imported in "), std::string::npos) << r.out;
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE1.ZIP"), "one");
  // A rejected tick file is not an error, so the error file is never created.
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
}

TEST(ZeltranCliTest, ConfigurationErrorIsPrintedAndWrittenWithExitCodeOne) {
  TestBbs bbs;
  testing::ChildResult r = runZeltranBinary({"C:\\WORK\\MISSING.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error - configuration file C:\\WORK\\MISSING.CFG doesn't exist.\n");
  // The same message goes to both places: LF on standard error, CR LF in the error file, with no
  // date prefix here.
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "Error - configuration file C:\\WORK\\MISSING.CFG doesn't exist.\r\n");
}

TEST(ZeltranCliTest, VersionHelpAndNoArguments) {
  TestBbs bbs;
  testing::ChildResult r = runZeltranBinary({"/VER"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Program:  Zeltran\nVersion:  2.3\nCompiled: 1/22/93\n");
  r = runZeltranBinary({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Usage: zeltran "), std::string::npos);
  // With no arguments the run still writes the error file, in the current directory C:\WORK\.
  r = runZeltranBinary({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No Configuration file specified!\n");
  const std::string err = bbs.get("C:\\WORK\\ZELTRAN.ERR");
  EXPECT_NE(err.find(" - No Configuration file specified\r\n"), std::string::npos);
  // 57 bytes = date 10 + " - " 3 + time 8 + " - " 3 + "No Configuration file specified" 31 + CR LF
  // 2.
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
  // Nobody reads: every write to standard output fails, and SIGPIPE is at
  // its default as a shell starts the run.
  testing::ChildRequest run = quietRun();
  // The child's standard output is a pipe that nothing reads, so each write to it fails.
  run.out = testing::Out::kClosedPipe;
  const testing::ChildResult r = testing::runChild(run);
  // A nonzero signal means SIGPIPE ended the run; the assertion stops the test there instead of
  // checking files of a killed run.
  ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "A");
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\B.ZIP"), "B");
  // The run reached its closing banner even though each print before it failed.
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
    // The script starts sleep 60 in the background, writes its pid to child.pid, then writes its
    // own pid to batch.tmp and renames it; batch.pid therefore appears only complete and after
    // child.pid exists, so both can be read as soon as it shows up.
    bbs.put("C:\\BIN\\HANG.SH", std::string("#!/bin/sh\n") + c.prologue +
                                    "sleep 60 &\necho $! > child.pid\necho $$ > batch.tmp\nmv batch.tmp batch.pid\n"
                                    "wait\n");
    ::chmod(bbs.host("C:\\BIN\\HANG.SH").c_str(), 0755);
    bbs.put("C:\\FIDO\\IN\\X.TIC", "");
    bbs.put("C:\\FIDO\\IN\\Y.TIC", "");
    // The listing gives the order the run will meet the tick files in; A's content goes into the
    // first name, B's into the second, so A is always processed first.
    const std::vector<std::string> order = bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles);
    for (const char* n : {"A", "B"}) {
      const std::string tick = order[std::string(n) == "A" ? 0 : 1];
      bbs.put("C:\\FIDO\\IN\\" + tick, std::string("Area UTILS\r\nFile ") + n + ".ZIP\r\nDesc d\r\nCrc 1\r\n");
      bbs.put(std::string("C:\\FIDO\\IN\\") + n + ".ZIP", n);
    }

    testing::Child run(quietRun());
    ASSERT_GT(run.pid(), 0);
    // Waits at most 1000 × 10 ms = 10 s for the batch file to be running.
    for (int i = 0; i < 1000 && !bbs.has("C:\\WORK\\BATCH.PID"); ++i) ::usleep(10'000);
    ASSERT_TRUE(bbs.has("C:\\WORK\\BATCH.PID"));
    const pid_t batch = std::stoi(bbs.get("C:\\WORK\\BATCH.PID"));
    const pid_t child = std::stoi(bbs.get("C:\\WORK\\CHILD.PID"));

    const auto start = std::chrono::steady_clock::now();
    ::kill(run.pid(), SIGTERM);
    // Empty if the run has not ended within 20 seconds.
    const std::optional<testing::ChildResult> ended = run.waitFor(std::chrono::seconds(20));
    const auto took = std::chrono::steady_clock::now() - start;
    // Checked before the cleanup below, which sends SIGKILL to both anyway so that a failing case
    // leaves no sleep 60 behind.
    const bool batchGone = testing::processEndsSoon(batch);
    const bool childGone = testing::processEndsSoon(child);
    for (pid_t left : {batch, child}) ::kill(left, SIGKILL);
    // Asserted only after the cleanup, so a failure here still ends the leftover processes.
    ASSERT_TRUE(ended) << "the run did not stop within 20 seconds";
    ASSERT_EQ(ended->signal, 0);
    EXPECT_EQ(ended->exitCode, 0);
    EXPECT_TRUE(batchGone);
    EXPECT_TRUE(childGone);
    // A script that traps TERM lasts until the SIGKILL about five seconds later: the bounds 4.9 s
    // to 8 s leave room for scheduling; one that obeys SIGTERM ends the run in under 2 s.
    if (c.ignoresTerm) {
      EXPECT_GE(took, std::chrono::milliseconds(4900));
      EXPECT_LT(took, std::chrono::seconds(8));
    } else {
      EXPECT_LT(took, std::chrono::seconds(2));
    }
    EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "A");
    // The run stopped after A's tick file: B is not imported and its delivered file stays in the
    // inbound folder.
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
  const testing::ChildResult r = runZeltranBinary({"C:\\WORK\\ZEL.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ZEL_DRIVE_Q"), std::string::npos) << r.err;
}

// A mistyped command line is refused before anything is drawn or written:
// the reason and the usage text on standard error, exit code 1, no error
// file. A folder given as the configuration is named as one.
TEST(ZeltranCliTest, CommandLineRefusalsLeaveNoErrorFile) {
  TestBbs bbs;
  // A sound configuration exists, so each refusal below comes from the command line alone.
  bbs.writeConfig(bbs.standardConfig());
  const struct {
    std::vector<std::string> args;
    std::string firstLine;
  } cases[] = {
      {{"-v"}, "zeltran: unknown option '-v'"},
      {{"--dry-run"}, "zeltran: --dry-run needs a configuration file"},
      {{"C:\\WORK\\ZEL.CFG", "--verbose"}, "zeltran: unknown option '--verbose'"},
      {{"C:\\WORK\\ZEL.CFG", "b"}, "zeltran: one configuration file only: 'b' is one too many"},
      {{"--hold", "-3", "C:\\WORK\\ZEL.CFG"},
       "zeltran: --hold takes a whole number of hours from 0 to 100000, not '-3'"},
      {{"--check"}, "zeltran: --check needs a configuration file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    testing::ChildResult r = runZeltranBinary(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Only the first line of standard error is compared; the usage text follows it after a
    // newline.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    EXPECT_NE(r.err.find("\nUsage: zeltran "), std::string::npos);
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LOG"));
  }
  // A folder given as the configuration is an error reported after parsing, with exit code 1 and
  // its own message.
  testing::ChildResult r = runZeltranBinary({"C:\\WORK", "/BELL"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error - configuration file C:\\WORK is a folder, not a file.\n");
}

// For cron: the summary alone on standard output, each problem alone on
// standard error; --quiet keeps standard output empty.
TEST(ZeltranCliTest, SummaryGoesToStandardOutputAndProblemsToStandardError) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
  bbs.writeConfig(config);
  // With withFile false the tick file arrives without its file, so the run rejects it and renames
  // it to .FIL.
  auto deliver = [&bbs](const std::string& name, bool withFile) {
    bbs.put("C:\\FIDO\\IN\\" + name + ".TIC", "Area UTILS\r\nFile " + name + ".ZIP\r\nDesc d\r\nCrc 1\r\n");
    if (withFile) bbs.put("C:\\FIDO\\IN\\" + name + ".ZIP", name);
  };
  const std::string rejected =
      "Rejected C:\\FIDO\\IN\\B.TIC: file C:\\FIDO\\IN\\B.ZIP does not exist (renamed as C:\\FIDO\\IN\\B.FIL)\n";

  deliver("A", true);
  deliver("B", false);
  // B.ZIP is not waited for.
  testing::ChildResult r = runZeltranBinary({"--hold", "0", "C:\\WORK\\ZEL.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "2 file(s) processed and 1 imported in 0 seconds!\n");
  EXPECT_EQ(r.err, rejected);

  // Removing B.FIL lets the second run's rejection of a new B.TIC produce the same rename and the
  // same line.
  std::remove(bbs.host("C:\\FIDO\\IN\\B.FIL").c_str());
  deliver("C", true);
  deliver("B", false);
  // The --hold=0 spelling is accepted as well as the separate argument.
  r = runZeltranBinary({"--quiet", "--hold=0", "C:\\WORK\\ZEL.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, rejected);

  deliver("D", true);
  // No --hold is needed here: D.ZIP is present, so nothing is rejected or waited for.
  r = runZeltranBinary({"--quiet", "C:\\WORK\\ZEL.CFG"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\D.ZIP"), "D");

  // A run-time error: the error trap's line, on standard error only.
  std::filesystem::remove(bbs.host("C:\\WORK\\ZELTRAN.LOG"));
  // A folder where the log should be makes the log open fail with the error trap's line, location
  // 2, and exit code 2.
  testing::makeHostDir(bbs.dir / "work/ZELTRAN.LOG");
  deliver("E", true);
  r = runZeltranBinary({"C:\\WORK\\ZEL.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  // The trap's line ends with a space before the line end.
  EXPECT_EQ(r.err, "ZELTRAN.LOG is a link or not a regular file! - Location: 2 \n");
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "ZELTRAN.LOG is a link or not a regular file! - Location: 2 \r\n");
}

// A second run while one holds the folders ends at once with 75 ("try
// again later"), a plain line on standard error and no error file line.
TEST(ZeltranCliTest, SecondRunWhileOneIsActiveEndsWithSeventyFive) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
  // The first run's batch file waits until the test lets it go.
  config.header.setText(h::kBatchFile, "C:\\BIN\\WAIT.SH");
  bbs.writeConfig(config);
  // Host marker files: the script touches started, then loops until release exists.
  const std::string started = bbs.dir / "started";
  const std::string release = bbs.dir / "release";
  bbs.put("C:\\BIN\\WAIT.SH",
          "#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -e '" + release + "' ]; do sleep 0.05; done\n");
  ::chmod(bbs.host("C:\\BIN\\WAIT.SH").c_str(), 0755);
  bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile A.ZIP\r\nDesc d\r\nCrc 1\r\n");
  bbs.put("C:\\FIDO\\IN\\A.ZIP", "A");

  testing::Child first(quietRun());
  ASSERT_GT(first.pid(), 0);
  // Waits at most 400 × 50 ms = 20 s for the first run to reach its batch file.
  for (int i = 0; i < 400 && !testing::hostFileExists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(testing::hostFileExists(started));

  // Started while the first run is still inside its batch file, so the first one still holds the
  // folders.
  testing::ChildResult r = runZeltranBinary({"C:\\WORK\\ZEL.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 75);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Another Zeltran run is active\n");
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));

  testing::writeHostFile(release, "");
  // Exit 0 here shows the refused second run did not disturb the first.
  EXPECT_EQ(first.wait().exitCode, 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "A");
}

// --check names every broken path with the host path looked for and exits
// 1; on a sound tree it prints nothing and exits 0. It writes nothing.
TEST(ZeltranCliTest, CheckReportsBrokenPathsAndChangesNothing) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  bbs.writeConfig(config);
  const std::string root = bbs.dir.path();

  // Comparing whole snapshots proves --check changes no contents and no modification times.
  std::map<std::string, std::string> before = snapshot(root);
  testing::ChildResult r = runZeltranBinary({"--check", "C:\\WORK\\ZEL.CFG"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(root), before);

  // Breaks four paths: the inbound folder, DOWNLOAD.TXT, and area SECURE's DOS folder and message
  // base.
  config.header.setText(h::kInboundDir, "C:\\FIDO\\NONE\\");
  config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
  config.areas[1] = TestBbs::areaRecord({"SECURE", "C:\\FILES\\GONE\\", "C:\\PCB\\SECURE.DIR", "SECRET", "C:\\MSGS"});
  bbs.writeConfig(config);
  before = snapshot(root);
  r = runZeltranBinary({"--check", "C:\\WORK\\ZEL.CFG", "/BELL"});
  EXPECT_EQ(r.exitCode, 1);
  // Reported in this order (inbound, then each area, then DOWNLOAD.TXT), each with the host path
  // it maps to; existing folders appear lowercase, the missing part as given.
  EXPECT_EQ(r.out, "Inbound: folder C:\\FIDO\\NONE (" + root + "/fido/NONE) does not exist\n" +
                       "Area SECURE: DOS folder C:\\FILES\\GONE (" + root + "/files/GONE) does not exist\n" +
                       "Area SECURE: message base C:\\MSGS (" + root + "/MSGS) does not exist\n" +
                       "DOWNLOAD.TXT: file C:\\PCB\\DOWNLOAD.TXT (" + root + "/pcb/DOWNLOAD.TXT) does not exist\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(root), before);
}

TEST(ZeltranCliTest, DryRunPrintsItsLinesWithoutAScreenOrAFileWritten) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
  bbs.writeConfig(config);
  bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 1\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "one");

  testing::ChildResult r = runZeltranBinary({"--dry-run", "C:\\WORK\\ZEL.CFG"});
  EXPECT_EQ(r.exitCode, 0);
  // One line per tick file, naming the planned import, its area and target folder.
  EXPECT_EQ(r.out, "A.TIC: import FILE1.ZIP into UTILS (C:\\FILES\\UTILS\\) as FILE1.ZIP\n");
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
  EXPECT_FALSE(bbs.has("C:\\FILES\\UTILS\\FILE1.ZIP"));
  // A dry run creates no log, even though a tick file was found.
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LOG"));

  r = runZeltranBinary({"--dry-run", "C:\\WORK\\NONE.CFG"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // A missing configuration in a dry run still exits 1 but leaves no error file.
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
}

}  // namespace
}  // namespace zel
