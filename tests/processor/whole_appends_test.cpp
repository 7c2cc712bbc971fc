// A record that a full disk stops part-way is taken back before the error
// is reported: each file the processor appends to is left exactly as it was
// before that record, so the next run's record does not glue onto a torn one.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "common/file_error.h"
#include "processor/errtrap.h"
#include "processor/filecrc.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace be = basic_error;
namespace h = layout::header;
using testing::crcText;
using testing::FsOp;
using testing::TestBbs;

// Two tick files for UTILS, which announces into a message base; a
// DOWNLOAD.TXT, list-file mode and a log, each file with earlier lines.
std::string prepare(TestBbs& bbs) {
  ConfigFile config = bbs.standardConfig();
  config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
  config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
  config.header.setText(h::kBatchFile, "@C:\\BIN\\AFTER.SH");
  config.header.setInteger(h::kListFileMode, 1);
  bbs.put("C:\\PCB\\UTILS.DIR", "EARLIER.ZIP  1  01-01-93  An earlier file\r\n");
  bbs.put("C:\\PCB\\DOWNLOAD.TXT", "(U),Zeltran UTILS,01-01-1993,01:00,EARLIER.ZIP,L,0,9600\r\n");
  bbs.put("C:\\PCB\\MSGS", std::string(128, '\0'));
  bbs.put("C:\\BIN\\AFTER.SH", "");  // the recording runner runs nothing
  bbs.put("C:\\WORK\\ZELTRAN.LOG", "an earlier run's line\r\n");
  bbs.put("C:\\WORK\\ZELTRAN.ERR", "an earlier run's error\r\n");
  for (const char* name : {"FILE1", "FILE2"}) {
    const std::string content = std::string("content of ") + name;
    bbs.put(std::string("C:\\FIDO\\IN\\") + name + ".TIC",
            std::string("Area UTILS\r\nFile ") + name + ".ZIP\r\nDesc A file\r\nCrc " + crcText(content) + "\r\n");
    bbs.put(std::string("C:\\FIDO\\IN\\") + name + ".ZIP", content);
  }
  return bbs.writeConfig(config);
}

struct TornAppend {
  const char* file;  // DOS path, as the processor opens it
  int location;      // of the step that appends to it
};

void PrintTo(const TornAppend& c, std::ostream* out) { *out << c.file; }

// Plain names are in the current directory, C:\WORK\.
std::string onDrive(const std::string& file) { return file[1] == ':' ? file : "C:\\WORK\\" + file; }

class WholeAppendsTest : public ::testing::TestWithParam<TornAppend> {};

// The second record of the run goes to each file part-way, then the disk is
// full: the file holds what it held before that record.
TEST_P(WholeAppendsTest, ARecordThatStopsPartWayIsTakenBack) {
  const TornAppend c = GetParam();
  TestBbs bbs;
  const std::string config = prepare(bbs);
  bbs.fs.failWritePartWay(c.file, 7, be::kDiskFull, 2);
  int writes = 0;
  std::optional<std::string> before;
  bbs.fs.onCall = [&](const testing::FsCall& call) {
    if (call.op == FsOp::kWrite && call.path == c.file && ++writes == 2) before = bbs.get(onDrive(c.file));
  };
  auto run = bbs.makeRun();
  EXPECT_EQ(runZeltran(parseArguments({config}), *run), 2);
  ASSERT_TRUE(before) << "no second record was written to " << c.file;
  EXPECT_EQ(bbs.get(onDrive(c.file)), *before);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"),
            "an earlier run's error\r\n" + errorTrapLine(be::kDiskFull, c.file, c.location) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(EveryAppendedFile, WholeAppendsTest,
                         ::testing::Values(TornAppend{"C:\\PCB\\UTILS.DIR", 16}, TornAppend{"UTILS.MSG", 19},
                                           TornAppend{"ZELTRAN.LOG", 20}, TornAppend{"C:\\PCB\\DOWNLOAD.TXT", 21},
                                           TornAppend{"ZELTRAN.LST", 22}));

// The error trap's own line stops part-way too: the error file stays as it
// was, and the line goes to standard error instead.
TEST(WholeErrorLineTest, ATornErrorLineIsTakenBackAndReportedElsewhere) {
  TestBbs bbs;
  const std::string config = prepare(bbs);
  bbs.fs.failOn(FsOp::kWrite, be::kDiskFull, "DOWNLOAD.TXT");
  bbs.fs.failWritePartWay("ZELTRAN.ERR", 7, be::kDiskFull);
  auto run = bbs.makeRun();
  EXPECT_EQ(runZeltran(parseArguments({config}), *run), 2);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "an earlier run's error\r\n");
  EXPECT_EQ(run->hostNotes, std::vector<std::string>{errorTrapLine(be::kDiskFull, "C:\\PCB\\DOWNLOAD.TXT", 21)});
}

}  // namespace
}  // namespace zel
