// Fails each file operation of one representative run in turn, with the
// error numbers of the error trap's table: the run ends through the error
// trap with the right line, and no delivered file is ever lost.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "common/file_error.h"
#include "common/text.h"
#include "processor/errtrap.h"
#include "processor/filecrc.h"
#include "processor/zeltran.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace be = basic_error;
namespace h = layout::header;
using testing::crcText;
using testing::FsCall;
using testing::FsOp;
using testing::TestBbs;

// Every number the error trap has its own text for, and two that take the
// general line.
constexpr int kErrorNumbers[] = {be::kBadFileNameOrNumber, be::kFileNotFound,   be::kFileAlreadyOpen,
                                 be::kFileAlreadyExists,   be::kDiskFull,       be::kBadFileName,
                                 be::kDiskNotReady,        be::kDiskMediaError, be::kRenameAcrossDisks,
                                 be::kPathFileAccessError, be::kPathNotFound,   be::kDeviceIoError,
                                 be::kPermissionDenied};
constexpr size_t kErrorCount = sizeof kErrorNumbers / sizeof kErrorNumbers[0];

struct Delivery {
  std::string tick;
  std::string file;
  std::string area;
  std::string dosDir;
  std::string content;
  std::string password;
  std::string description;
  std::string old;  // already in the area under that name: a duplicate
};

struct Sweep {
  const char* name;
  bool copy;
  int16_t duplicates;
  bool listFileMode;
};

void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.name; }

class FaultSweepTest : public ::testing::TestWithParam<Sweep> {
 protected:
  static void SetUpTestSuite() {
    zip_ = new std::string(
        testing::makeArchive(testing::ArchiveTool::kZip,
                             {{"FILE_ID.DIZ", "Sweep tool\r\nfrom the archive\r\n"}, {"README.TXT", "read me"}}));
  }
  static void TearDownTestSuite() {
    delete zip_;
    zip_ = nullptr;
  }

  // Three areas (one announcing into a message base), a ZIP with its own
  // description, a description long enough to be split, a password, a
  // duplicate, DOWNLOAD.TXT and a batch file that is a real script.
  static std::vector<Delivery> deliveries() {
    return {
        {"A.TIC", "SWEEP.ZIP", "UTILS", "C:\\FILES\\UTILS\\", *zip_, "", "Tick description", ""},
        {"B.TIC", "NOTES.TXT", "SECURE", "C:\\FILES\\SECURE\\", "secure notes", "SECRET",
         "A description well over forty-five characters, so it is split in two", ""},
        {"C.TIC", "GAME.EXE", "GAMES", "C:\\FILES\\GAMES\\", std::string(70000, 'g'), "", "A game", "the older game"},
        {"D.TIC", "MORE.TXT", "UTILS", "C:\\FILES\\UTILS\\", "more", "", "Another utility", ""},
    };
  }

  static std::string prepare(TestBbs& bbs, const Sweep& sweep) {
    bbs.processRunner = &hostProcessRunner();
    testing::makeHostDir(bbs.host("C:\\FILES\\GAMES"));
    testing::writeHostFile(bbs.host("C:\\PCB\\GAMES.DIR"), "");
    bbs.put("C:\\PCB\\DOWNLOAD.TXT", "");
    bbs.put("C:\\PCB\\MSGS", std::string(128, '\0'));  // an empty message base
    // Records each imported file's path, also those of a list file.
    bbs.put("C:\\BIN\\AFTER.SH",
            "#!/bin/sh\ncase \"$1\" in *.LST) cat \"$1\" >> batch.txt;; *) echo \"$1\" >> batch.txt;; esac\n");
    ::chmod(bbs.host("C:\\BIN\\AFTER.SH").c_str(), 0755);

    ConfigFile config = bbs.standardConfig();
    config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
    config.areas.push_back(TestBbs::areaRecord({"GAMES", "C:\\FILES\\GAMES\\", "C:\\PCB\\GAMES.DIR", "", ""}));
    config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
    config.header.setText(h::kBatchFile, sweep.listFileMode ? "@C:\\BIN\\AFTER.SH" : "C:\\BIN\\AFTER.SH");
    config.header.setInteger(h::kListFileMode, sweep.listFileMode ? 1 : 0);
    config.header.setInteger(h::kImportType, sweep.copy ? kFlagTrue : kFlagFalse);
    config.header.setInteger(h::kDuplicates, sweep.duplicates);

    for (const Delivery& d : deliveries()) {
      std::string tick = "Area " + d.area + "\r\nFile " + d.file + "\r\nDesc " + d.description + "\r\nCrc " +
                         crcText(d.content) + "\r\n";
      if (!d.password.empty()) tick += "Pw " + d.password + "\r\n";
      bbs.put("C:\\FIDO\\IN\\" + d.tick, tick);
      bbs.put("C:\\FIDO\\IN\\" + d.file, d.content);
      if (!d.old.empty()) bbs.put(d.dosDir + d.file, d.old);
    }
    return bbs.writeConfig(config);
  }

  // Each delivered file is whole in its area, or whole in the inbound with
  // its tick file; a duplicate killed by policy leaves the area's own copy.
  static void expectNothingLost(const TestBbs& bbs, const Sweep& sweep) {
    for (const Delivery& d : deliveries()) {
      const std::string placed = bbs.has(d.dosDir + d.file) ? bbs.get(d.dosDir + d.file) : "(none)";
      if (placed == d.content) continue;
      const bool waiting = bbs.has("C:\\FIDO\\IN\\" + d.file) && bbs.get("C:\\FIDO\\IN\\" + d.file) == d.content &&
                           bbs.has("C:\\FIDO\\IN\\" + d.tick);
      const bool killedDuplicate = sweep.duplicates == stored(Duplicates::kKill) && !d.old.empty() && placed == d.old;
      EXPECT_TRUE(waiting || killedDuplicate) << d.file << " lost; the area holds " << placed.size() << " bytes";
      if (bbs.has(d.dosDir + d.file)) {
        EXPECT_TRUE(placed == d.old) << d.dosDir << d.file << " holds " << placed.size() << " bytes";
      }
    }
    for (const char* dir : {"C:\\FILES\\UTILS\\", "C:\\FILES\\SECURE\\", "C:\\FILES\\GAMES\\"}) {
      std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(bbs.host(dir).c_str()), ::closedir);
      ASSERT_TRUE(folder);
      while (dirent* e = ::readdir(folder.get())) {
        EXPECT_NE(std::string(e->d_name).rfind(".zeltran-", 0), 0u) << "temporary file left in " << dir;
      }
    }
  }

  // After a run that ended normally, every delivered file is in its area,
  // with one listing entry, one DOWNLOAD.TXT line and one log line, its tick
  // file gone (no ".FIL" or other rename), and its announcement posted; the
  // batch file saw it once, a few of them (the tick in hand at the failure)
  // up to twice.
  static void expectCompletedOnce(TestBbs& bbs, size_t batchRepeats) {
    const std::string downloads = bbs.get("C:\\PCB\\DOWNLOAD.TXT");
    const std::string log = bbs.get("C:\\WORK\\ZELTRAN.LOG");
    // A file that replaced one in the area keeps the old file's spelling.
    const std::string batch = upperAscii(bbs.has("C:\\WORK\\BATCH.TXT") ? bbs.get("C:\\WORK\\BATCH.TXT") : "");
    size_t repeats = 0;
    for (const Delivery& d : deliveries()) {
      SCOPED_TRACE(d.file);
      const std::string dirFile = "C:\\PCB\\" + d.area + ".DIR";
      EXPECT_EQ(
          testing::occurrences(bbs.get(dirFile), "\n" + d.file + " ") + (bbs.get(dirFile).rfind(d.file + " ", 0) == 0),
          1u)
          << bbs.get(dirFile);
      EXPECT_EQ(testing::occurrences(downloads, "," + d.file + ","), 1u) << downloads;
      EXPECT_EQ(testing::occurrences(log, " - File " + d.file + " received"), 1u) << log;
      EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\" + d.tick));
      const size_t runs = testing::occurrences(batch, d.file + "\n");
      EXPECT_GE(runs, 1u) << batch;
      EXPECT_LE(runs, 2u) << batch;
      repeats += runs > 1;
    }
    EXPECT_LE(repeats, batchRepeats) << batch;
    EXPECT_TRUE(bbs.fs.find("C:\\FIDO\\IN\\*.FIL", kAttrFiles).empty());
    EXPECT_FALSE(bbs.has("C:\\WORK\\UTILS.MSG"));
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.JNL"));
  }

  static std::string* zip_;
};

std::string* FaultSweepTest::zip_ = nullptr;

// GETFILDT reads the delivered file's date through an error argument: when
// opening, stamping or closing fails, the listing goes on without the date
// (as under DOS), so a failure there ends the run normally.
bool toleratedByDesign(const std::vector<FsCall>& calls, size_t i) {
  auto stampOfSamePath = [&](size_t j) {
    return j < calls.size() && calls[j].op == FsOp::kGetStamp && calls[j].path == calls[i].path;
  };
  switch (calls[i].op) {
    case FsOp::kGetStamp:
      return true;
    case FsOp::kOpen:
      return stampOfSamePath(i + 1);
    case FsOp::kClose:
      return i > 0 && stampOfSamePath(i - 1);
    default:
      return false;
  }
}

// The last line of the error file, without its CR LF.
std::string lastErrorLine(const TestBbs& bbs) {
  if (!bbs.has("C:\\WORK\\ZELTRAN.ERR")) return "(no error file)";
  std::string text = bbs.get("C:\\WORK\\ZELTRAN.ERR");
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return "(unterminated) " + text;
  text.resize(text.size() - 2);
  const size_t start = text.rfind("\r\n");
  return start == std::string::npos ? text : text.substr(start + 2);
}

// Reads the work path and location counter back out of a line that has the
// shape errorTrapLine gives the number, else returns false.
bool parseTrapLine(const std::string& line, int number, std::string& workPath, int& location) {
  const std::string marker = " - Location: ";
  const size_t at = line.rfind(marker);
  if (at == std::string::npos || line.back() != ' ') return false;
  const std::string digits = line.substr(at + marker.size(), line.size() - 1 - at - marker.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  location = std::stoi(digits);
  const std::string shape = errorTrapLine(number, "\x01", location);
  const size_t hole = shape.find('\x01');
  const std::string before = shape.substr(0, hole);
  const std::string after = shape.substr(hole + 1);
  if (line.size() < before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
      line.compare(line.size() - after.size(), after.size(), after) != 0) {
    return false;
  }
  workPath = line.substr(before.size(), line.size() - before.size() - after.size());
  return true;
}

TEST_P(FaultSweepTest, EveryFailingOperationEndsInTheErrorTrapAndLosesNothing) {
  const Sweep sweep = GetParam();
  std::vector<FsCall> operations;
  {
    TestBbs probe;
    const std::string config = prepare(probe, sweep);
    auto run = probe.makeRun();
    ASSERT_EQ(runZeltran(parseArguments({config}), *run), 0);
    ASSERT_FALSE(probe.has("C:\\WORK\\ZELTRAN.ERR"));
    // The probe itself shows the run is the one intended.
    ASSERT_EQ(run->lastStatus, "4 file(s) processed and 4 imported in 0 seconds!");
    EXPECT_NE(probe.get("C:\\PCB\\UTILS.DIR").find("Sweep tool"), std::string::npos);
    EXPECT_EQ(probe.get("C:\\FILES\\GAMES\\GAME.EXE"),
              sweep.duplicates == stored(Duplicates::kKill) ? "the older game" : std::string(70000, 'g'));
    EXPECT_GT(probe.get("C:\\PCB\\MSGS").size(), 128u);
    const std::string batch = probe.get("C:\\WORK\\BATCH.TXT");
    EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 4) << batch;
    expectNothingLost(probe, sweep);
    expectCompletedOnce(probe, 0);
    operations = probe.fs.calls();
  }
  ASSERT_GT(operations.size(), 50u);

  size_t tolerated = 0;
  for (size_t i = 0; i < operations.size(); ++i) {
    const int number = kErrorNumbers[(i + (sweep.copy ? 0 : 5)) % kErrorCount];
    SCOPED_TRACE(std::string(sweep.name) + ": operation " + std::to_string(i) + " " +
                 testing::fsOpName(operations[i].op) + " " + operations[i].path + " fails with " +
                 std::to_string(number));
    TestBbs bbs;
    const std::string config = prepare(bbs, sweep);
    bbs.fs.failCallNumber(i, number);
    auto run = bbs.makeRun();
    const int code = runZeltran(parseArguments({config}), *run);
    ASSERT_GT(bbs.fs.calls().size(), i) << "the run took another path than the probe";

    if (toleratedByDesign(operations, i)) {
      ++tolerated;
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_EQ(code, 2);
      const std::string line = lastErrorLine(bbs);
      std::string workPath;
      int location = 0;
      ASSERT_TRUE(parseTrapLine(line, number, workPath, location)) << line;
      EXPECT_EQ(line, errorTrapLine(number, workPath, location));
      EXPECT_GE(location, 1);
      EXPECT_LE(location, 28);
      // The line names what failed. The deletions of the wrap-up (24, 25)
      // and the clean-up (28) set no work path of their own, and the folder
      // lock names the inbound as configured, with its backslash.
      if (location != 24 && location != 25 && location != 28) {
        // (This run's own call: a temporary's random name differs from the probe's.)
        const std::string& failed = bbs.fs.calls()[i].path;
        EXPECT_TRUE(workPath == failed || workPath == failed + "\\") << workPath;
      }
    }
    expectNothingLost(bbs, sweep);

    // The next run continues where this one ended.
    run.reset();  // its folder locks end with it
    auto next = bbs.makeRun();
    EXPECT_EQ(runZeltran(parseArguments({config}), *next), 0) << lastErrorLine(bbs);
    expectNothingLost(bbs, sweep);
    // The list file is deleted after its batch run: a failure in between
    // hands the same list to the batch file again.
    const bool listAgain = operations[i].op == FsOp::kRemove && operations[i].path == "ZELTRAN.LST";
    expectCompletedOnce(bbs, listAgain ? 4 : 1);
  }
  // GETFILDT opens, stamps and closes each of the four delivered files.
  EXPECT_EQ(tolerated, 4u * 3u);
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, FaultSweepTest,
                         ::testing::Values(Sweep{"Copy", true, stored(Duplicates::kKill), false},
                                           Sweep{"Move", false, stored(Duplicates::kOverwrite), true}),
                         [](const ::testing::TestParamInfo<Sweep>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zel
