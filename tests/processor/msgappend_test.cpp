/*
 * Tests how each imported file's listing entry is appended to its area's message work file, and
 * how the driver uses that file. MsgAppendTest calls MSGAPPEND directly with an entry built by
 * file() and checks the exact bytes written to C:\WORK. RecordArrivalTest runs the whole driver on
 * one tick file and captures the work file at its last open, before the driver deletes it. Both
 * rely on the TestBbs file system, which records calls and can inject failures.
 */
#include "processor/msgappend.h"

#include <gtest/gtest.h>

#include "common/coding.h"
#include "common/file_error.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

using namespace std::string_literals;

namespace h = layout::header;
using testing::FsOp;
using testing::TestBbs;

// Continuation lines start with 31 blanks and a bar, so they line up under the description column
// of the first line.
const std::string kBar = std::string(31, ' ') + "| ";

class MsgAppendTest : public ::testing::Test {
 protected:
  MsgAppendTest() {
    run = bbs.makeRun();
    // Area numbers index this vector; entry 0 is empty so that areas 1 to 4 match the numbers
    // passed to MSGAPPEND.
    run->areas.entries = {Area{}, Area{"FILEECHO1", "", "", "", "C:\\PCB\\ONE", "ALL", "", 0},
                          Area{"FILEECHO2", "", "", "", "C:\\PCB\\TWO", "ALL", "", 0},
                          Area{"NASA", "", "", "", "C:\\PCB\\NASA", "ALL", "", 0},
                          Area{"UNKNOWN", "", "", "", "C:\\PCB\\DEFAULT", "", "", 0}};
  }
  static DirEntryInput file(const std::string& description, int dizKind = 0, const std::string& dizText = "") {
    DirEntryInput in;
    in.dizText = dizText;
    in.fileName = "FILE1.ZIP";
    in.sizeText = "12345";
    in.listDate = "01-22-93";
    in.description = description;
    // Gives 7 blanks: the 9-character name plus 7 blanks plus the 5-character size make 21
    // columns, as in "FILE1.ZIP       12345".
    in.sizePad = 21 - 9 - 5;
    // As the cases below show, kind 0 writes the tick description and its tail, while kinds 1 and
    // 2 write dizText instead.
    in.dizKind = dizKind;
    return in;
  }

  TestBbs bbs;
  std::unique_ptr<zel::Run> run;
};

TEST_F(MsgAppendTest, EntryOfEachDescriptionKind) {
  const std::string first = "FILE1.ZIP       12345  01-22-93  ";
  struct Case {
    const char* name;
    int dizKind;
    std::string description;
    std::string descTail;
    std::string descriptionFile;
    std::string expected;
  };
  const Case cases[] = {
      {"tick description and its tail", 0, "The first part", "the rest of it", "",
       first + "The first part\r\n" + kBar + "the rest of it\r\n\r\n"},
      {"tick description alone", 0, "Short", "", "", first + "Short\r\n\r\n"},
      {"three-line FILE_ID.DIZ", 1, "ignored", "", "Line one\r\nLine two\r\nLine three\r\n",
       first + "Line one\r\n" + kBar + "Line two\r\n" + kBar + "Line three\r\n\r\n"},
      // A long DESC.SDI line is split; its first part stands as a line of
      // its own, short lines are written without the bar.
      {"DESC.SDI", 2, "ignored", "",
       "Short first line\r\nThis line of the description is longer than forty-five "
       "characters\r\nshort\r\n",
       first + "Short first line\r\nThis line of the description is longer than\r\n" + kBar +
           "forty-five characters\r\nshort\r\n\r\n"},
      // An empty description file still gives a complete entry.
      {"empty FILE_ID.DIZ", 1, "ignored", "", "", first + "\r\n\r\n"},
      {"FILE_ID.DIZ with control bytes", 1, "ignored", "", "A\x1B[1mB\0C\r\nD\x1A\x07"s,
       first + "A [1mB C\r\n" + kBar + "D\r\n\r\n"},
  };
  // Each case starts from no work file because the removal at the end of the loop body deletes it;
  // without that removal the entries would pile up across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tail = c.descTail;
    MSGAPPEND(*run, 3, file(c.description, c.dizKind, c.descriptionFile), tail);
    EXPECT_EQ(bbs.get("C:\\WORK\\NASA.MSG"), c.expected);
    // Only the DESC.SDI kind empties the tail; the other kinds leave it as it was passed in.
    EXPECT_EQ(tail, c.dizKind == 2 ? "" : c.descTail);
    EXPECT_EQ(run->lastStatus, "Appending the message work file for NASA");
    std::remove(bbs.host("C:\\WORK\\NASA.MSG").c_str());
  }
}

TEST_F(MsgAppendTest, NamesAgreeingInEightCharactersShareOneFileThatOnlyGrows) {
  EXPECT_EQ(workFileName("FILEECHOES"), "FILEECHO.MSG");
  EXPECT_EQ(workFileName("NASA"), "NASA.MSG");
  EXPECT_EQ(workFileName("UNKNOWN"), "UNKNOWN.MSG");

  // Existing content is kept and appended to, never truncated, so an entry left by an aborted run
  // survives.
  bbs.put("C:\\WORK\\FILEECHO.MSG", "left by an aborted run\r\n\r\n");
  std::string tail;
  // Areas 1 and 2 both write FILEECHO.MSG, because their names agree in the first eight
  // characters.
  MSGAPPEND(*run, 1, file("For the first"), tail);
  MSGAPPEND(*run, 2, file("For the second"), tail);
  MSGAPPEND(*run, 4, file("Stray"), tail);
  EXPECT_EQ(bbs.get("C:\\WORK\\FILEECHO.MSG"),
            "left by an aborted run\r\n\r\nFILE1.ZIP       12345  01-22-93  For the first\r\n\r\n"
            "FILE1.ZIP       12345  01-22-93  For the second\r\n\r\n");
  EXPECT_EQ(bbs.get("C:\\WORK\\UNKNOWN.MSG"), "FILE1.ZIP       12345  01-22-93  Stray\r\n\r\n");
}

// Runs the driver with one tick file for UTILS and keeps what the work file
// held when the announcements were due.
class RecordArrivalTest : public ::testing::Test {
 protected:
  RecordArrivalTest() {
    config.header.setInteger(h::kCrcChecking, kFlagTrue);
    config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
    bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc " + description + "\r\nCrc 1\r\n");
    bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "12345");
    bbs.fs.setStamp("C:\\FIDO\\IN\\FILE1.ZIP", LocalDateTime{2024, 6, 30, 8, 0, 0, 0});
  }
  int run() {
    // An empty message base to post into.
    const MbfBytes zero = encodeMbf(0);
    std::string base;
    // Four encoded zeros (16 bytes) plus 112 blanks make one 128-byte header for a base that holds
    // no messages.
    for (int i = 0; i < 4; ++i) base.append(zero.begin(), zero.end());
    bbs.put("C:\\PCB\\MSGS", base + std::string(112, ' '));
    // The last open of the work file is the posting's read.
    bbs.fs.onCall = [this](const testing::FsCall& call) {
      // The hook runs on every open. Each open that still finds the file overwrites workFile, so
      // the last capture before deletion is what remains.
      if (call.op == FsOp::kOpen && call.path == "UTILS.MSG" && bbs.has("C:\\WORK\\UTILS.MSG")) {
        workFile = bbs.get("C:\\WORK\\UTILS.MSG");
      }
    };
    current = bbs.makeRun();
    return runZeltran(parseArguments({bbs.writeConfig(config)}), *current);
  }

  std::string description = "A long description that the listing splits at its last blank";
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
  std::string workFile;
};

TEST_F(RecordArrivalTest, ImportedFileIsAnnouncedWithItsListingDateAndSplitDescription) {
  for (bool archiveDate : {false, true}) {
    for (bool copy : {false, true}) {
      SCOPED_TRACE(std::string(archiveDate ? "archive date" : "run date") + (copy ? ", copy" : ", move"));
      // Deleting the imported copy lets every date and mode combination import again; the tick and
      // data files are recreated only when a move used them up.
      std::remove(bbs.host("C:\\FILES\\UTILS\\FILE1.ZIP").c_str());
      if (!bbs.has("C:\\FIDO\\IN\\A.TIC")) {
        bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc " + description + "\r\nCrc 1\r\n");
      }
      if (!bbs.has("C:\\FIDO\\IN\\FILE1.ZIP")) {
        bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "12345");
        bbs.fs.setStamp("C:\\FIDO\\IN\\FILE1.ZIP", LocalDateTime{2024, 6, 30, 8, 0, 0, 0});
      }
      config.header.setInteger(h::kDirFileDate, archiveDate ? kFlagTrue : kFlagFalse);
      config.header.setInteger(h::kImportType, copy ? kFlagTrue : kFlagFalse);
      ASSERT_EQ(run(), 0);
      // The size 5 comes from the five data bytes. The date is the file's stamp with the
      // archive-date flag, or the test clock's date without it.
      EXPECT_EQ(workFile, "FILE1.ZIP           5  " + std::string(archiveDate ? "06-30-24" : "01-22-93") +
                              "  A long description that the listing splits\r\n" + kBar + "at its last blank\r\n\r\n");
      EXPECT_FALSE(bbs.has("C:\\WORK\\UTILS.MSG"));  // removed by the driver
    }
  }
}

TEST_F(RecordArrivalTest, WorkFileThatCannotBeWrittenStopsAtLocation19) {
  // Making the work file's open fail as a full disk turns the run into exit code 2, with location
  // 19 written to ZELTRAN.ERR.
  bbs.fs.failOn(FsOp::kOpen, basic_error::kDiskFull, "UTILS.MSG");
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "UTILS.MSGDisk Full - Location: 19 \r\n");
}

}  // namespace
}  // namespace zel
