#include "processor/errtrap.h"

#include <gtest/gtest.h>

#include "common/file_error.h"
#include "processor/logs.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::FsOp;
using testing::TestBbs;

TEST(ErrtrapTest, LineForEveryErrorNumber) {
  const std::string p = "C:\\FIDO\\IN\\FILE1.ZIP";
  struct Case {
    int number;
    int location;
    std::string line;
  };
  const Case cases[] = {
      {52, 16, p + " --- Bad file name! - Location: 16 "},
      {53, 6, p + " not found! - Location: 6 "},
      {55, 20, p + " already open! - Location: 20 "},
      {58, 18, p + " already exists! - Location: 18 "},
      {61, 17, p + "Disk Full - Location: 17 "},
      {64, 21, p + " is a bad file name! - Location: 21 "},
      {71, 2, p + "Disk not ready - Location: 2 "},
      {72, 2, p + "Disk media error - Location: 2 "},
      {74, 18, "Cannot rename " + p + " to another drive - Location: 18 "},
      {75, 26, p + "Path/File access error - Location: 26 "},
      {76, 17, p + " --- Path not found. - Location: 17 "},
      {57, 16, "Basic error code 57  on file " + p + " - Location: 16 "},
      {70, 0, "Basic error code 70  on file " + p + " - Location: 0 "},
      {7, 5, "Basic error code 7  on file " + p + " - Location: 5 "},
  };
  for (const Case& c : cases) EXPECT_EQ(errorTrapLine(c.number, p, c.location), c.line) << c.number;
}

TEST(ErrtrapTest, InjectedFailureEndsTheRunWithItsLineAndCodeTwo) {
  struct Case {
    FsOp op;
    std::string pathPart;
    int number;
    std::string line;
  };
  const Case cases[] = {
      // The opening banner fails: the work path names the log, location 2.
      {FsOp::kOpen, "ZELTRAN.LOG", 75, "ZELTRAN.LOGPath/File access error - Location: 2 "},
      {FsOp::kWrite, "ZELTRAN.LOG", 61, "ZELTRAN.LOGDisk Full - Location: 2 "},
      // Reading the configuration file fails at location 1.
      {FsOp::kRead, "ZEL.CFG", 57, "Basic error code 57  on file C:\\WORK\\ZEL.CFG - Location: 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestBbs bbs;
    bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\n");
    bbs.put("C:\\WORK\\ZELTRAN.ERR", "older\r\n");
    const std::string cfg = bbs.writeConfig(bbs.standardConfig());
    bbs.fs.failOn(c.op, c.number, c.pathPart);
    auto run = bbs.makeRun();
    EXPECT_EQ(runZeltran(parseArguments({cfg}), *run), 2);
    EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "older\r\n" + c.line + "\r\n");
    EXPECT_EQ(run->lastStatus, "Error - Check ZELTRAN.ERR for details...");
    // Nothing of the normal end ran: the tick file is still there.
    EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
  }
}

// A failed operation names its own file, which need not be the one the
// step began with; a failure that names none gets the step's file.
TEST(ErrtrapTest, NamesTheFailedFileElseTheStepsFile) {
  TestBbs bbs;
  auto run = bbs.makeRun();
  Step step(*run, 17, "C:\\FIDO\\IN\\FILE1.ZIP");
  EXPECT_EQ(ERRTRAP(*run, FileError(basic_error::kDiskFull, "full", 0, "UTILS.MSG")), 2);
  EXPECT_EQ(ERRTRAP(*run, FileError(basic_error::kOutOfMemory, "no memory")), 2);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"),
            "UTILS.MSGDisk Full - Location: 17 \r\n"
            "Basic error code 7  on file C:\\FIDO\\IN\\FILE1.ZIP - Location: 17 \r\n");
}

// A rejected tick file that cannot be renamed is what the line names, also
// when the reader got as far as the delivered file.
TEST(ErrtrapTest, ARejectedTickThatCannotBeRenamedIsNamed) {
  const std::string tail = "Desc d\r\nFile FILE1.ZIP\r\nCrc CBF43926\r\n";
  const std::string ticks[] = {
      "Area UTILS\r\nDesc d\r\nFile GONE.ZIP\r\nCrc 1\r\n",   // F
      "Area SECURE\r\nPw WRONG\r\n" + tail,                   // P
      "Area NOWHERE\r\n" + tail,                              // A
      "Area UTILS\r\nDesc d\r\nFile FILE1.ZIP\r\nCrc 1\r\n",  // C
  };
  for (const std::string& tick : ticks) {
    SCOPED_TRACE(tick);
    TestBbs bbs;
    bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "123456789");
    bbs.put("C:\\FIDO\\IN\\A.TIC", tick);
    const std::string cfg = bbs.writeConfig(bbs.standardConfig());
    bbs.fs.failOn(FsOp::kRename, basic_error::kFileAlreadyExists, "A.TIC");
    auto run = bbs.makeRun();
    EXPECT_EQ(runZeltran(parseArguments({"--hold", "0", cfg}), *run), 2);
    EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "C:\\FIDO\\IN\\A.TIC already exists! - Location: 6 \r\n");
  }
}

TEST(ErrtrapTest, LocationZeroAndAnUnwritableErrorFile) {
  TestBbs bbs;
  auto run = bbs.makeRun();
  run->workPath = "C:\\X";
  EXPECT_EQ(ERRTRAP(*run, 53), 2);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "C:\\X not found! - Location: 0 \r\n");

  bbs.fs.failOn(FsOp::kOpen, 70, "ZELTRAN.ERR");
  EXPECT_EQ(ERRTRAP(*run, 53), 2);
  EXPECT_EQ(run->hostNotes, std::vector<std::string>{"C:\\X not found! - Location: 0 "});
}

}  // namespace
}  // namespace zel
