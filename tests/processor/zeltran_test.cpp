#include "processor/zeltran.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "processor/getdiz.h"
#include "processor/logs.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;

// A clock that moves on by one second each time it is read.
class TickingClock : public FixedClock {
 public:
  TickingClock() : FixedClock(testing::testTime()) {}
  LocalDateTime now() override {
    LocalDateTime t = testing::testTime();
    t.second += calls_++;
    return t;
  }

 private:
  int calls_ = 0;
};

class ZeltranTest : public ::testing::Test {
 protected:
  ZeltranTest() {
    config.header.setInteger(h::kCrcChecking, kFlagTrue);  // no CRC needed in these tick files
  }

  // A tick file for area UTILS and its delivered file.
  void addTick(const std::string& name, bool valid = true) {
    const std::string file = name + ".ZIP";
    bbs.put("C:\\FIDO\\IN\\" + name + ".TIC",
            "Area UTILS\r\nFile " + file + "\r\nDesc A file\r\n" + (valid ? "Crc 1234\r\n" : ""));
    bbs.put("C:\\FIDO\\IN\\" + file, "data of " + name);
  }

  int run(std::vector<std::string> args) {
    current = bbs.makeRun();
    return runZeltran(parseArguments(args), *current);
  }
  int runConfig(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), bbs.writeConfig(config));
    return run(extra);
  }
  std::string log() { return bbs.has("C:\\WORK\\ZELTRAN.LOG") ? bbs.get("C:\\WORK\\ZELTRAN.LOG") : ""; }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
};

TEST_F(ZeltranTest, CommandLineSwitchesAreWholeArguments) {
  CommandLine c = parseArguments({"/srv/MAIL/zel.cfg", "/bell", "/m"});
  EXPECT_EQ(c.configName, "/srv/MAIL/zel.cfg");
  EXPECT_TRUE(c.bell);
  EXPECT_TRUE(c.mono);
  EXPECT_FALSE(c.version);
  c = parseArguments({"/M", "zel.cfg", "/Ver"});
  EXPECT_EQ(c.configName, "zel.cfg");
  EXPECT_TRUE(c.version);
  EXPECT_TRUE(parseArguments({"--version"}).version);
  EXPECT_TRUE(parseArguments({"--help"}).help);
  EXPECT_TRUE(parseArguments({}).configName.empty());
}

struct ParseCase {
  std::vector<std::string> args;
  CommandLine expected;  // error: a part of the refusal, or empty
};

CommandLine accepted(
    std::string config, void (*set)(CommandLine&) = [](CommandLine&) {}) {
  CommandLine c;
  c.configName = std::move(config);
  set(c);
  return c;
}

CommandLine refused(std::string why) {
  CommandLine c;
  c.error = std::move(why);
  return c;
}

TEST_F(ZeltranTest, CommandLineOptionsAndRefusals) {
  const ParseCase cases[] = {
      {{"ZEL.CFG"}, accepted("ZEL.CFG")},
      {{}, accepted("")},  // no configuration: the run says so, as ever
      {{"--quiet", "ZEL.CFG"}, accepted("ZEL.CFG", [](CommandLine& c) { c.quiet = true; })},
      {{"--check", "ZEL.CFG"}, accepted("ZEL.CFG", [](CommandLine& c) { c.check = true; })},
      {{"ZEL.CFG", "--dry-run", "/BELL"}, accepted("ZEL.CFG", [](CommandLine& c) { c.dryRun = c.bell = true; })},
      {{"--hold", "0", "ZEL.CFG"}, accepted("ZEL.CFG", [](CommandLine& c) { c.holdHours = 0; })},
      {{"ZEL.CFG", "--hold=72"}, accepted("ZEL.CFG", [](CommandLine& c) { c.holdHours = 72; })},
      {{"--hold", "100000", "ZEL.CFG"}, accepted("ZEL.CFG", [](CommandLine& c) { c.holdHours = 100000; })},
      {{"-h"}, accepted("", [](CommandLine& c) { c.help = true; })},
      {{"--check", "--help"}, accepted("", [](CommandLine& c) { c.check = c.help = true; })},
      // After "--" a name may start with "-".
      {{"--", "-ODD.CFG"}, accepted("-ODD.CFG")},
      {{"-v", "ZEL.CFG"}, refused("unknown option '-v'")},
      {{"ZEL.CFG", "--QUIET"}, refused("unknown option '--QUIET'")},
      {{"-"}, refused("unknown option '-'")},
      {{"ZEL.CFG", "OTHER.CFG"}, refused("one configuration file only: 'OTHER.CFG' is one too many")},
      {{"--check"}, refused("--check needs a configuration file")},
      {{"--dry-run", "/M"}, refused("--dry-run needs a configuration file")},
      {{"--check", "--dry-run", "ZEL.CFG"}, refused("--check and --dry-run exclude each other")},
      {{"--hold", "-1", "ZEL.CFG"}, refused("--hold takes a whole number of hours from 0 to 100000, not '-1'")},
      {{"--hold=100001", "ZEL.CFG"}, refused("not '100001'")},
      {{"--hold", "2.5", "ZEL.CFG"}, refused("not '2.5'")},
      {{"--hold=", "ZEL.CFG"}, refused("not ''")},
      {{"ZEL.CFG", "--hold"}, refused("not ''")},
      {{"--hold", "99999999999999999999", "ZEL.CFG"}, refused("not '99999999999999999999'")},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine got = parseArguments(c.args);
    if (!c.expected.error.empty()) {
      EXPECT_NE(got.error.find(c.expected.error), std::string::npos) << got.error;
      continue;
    }
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.configName, c.expected.configName);
    EXPECT_EQ(got.quiet, c.expected.quiet);
    EXPECT_EQ(got.check, c.expected.check);
    EXPECT_EQ(got.dryRun, c.expected.dryRun);
    EXPECT_EQ(got.holdHours, c.expected.holdHours);
    EXPECT_EQ(got.help, c.expected.help);
    EXPECT_EQ(got.bell, c.expected.bell);
    EXPECT_EQ(got.version, c.expected.version);
  }
}

TEST_F(ZeltranTest, VersionPrintsItsBlockAndTouchesNothing) {
  for (auto args : {std::vector<std::string>{"/VER"}, std::vector<std::string>{"C:\\WORK\\NONE.CFG", "/ver"}}) {
    bbs.console.lines.clear();
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(bbs.console.lines, (std::vector<std::string>{"Program:  Zeltran", "Version:  2.3", "Compiled: 1/22/93"}));
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
  }
}

TEST_F(ZeltranTest, MissingConfigurationNameEndsWithCodeOne) {
  EXPECT_EQ(run({"/M"}), 1);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "01-22-1993 - 02:15:07 - No Configuration file specified\r\n");
  EXPECT_EQ(current->lastStatus, "No Configuration file specified!");
  EXPECT_EQ(bbs.console.tones.size(), 5u);
  EXPECT_EQ(bbs.console.screen().rowText(24), std::string(80, ' '));

  bbs.console.tones.clear();
  EXPECT_EQ(run({"/BELL"}), 1);
  EXPECT_TRUE(bbs.console.tones.empty());
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR").size(), 2 * 57u);
}

TEST_F(ZeltranTest, NoTickFilesLeavesTheLogAloneAndTheHintShown) {
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\");
  EXPECT_EQ(log(), "");
  EXPECT_NE(bbs.console.screen().rowText(24).find("Press <ESC> to abort"), std::string::npos);
}

TEST_F(ZeltranTest, SummaryCountsRejectedTickFilesAndTheLogHasItsBanners) {
  for (int i = 1; i <= 12; ++i) addTick("F" + std::to_string(i), i != 5);
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(current->lastStatus, "12 file(s) processed and 11 imported in 0 seconds!");
  const std::string l = log();
  EXPECT_EQ(l.rfind("--------[ Processing C:\\FIDO\\IN\\ - 01-22-1993 - 02:15:07 ]------\r\n", 0), 0u);
  EXPECT_NE(l.find("--------[ Process complete - 01-22-1993 - 02:15:07]--------\r\n"), std::string::npos);
  // Kill is the default: the tick files are gone, the rejected one renamed.
  EXPECT_TRUE(bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles).empty());
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\F5.ERR"));
}

TEST_F(ZeltranTest, RejectedTickFileIsRenamedAndItsDeliveredFileLeftAlone) {
  config.header.setInteger(h::kCrcChecking, kFlagFalse);
  addTick("A");  // its CRC value is wrong
  config.header.setInteger(h::kTicFiles, kFlagFalse);
  EXPECT_EQ(runConfig(), 0);
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.CRC"));
  EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\A.ZIP"), "data of A");
  EXPECT_NE(log().find("    Renamed C:\\FIDO\\IN\\A.TIC as C:\\FIDO\\IN\\A.CRC\r\n"), std::string::npos);
  EXPECT_EQ(current->lastStatus, "1 file(s) processed and 0 imported in 0 seconds!");
}

TEST_F(ZeltranTest, AnotherRunHoldingTheFoldersEndsThisOneAtOnce) {
  addTick("A");
  const std::string cfg = bbs.writeConfig(config);
  for (const std::string& held : {std::string("C:\\FIDO\\IN"), std::string("C:\\WORK")}) {
    SCOPED_TRACE(held);
    // Another run: flock on a separate open of the folder conflicts as a
    // second process would.
    auto other = bbs.hostFs->tryLockDirectories({held});
    ASSERT_NE(other, nullptr);
    bbs.console.problems.clear();
    // Nothing is wrong with this run: the next one goes ahead, so it is
    // "try again later", and the error file is left alone.
    EXPECT_EQ(run({cfg}), 75);
    EXPECT_EQ(current->lastStatus, "Another Zeltran run is active");
    EXPECT_EQ(bbs.console.problems, std::vector<std::string>{"Another Zeltran run is active"});
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
    EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
    EXPECT_EQ(log(), "");
  }
  // Once the other run has ended, this one goes ahead; the same folder as
  // inbound and current directory is locked once.
  EXPECT_EQ(run({cfg}), 0);
  EXPECT_EQ(current->lastStatus, "1 file(s) processed and 1 imported in 0 seconds!");
  current.reset();  // the run's locks end with it
  auto both = bbs.hostFs->tryLockDirectories({"C:\\WORK", "C:\\WORK\\"});
  EXPECT_NE(both, nullptr);
}

TEST_F(ZeltranTest, ElapsedSecondsComeFromTheClock) {
  TickingClock clock;
  addTick("A");
  Host seams{bbs.fs, clock, bbs.runner, bbs.archives, bbs.console};
  zel::Run r(seams);
  EXPECT_EQ(runZeltran(parseArguments({bbs.writeConfig(config)}), r), 0);
  EXPECT_NE(r.lastStatus.find("1 file(s) processed and 1 imported in "), std::string::npos);
  EXPECT_EQ(r.lastStatus.find(" in 0 seconds"), std::string::npos);
}

TEST_F(ZeltranTest, EscStopsBetweenTickFilesAndKeepsTheRest) {
  for (const char* n : {"A", "B", "C"}) addTick(n);
  // One key per turn: the first two turns read other keys, the third Esc.
  bbs.console.keys = {'x', 'y', kKeyEsc};
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(current->lastStatus, "Operation aborted from console!");
  // The two tick files done are finished; the third waits for the next run.
  EXPECT_EQ(bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles).size(), 1u);
  EXPECT_EQ(bbs.fs.find("C:\\FILES\\UTILS\\*.ZIP", kAttrFiles).size(), 2u);
  const std::string l = log();
  EXPECT_NE(l.find("--------[ Process Aborted! - 01-22-1993 - 02:15:07 ]--------\r\n"), std::string::npos);
  EXPECT_EQ(l.find("Process complete"), std::string::npos);
}

TEST_F(ZeltranTest, StopSignalActsLikeEsc) {
  addTick("A");
  installStopSignals();
  ::raise(SIGTERM);
  EXPECT_TRUE(stopRequested());
  EXPECT_EQ(runConfig(), 0);
  clearStopRequest();
  EXPECT_EQ(current->lastStatus, "Operation aborted from console!");
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
}

TEST_F(ZeltranTest, KeepSwitchLeavesTickFilesForTheNextRun) {
  addTick("A");
  config.header.setInteger(h::kTicFiles, kFlagTrue);
  config.header.setInteger(h::kImportType, kFlagTrue);  // copy, so the next run finds the file again
  EXPECT_EQ(runConfig(), 0);
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
  EXPECT_EQ(current->lastStatus, "1 file(s) processed and 1 imported in 0 seconds!");
}

TEST_F(ZeltranTest, TickFileOfAnAreaNamedErrorIsSkippedLikeARejectedOne) {
  config.header.setInteger(h::kUnknownAreas, kFlagTrue);
  bbs.put("C:\\FIDO\\IN\\E.TIC", "Area ERROR\r\nFile E.ZIP\r\nDesc A file\r\nCrc 1234\r\n");
  bbs.put("C:\\FIDO\\IN\\E.ZIP", "data of E");
  addTick("A");
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(current->lastStatus, "2 file(s) processed and 1 imported in 0 seconds!");
  EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\E.ZIP"), "data of E");
  EXPECT_TRUE(bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles).empty());
  EXPECT_EQ(bbs.fs.find("C:\\FIDO\\IN\\E.*", kAttrFiles), std::vector<std::string>{"E.ZIP"});
}

TEST_F(ZeltranTest, TickFilesArrivingDuringTheRunAreLeftForTheNext) {
  addTick("A");
  addTick("B");
  bbs.put("C:\\FIDO\\IN\\GONE.TIC", "Area UTILS\r\nFile GONE.ZIP\r\n");  // no file: renamed as rejected
  // A mailer delivering while the run is busy.
  bbs.fs.onCall = [&](const testing::FsCall& call) {
    if (call.op == testing::FsOp::kOpen && call.path == "C:\\PCB\\UTILS.DIR" && !bbs.has("C:\\FIDO\\IN\\LATE.TIC")) {
      addTick("LATE");
    }
  };
  EXPECT_EQ(runConfig({"--hold", "0"}), 0);
  bbs.fs.onCall = nullptr;
  EXPECT_EQ(current->lastStatus, "3 file(s) processed and 2 imported in 0 seconds!");
  EXPECT_EQ(bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles), std::vector<std::string>{"LATE.TIC"});
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\LATE.ZIP"));

  // The next run takes it.
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(current->lastStatus, "1 file(s) processed and 1 imported in 0 seconds!");
  EXPECT_TRUE(bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles).empty());
}

TEST_F(ZeltranTest, CleanUpRemovesOnlyTheRunsOwnWorkFiles) {
  addTick("A");
  // Descriptions are read into memory: files of these names are not the
  // run's, whoever put them there.
  bbs.put("C:\\WORK\\FILE_ID.DIZ", "not ours");
  bbs.put("C:\\WORK\\DESC.SDI", "not ours");
  // UTILS has no message base: this run never writes UTILS.MSG.
  bbs.put("C:\\WORK\\UTILS.MSG", "work file");
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(bbs.get("C:\\WORK\\FILE_ID.DIZ"), "not ours");
  EXPECT_EQ(bbs.get("C:\\WORK\\DESC.SDI"), "not ours");
  EXPECT_EQ(bbs.get("C:\\WORK\\UTILS.MSG"), "work file");
}

// A tick file's name is chosen by a peer or a local user; the log is read
// with tail -f on a terminal, which would obey an escape sequence.
TEST_F(ZeltranTest, ControlBytesInTickFileNamesReachTheLogAsBlanks) {
  testing::writeHostFile(bbs.dir / "fido/in/\x1b[2J\x07.tic", "Area UTILS\r\n");
  EXPECT_EQ(runConfig(), 0);
  const std::string text = log();
  EXPECT_NE(text.find("E - An error has been detected in tic file C:\\FIDO\\IN\\ [2J .TIC\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos);
}

// Headless, each rejected tick file is one line for standard error, naming
// it and the reason; accepted ones are not.
TEST_F(ZeltranTest, RejectedTickFilesAreReportedAsProblems) {
  addTick("A");
  bbs.put("C:\\FIDO\\IN\\B.TIC", "Area UTILS\r\nFile B.ZIP\r\nDesc d\r\nCrc 1\r\n");  // no B.ZIP
  bbs.put("C:\\FIDO\\IN\\C.TIC", "Area SECURE\r\nFile C.ZIP\r\nDesc d\r\nCrc 1\r\nPw WRONG\r\n");
  bbs.put("C:\\FIDO\\IN\\C.ZIP", "c");
  EXPECT_EQ(runConfig({"--hold", "0"}), 0);  // B.ZIP is not waited for
  std::vector<std::string> problems = bbs.console.problems;
  std::sort(problems.begin(), problems.end());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "Rejected C:\\FIDO\\IN\\B.TIC: file C:\\FIDO\\IN\\B.ZIP does not exist (renamed as "
                          "C:\\FIDO\\IN\\B.FIL)",
                          "Rejected C:\\FIDO\\IN\\C.TIC: incorrect password (renamed as C:\\FIDO\\IN\\C.PWD)",
                      }));
  EXPECT_EQ(current->lastStatus, "3 file(s) processed and 1 imported in 0 seconds!");
}

// A broken area is told on standard error on every run and in the log of a
// run that has tick files, right after the opening banner; the other areas
// run and the run ends normally.
TEST_F(ZeltranTest, BrokenAreaAtStartUpIsReportedAndTheOthersRun) {
  config.areas[1] = TestBbs::areaRecord({"SECURE", "C:\\FILES\\GONE\\", "C:\\PCB\\SECURE.DIR", "SECRET", ""});
  const std::string line =
      "Area SECURE: DOS folder C:\\FILES\\GONE (" + bbs.fs.hostPathFor("C:\\FILES\\GONE") + ") does not exist";

  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(bbs.console.problems, std::vector<std::string>{line});
  EXPECT_EQ(log(), "");

  bbs.console.problems.clear();
  addTick("A");
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(bbs.console.problems, std::vector<std::string>{line});
  EXPECT_EQ(current->brokenAreas, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "data of A");
  EXPECT_NE(log().find("--------[ Processing C:\\FIDO\\IN\\ - 01-22-1993 - 02:15:07 ]------\r\nX - " + line + "\r\n"),
            std::string::npos)
      << log();
}

}  // namespace
}  // namespace zel
