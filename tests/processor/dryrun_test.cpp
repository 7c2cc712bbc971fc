/*
 * Checks runZeltran's --dry-run mode. It must print, for each tick file in the inbound, what a
 * real run would do with it, while leaving every host file and folder as it was. treeState
 * snapshots the test directory before and after, and the recorded file-system calls show nothing
 * was opened for writing. Real runs over the same files then confirm the printed decisions,
 * including where one tick file's outcome depends on what an earlier one would have done.
 */
#include "processor/dryrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/file_error.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::FsOp;
using testing::TestBbs;

// Every entry under root by relative path: its kind, size, modification
// time to the nanosecond, and its bytes or link target.
std::map<std::string, std::string> treeState(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    struct stat st {};
    // lstat reports a link itself rather than its target, so a link that is followed or replaced
    // shows up as a change.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode)) {
      value += std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      value += testing::readHostFile(path);
    }
    // Keys drop the root prefix so that two snapshots of the same tree compare equal.
    state[path.substr(root.size())] = value;
  }
  return state;
}

class DryRunTest : public ::testing::Test {
 protected:
  // Puts a tick file in the inbound under its DOS path.
  void tick(const std::string& name, const std::string& text) { bbs.put("C:\\FIDO\\IN\\" + name, text); }

  // The lines printed, sorted: tick files come in the folder's order.
  std::vector<std::string> dryRun(int expectedCode = 0) {
    // The config is written before the first snapshot, so writing it does not count as a change
    // made by the dry run.
    const std::string configPath = bbs.writeConfig(config);
    const auto before = treeState(bbs.dir.path());
    auto run = bbs.makeRun();
    // Clears earlier output so only this dry run's lines are returned.
    bbs.console.lines.clear();
    // A missing file rejects at once, as with a run's --hold 0.
    EXPECT_EQ(runZeltran(parseArguments({"--dry-run", configPath, "--hold", "0"}), *run), expectedCode);
    EXPECT_EQ(treeState(bbs.dir.path()), before);
    notes = run->hostNotes;
    std::vector<std::string> lines = bbs.console.lines;
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::vector<std::string> notes;
};

// Each tick covers one outcome. A imports; B has a wrong CRC; C names an unknown area. D's file is
// already listed in UTILS, so the hold policy keeps it back. E's file is missing. F lacks a File
// line and F.ERR already exists, so its tick file is deleted rather than renamed. G is a link, L
// has a long mixed-case name and P a wrong password.
TEST_F(DryRunTest, TellsWhatARunWouldDoWithEachTickAndChangesNothing) {
  // Copies, so that every tick file finds FILE1.ZIP whatever the order.
  config.header.setInteger(h::kImportType, kFlagTrue);
  config.header.setInteger(h::kDuplicates, stored(Duplicates::kHold));
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "123456789");  // CRC-32 CBF43926
  bbs.put("C:\\FIDO\\IN\\OLD.ZIP", "123456789");
  bbs.put("C:\\FILES\\UTILS\\OLD.ZIP", "the one listed already");
  bbs.put("C:\\FIDO\\IN\\F.ERR", "an earlier rejection");
  tick("A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  tick("B.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc d\r\nCrc CBF43927\r\n");
  tick("C.TIC", "Area nowhere\r\nFile FILE1.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  tick("D.TIC", "Area UTILS\r\nFile OLD.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  tick("E.TIC", "Area UTILS\r\nFile GONE.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  tick("F.TIC", "Area UTILS\r\n");
  tick("P.TIC", "Area SECURE\r\nPw WRONG\r\nFile FILE1.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  bbs.put("C:\\FIDO\\IN\\LovlyNet-Adverts-2026-08.zip", "123456789");
  tick("L.TIC", "Area UTILS\r\nFile LovlyNet-Adverts-2026-08.zip\r\nCrc CBF43926\r\n");
  // g.tic links to FILE1.ZIP on the host, and its lower-case name still prints as G.TIC.
  ASSERT_EQ(::symlink(bbs.host("C:\\FIDO\\IN\\FILE1.ZIP").c_str(), (bbs.dir / "fido/in/g.tic").c_str()), 0);

  EXPECT_EQ(dryRun(), (std::vector<std::string>{
                          "A.TIC: import FILE1.ZIP into UTILS (C:\\FILES\\UTILS\\) as FILE1.ZIP",
                          "B.TIC: reject, invalid CRC-32 checksum on file C:\\FIDO\\IN\\FILE1.ZIP; rename the tick "
                          "file to C:\\FIDO\\IN\\B.CRC",
                          "C.TIC: reject, an unknown AREA (NOWHERE) was encountered in Tick file "
                          "C:\\FIDO\\IN\\C.TIC; rename the tick file to C:\\FIDO\\IN\\C.UNK",
                          "D.TIC: hold back, OLD.ZIP duplicates a file in UTILS (C:\\FILES\\UTILS\\); rename the "
                          "tick file to C:\\FIDO\\IN\\D.DUP",
                          "E.TIC: reject, file C:\\FIDO\\IN\\GONE.ZIP does not exist; rename the tick file to "
                          "C:\\FIDO\\IN\\E.FIL",
                          "F.TIC: reject, an error has been detected in tic file C:\\FIDO\\IN\\F.TIC; delete the "
                          "tick file, C:\\FIDO\\IN\\F.ERR exists",
                          "G.TIC: leave alone, it is a link or not a regular file",
                          "L.TIC: import LOVLYNET-ADVERTS-2026-08.ZIP into UTILS (C:\\FILES\\UTILS\\) as LOVLYN~1.ZIP",
                          "P.TIC: reject, an incorrect password has been detected in Tick file C:\\FIDO\\IN\\P.TIC; "
                          "rename the tick file to C:\\FIDO\\IN\\P.PWD",
                      }));
  EXPECT_TRUE(notes.empty());
  // Nothing was opened for writing either: no lock, log or error file.
  for (const testing::FsCall& call : bbs.fs.calls()) {
    EXPECT_TRUE(call.op == FsOp::kOpen || call.op == FsOp::kRead || call.op == FsOp::kClose ||
                call.op == FsOp::kSpellings || call.op == FsOp::kGetStamp)
        << testing::fsOpName(call.op) << " " << call.path;
  }

  // The run itself does what the lines said.
  auto run = bbs.makeRun();
  // The real run gets the same --hold 0 as the dry run, so E.TIC meets the same rejection.
  ASSERT_EQ(runZeltran(parseArguments({"C:\\WORK\\ZEL.CFG", "--hold", "0"}), *run), 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE1.ZIP"), "123456789");
  // OLD.ZIP was held back, so the file already listed was not replaced.
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\OLD.ZIP"), "the one listed already");
  for (const char* renamed : {"B.CRC", "C.UNK", "D.DUP", "E.FIL", "P.PWD"}) {
    EXPECT_TRUE(bbs.has(std::string("C:\\FIDO\\IN\\") + renamed)) << renamed;
  }
  // F.ERR keeps its earlier content and F.TIC is gone, as the dry run said.
  EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\F.ERR"), "an earlier rejection");
  EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\F.TIC"));
  EXPECT_TRUE(std::filesystem::is_symlink(bbs.dir / "fido/in/g.tic"));
}

// Two tick files deliver the same name: the one the run reaches first is
// imported, and the other meets what it left behind. "#" in a line stands
// for the tick file's own name.
TEST_F(DryRunTest, ALaterTickMeetsWhatAnEarlierOneWouldHaveDone) {
  const std::string import = "import SAME.ZIP into UTILS (C:\\FILES\\UTILS\\) as SAME.ZIP";
  const std::string duplicates = "SAME.ZIP duplicates a file in UTILS (C:\\FILES\\UTILS\\)";
  const struct {
    const char* name;
    bool copy;
    Duplicates policy;
    std::string second;
    // The default 48 goes to --hold and lets a run wait for a missing file, as the first case's
    // label says; only "move, no waiting" passes 0.
    const char* hold = "48";
  } cases[] = {
      {"move, waiting for the file", false, Duplicates::kHold,
       "wait, file C:\\FIDO\\IN\\SAME.ZIP does not exist yet; leave the tick file as it is"},
      {"move, no waiting", false, Duplicates::kHold,
       "reject, file C:\\FIDO\\IN\\SAME.ZIP does not exist; rename the tick file to C:\\FIDO\\IN\\#.FIL", "0"},
      {"copy, hold", true, Duplicates::kHold,
       "hold back, " + duplicates + "; rename the tick file to C:\\FIDO\\IN\\#.DUP"},
      {"copy, kill", true, Duplicates::kKill, "delete SAME.ZIP from the inbound, " + duplicates},
      {"copy, overwrite", true, Duplicates::kOverwrite, import + ", replacing the file there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBbs fresh;
    config = fresh.standardConfig();
    config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
    config.header.setInteger(h::kImportType, c.copy ? kFlagTrue : kFlagFalse);
    config.header.setInteger(h::kDuplicates, stored(c.policy));
    fresh.put("C:\\FIDO\\IN\\SAME.ZIP", "data");
    for (const char* name : {"ONE.TIC", "TWO.TIC"}) {
      // Both tick files name the same SAME.ZIP, so the second meets whatever the first left
      // behind.
      fresh.put(std::string("C:\\FIDO\\IN\\") + name, "Area UTILS\r\nFile SAME.ZIP\r\nDesc d\r\nCrc 1\r\n");
    }
    const std::string configPath = fresh.writeConfig(config);
    auto run = fresh.makeRun();
    ASSERT_EQ(runZeltran(parseArguments({configPath, "--dry-run", "--hold", c.hold}), *run), 0);
    const std::vector<std::string>& lines = fresh.console.lines;
    ASSERT_EQ(lines.size(), 2u);
    // The folder's order decides which tick comes first, so the first three letters of each line,
    // ONE or TWO, tell which is which.
    const std::string first = lines[0].substr(0, 3);
    const std::string second = lines[1].substr(0, 3);
    std::string expected = second + ".TIC: " + c.second;
    // # becomes the second tick's own name, so #.FIL reads TWO.FIL or ONE.FIL.
    if (const size_t hash = expected.find('#'); hash != std::string::npos) expected.replace(hash, 1, second);
    EXPECT_EQ(lines[0], first + ".TIC: " + import);
    EXPECT_EQ(lines[1], expected);
    // The dry run left the inbound file in place and the area empty.
    EXPECT_TRUE(fresh.has("C:\\FIDO\\IN\\SAME.ZIP"));
    EXPECT_FALSE(fresh.has("C:\\FILES\\UTILS\\SAME.ZIP"));

    // The run meets the tick files in the same order and agrees.
    auto real = fresh.makeRun();
    ASSERT_EQ(runZeltran(parseArguments({configPath, "--hold", c.hold}), *real), 0);
    EXPECT_EQ(fresh.get("C:\\FILES\\UTILS\\SAME.ZIP"), "data");
    if (c.policy == Duplicates::kHold) {
      // Under hold, the second tick file ends as .DUP when copying and as .FIL when moving with
      // --hold 0; it stays .TIC when moving and waiting.
      const char* left = c.copy ? ".DUP" : std::string(c.hold) == "0" ? ".FIL" : ".TIC";
      EXPECT_TRUE(fresh.has("C:\\FIDO\\IN\\" + second + left));
    }
    if (c.policy == Duplicates::kKill) {
      // Kill removes the inbound file after the first tick has copied it into the area.
      EXPECT_FALSE(fresh.has("C:\\FIDO\\IN\\SAME.ZIP"));
    }
  }
}

// What a run writes into ZELTRAN.ERR goes to standard error instead.
TEST_F(DryRunTest, TickFilesOfABrokenAreaWaitAsInARun) {
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "123456789");
  tick("A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE2.ZIP", "123456789");
  tick("B.TIC", "Area SECURE\r\nPw SECRET\r\nFile FILE2.ZIP\r\nDesc d\r\nCrc CBF43926\r\n");
  // With SECURE's folder gone the area cannot take files, so B.TIC waits while A.TIC still
  // imports.
  std::filesystem::remove_all(bbs.host("C:\\FILES\\SECURE\\"));
  EXPECT_EQ(dryRun(), (std::vector<std::string>{
                          "A.TIC: import FILE1.ZIP into UTILS (C:\\FILES\\UTILS\\) as FILE1.ZIP",
                          "B.TIC: wait, area SECURE cannot take files; leave the tick file as it is",
                      }));
  // Exactly one problem report, and it names the area.
  ASSERT_EQ(bbs.console.problems.size(), 1u);
  EXPECT_NE(bbs.console.problems[0].find("SECURE"), std::string::npos) << bbs.console.problems[0];
}

// Both long names shorten to the same stem, so within one run they get ~1 and ~2. The real run
// must give the same DOS names to the same files.
TEST_F(DryRunTest, LongNamesOfOneRunGetDosNamesOfTheirOwn) {
  config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off
  const std::map<std::string, std::string> content{{"LOVLYNET-ADVERTS-2026-08.ZIP", "august"},
                                                   {"LOVLYNET-ADVERTS-2026-09.ZIP", "september"}};
  bbs.put("C:\\FIDO\\IN\\LovlyNet-Adverts-2026-08.zip", "august");
  bbs.put("C:\\FIDO\\IN\\LovlyNet-Adverts-2026-09.zip", "september");
  tick("A.TIC", "Area UTILS\r\nFile LovlyNet-Adverts-2026-08.zip\r\nCrc 0\r\n");
  tick("B.TIC", "Area UTILS\r\nFile LovlyNet-Adverts-2026-09.zip\r\nCrc 0\r\n");
  const std::vector<std::string> lines = dryRun();
  ASSERT_EQ(lines.size(), 2u);
  // Which one comes first is the folder's order; the run follows the same.
  std::map<std::string, std::string> named;  // DOS name -> long name
  for (const std::string& line : lines) {
    // The long name runs from after "import " to the next blank; the DOS name is the last word of
    // the line.
    const size_t from = line.find("import ") + 7;
    const std::string longName = line.substr(from, line.find(' ', from) - from);
    named[line.substr(line.rfind(' ') + 1)] = longName;
  }
  ASSERT_EQ(named.size(), 2u) << lines[0] << "\n" << lines[1];
  // Both ~1 and ~2 appear, whichever order the folder gives.
  EXPECT_TRUE(named.count("LOVLYN~1.ZIP") && named.count("LOVLYN~2.ZIP"));
  auto run = bbs.makeRun();
  ASSERT_EQ(runZeltran(parseArguments({bbs.writeConfig(config), "--hold", "0"}), *run), 0);
  for (const auto& [dosName, longName] : named) {
    // Each DOS name holds the content of the long name the dry run paired it with.
    EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\" + dosName), content.at(longName)) << dosName;
  }
}

// Configuration problems exit with 1 and leave a host note. A tick file that cannot be opened
// exits with 2 and prints no tick lines. None of the three leaves an error or log file behind.
TEST_F(DryRunTest, ProblemsAreReportedWithoutAnErrorFile) {
  {
    SCOPED_TRACE("configuration missing");
    auto run = bbs.makeRun();
    EXPECT_EQ(runZeltran(parseArguments({"--dry-run", "C:\\WORK\\NONE.CFG"}), *run), 1);
    EXPECT_EQ(run->hostNotes, std::vector<std::string>{"Error - configuration file C:\\WORK\\NONE.CFG doesn't exist."});
  }
  {
    SCOPED_TRACE("no configuration named");
    auto run = bbs.makeRun();
    EXPECT_EQ(runZeltran(parseArguments({"--dry-run"}), *run), 1);
    EXPECT_EQ(run->hostNotes, std::vector<std::string>{"No Configuration file specified"});
  }
  {
    SCOPED_TRACE("a tick file that cannot be read");
    tick("A.TIC", "Area UTILS\r\n");
    // Opening A.TIC fails with permission denied, so the dry run ends with code 2; its single note
    // names the tick file by its DOS path.
    bbs.fs.failOn(FsOp::kOpen, basic_error::kPermissionDenied, "A.TIC");
    EXPECT_TRUE(dryRun(2).empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("C:\\FIDO\\IN\\A.TIC"), std::string::npos) << notes[0];
  }
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.ERR"));
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LOG"));
}

}  // namespace
}  // namespace zel
