/*
 * Runs whole imports through runZeltran against a TestBbs that maps DOS paths onto a host folder
 * and lets a test hook file calls, move the clock, press keys and record batch requests.
 * ImportTest writes a tick file and its payload into the inbound folder, and run() writes the
 * current config before each run. Tests then read the results: the activity log, the area's .DIR
 * listing, the files in the area, ZELTRAN.ERR and the run's lastStatus. DuplicateTest repeats one
 * delivery over duplicate policies, import types and drives, and BatchTest swaps in a real host
 * script that records its arguments. The last test fails each file operation of one import in
 * turn.
 */
#include "processor/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/coding.h"
#include "common/file_error.h"
#include "processor/filecrc.h"
#include "processor/logs.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::crcText;
using testing::FsOp;
using testing::TestBbs;

class ImportTest : public ::testing::Test {
 protected:
  // A tick file NAME.TIC delivering FILE with content, for area.
  void deliver(const std::string& tick, const std::string& file, const std::string& content,
               const std::string& area = "UTILS", const std::string& desc = "A file") {
    // The Crc line is computed from the content, so the import passes the CRC check whenever it is
    // on.
    bbs.put("C:\\FIDO\\IN\\" + tick,
            "Area " + area + "\r\nFile " + file + "\r\nDesc " + desc + "\r\nCrc " + crcText(content) + "\r\n");
    bbs.put("C:\\FIDO\\IN\\" + file, content);
  }
  // The config path is always the first argument, and any options the caller gives follow it.
  int run(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), bbs.writeConfig(config));
    // A fresh Run for every call, kept in current so a test can read lastStatus after run()
    // returns.
    current = bbs.makeRun();
    return runZeltran(parseArguments(extra), *current);
  }
  // Gives an empty string when no log was written, so find-based checks fail instead of reading a
  // missing file.
  std::string log() { return bbs.has("C:\\WORK\\ZELTRAN.LOG") ? bbs.get("C:\\WORK\\ZELTRAN.LOG") : ""; }
  void set(layout::Field f, int16_t v) { config.header.setInteger(f, v); }

  TestBbs bbs;
  // Tests change this before calling run(), which writes it out again each time, so a change
  // between two runs takes effect in the second.
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
};

TEST_F(ImportTest, ActivityLogOfAnImportAndAnOverwrittenDuplicate) {
  // With the default policy the second delivery overwrites this file, which gives the D line and
  // the "Overwrote" line in the expected log.
  bbs.put("C:\\FILES\\UTILS\\FILE2.ZIP", "old copy");
  // Directory order decides which tick file comes first: FILE1 goes there.
  bbs.put("C:\\FIDO\\IN\\X.TIC", "");
  bbs.put("C:\\FIDO\\IN\\Y.TIC", "");
  const std::vector<std::string> order = bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles);
  deliver(order[0], "FILE1.ZIP", "first file");
  deliver(order[1], "FILE2.ZIP", "second file");
  // Made before the hook is set, since this test calls runZeltran itself rather than run().
  current = bbs.makeRun();
  // The run takes four seconds: the clock moves on while the second file is
  // listed.
  int listings = 0;
  // Fires on the second open of UTILS.DIR, which is the listing of FILE2. The clock jumps from
  // 02:15:07 to 02:15:11, so the footer and lastStatus show a run of 4 seconds.
  bbs.fs.onCall = [&](const testing::FsCall& call) {
    if (call.op == FsOp::kOpen && call.path == "C:\\PCB\\UTILS.DIR" && ++listings == 2) {
      bbs.clock.set(LocalDateTime{1993, 1, 22, 2, 15, 11, 0});
    }
  };
  ASSERT_EQ(runZeltran(parseArguments({bbs.writeConfig(config)}), *current), 0);
  // The marker byte that starts each import line in the log.
  const std::string c(1, '\xFB');
  // Order: a header with the start time, the import of FILE1, the D line with its indented action
  // line, the import of FILE2, then a footer with the time after the jump.
  EXPECT_EQ(log(), "--------[ Processing C:\\FIDO\\IN\\ - 01-22-1993 - 02:15:07 ]------\r\n" + c +
                       " - File FILE1.ZIP received from UTILS.  Imported to C:\\FILES\\UTILS\\\r\n"
                       "D - FILE2.ZIP duplicates a current file in C:\\FILES\\UTILS\\\r\n"
                       "    Overwrote C:\\FILES\\UTILS\\FILE2.ZIP\r\n" +
                       c +
                       " - File FILE2.ZIP received from UTILS.  Imported to C:\\FILES\\UTILS\\\r\n"
                       "--------[ Process complete - 01-22-1993 - 02:15:11]--------\r\n");
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE2.ZIP"), "second file");
  EXPECT_EQ(current->lastStatus, "2 file(s) processed and 2 imported in 4 seconds!");
}

// One parameter set: the stored duplicate policy, copy (true) or move, and whether the area sits
// on drive D:.
struct DuplicateCase {
  int16_t duplicates;
  bool copy;
  bool otherDrive;
};

std::string duplicateCaseName(const ::testing::TestParamInfo<DuplicateCase>& param) {
  // Indexed by the stored policy value, so the table must follow the stored order Overwrite, Kill,
  // Hold. For example {Kill, copy, same drive} gives "KillCopySameDrive".
  static const char* const kPolicy[] = {"Overwrite", "Kill", "Hold"};
  const DuplicateCase& c = param.param;
  return std::string(kPolicy[c.duplicates]) + (c.copy ? "Copy" : "Move") + (c.otherDrive ? "OtherDrive" : "SameDrive");
}

class DuplicateTest : public ImportTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, PolicyDecidesWhatHappensToTheDeliveredFile) {
  const DuplicateCase p = GetParam();
  const testing::TempDir& second = bbs.driveD;
  if (p.otherDrive) {
    testing::makeHostDir(second / "utils");
    // The area folder is D:\UTILS\, created on the second drive's host folder just above.
    config.areas[0] = TestBbs::areaRecord({"UTILS", "D:\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", ""});
  }
  const std::string dosDir = p.otherDrive ? "D:\\UTILS\\" : "C:\\FILES\\UTILS\\";
  const std::string hostOld = p.otherDrive ? second / "utils/FILE1.ZIP" : bbs.host("C:\\FILES\\UTILS\\FILE1.ZIP");
  // An older file of the same name, so the delivery is always a duplicate.
  testing::writeHostFile(hostOld, "old");
  deliver("ABC.TIC", "FILE1.ZIP", "new");
  set(h::kDuplicates, p.duplicates);
  set(h::kImportType, p.copy ? kFlagTrue : kFlagFalse);
  set(h::kTicFiles, kFlagTrue);  // keep, to see what became of the tick file

  ASSERT_EQ(run(), 0);
  const std::string l = log();
  // The D line is logged under every policy, and so are the listing entry and the "Imported to"
  // line checked below.
  EXPECT_NE(l.find("D - FILE1.ZIP duplicates a current file in " + dosDir + "\r\n"), std::string::npos);
  // Whatever the policy, the file counts as imported and is listed.
  EXPECT_EQ(current->lastStatus, "1 file(s) processed and 1 imported in 0 seconds!");
  EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("FILE1.ZIP"), std::string::npos);
  EXPECT_NE(l.find("Imported to " + dosDir), std::string::npos);
  const bool inboundKept = bbs.has("C:\\FIDO\\IN\\FILE1.ZIP");
  switch (p.duplicates) {
    // Overwrite puts the new content in the area. The inbound file stays only when the import type
    // is copy.
    case stored(Duplicates::kOverwrite):
      EXPECT_EQ(testing::readHostFile(hostOld), "new");
      EXPECT_EQ(inboundKept, p.copy);
      EXPECT_NE(l.find("    Overwrote " + dosDir + "FILE1.ZIP\r\n"), std::string::npos);
      break;
    // Kill keeps the area's file and deletes the delivered one, even when the import type is copy.
    case stored(Duplicates::kKill):
      EXPECT_EQ(testing::readHostFile(hostOld), "old");
      EXPECT_FALSE(inboundKept);
      EXPECT_NE(l.find("    Deleted C:\\FIDO\\IN\\FILE1.ZIP\r\n"), std::string::npos);
      break;
    // Hold keeps both files and renames the tick file to .DUP, which is why kTicFiles keeps tick
    // files in this test.
    case stored(Duplicates::kHold):
      EXPECT_EQ(testing::readHostFile(hostOld), "old");
      EXPECT_TRUE(inboundKept);
      EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\ABC.DUP"));
      EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\ABC.TIC"));
      EXPECT_NE(l.find("    Renamed C:\\FIDO\\IN\\ABC.TIC as C:\\FIDO\\IN\\ABC.DUP\r\n"), std::string::npos);
      break;
  }
}

// Eight of the policy, import-type and drive combinations, named by duplicateCaseName.
INSTANTIATE_TEST_SUITE_P(AllPolicies, DuplicateTest,
                         ::testing::Values(DuplicateCase{stored(Duplicates::kOverwrite), true, false},
                                           DuplicateCase{stored(Duplicates::kOverwrite), false, false},
                                           DuplicateCase{stored(Duplicates::kOverwrite), false, true},
                                           DuplicateCase{stored(Duplicates::kOverwrite), true, true},
                                           DuplicateCase{stored(Duplicates::kKill), true, false},
                                           DuplicateCase{stored(Duplicates::kKill), false, true},
                                           DuplicateCase{stored(Duplicates::kHold), true, true},
                                           DuplicateCase{stored(Duplicates::kHold), false, false}),
                         duplicateCaseName);

TEST_F(ImportTest, HeldTickFileIsDeletedWhenTheDupNameExists) {
  bbs.put("C:\\FILES\\UTILS\\FILE1.ZIP", "old");
  // A .DUP from an earlier held delivery already has the name that Hold renames to.
  bbs.put("C:\\FIDO\\IN\\ABC.DUP", "earlier");
  deliver("ABC.TIC", "FILE1.ZIP", "new");
  set(h::kDuplicates, stored(Duplicates::kHold));
  set(h::kTicFiles, kFlagTrue);
  ASSERT_EQ(run(), 0);
  // The tick file is removed while the earlier .DUP keeps its content, and the log still reports
  // the rename.
  EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\ABC.TIC"));
  EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\ABC.DUP"), "earlier");
  EXPECT_NE(log().find("    Renamed C:\\FIDO\\IN\\ABC.TIC as C:\\FIDO\\IN\\ABC.DUP"), std::string::npos);
}

TEST_F(ImportTest, MoveAcrossDrivesKeepsTheStampAndCopyLeavesTheSource) {
  const testing::TempDir& second = bbs.driveD;
  // The area is the root of D:, so the move has to cross drives.
  config.areas[0] = TestBbs::areaRecord({"UTILS", "D:\\", "C:\\PCB\\UTILS.DIR", "", ""});
  // 16385 bytes is one byte past 16384, so the copy runs over that boundary.
  deliver("A.TIC", "FILE1.ZIP", std::string(16385, 'z'));
  const LocalDateTime stamp{2024, 2, 29, 12, 0, 0, 0};
  bbs.fs.setStamp("C:\\FIDO\\IN\\FILE1.ZIP", stamp);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(testing::readHostFile(second / "FILE1.ZIP"), std::string(16385, 'z'));
  // The moved file carries the source's time stamp, not the run's clock.
  EXPECT_EQ(bbs.fs.open("D:\\FILE1.ZIP", OpenMode::kRead)->stamp(), stamp);
  EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\FILE1.ZIP"));

  // Second run with the same area: an empty payload under import type copy, which must arrive
  // empty and leave the source in place.
  deliver("B.TIC", "FILE2.ZIP", "");
  set(h::kImportType, kFlagTrue);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(testing::readHostFile(second / "FILE2.ZIP"), "");
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\FILE2.ZIP"));
}

TEST_F(ImportTest, UnknownAreaGoesToTheDefaults) {
  deliver("A.TIC", "FILE1.ZIP", "stray", "NOSUCH");
  set(h::kUnknownAreas, kFlagTrue);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\DEFAULT\\FILE1.ZIP"), "stray");
  // The listing keeps the tick's own area name, while the log line names UNKNOWN.
  EXPECT_NE(bbs.get("C:\\PCB\\DEFAULT.DIR").find("From:NOSUCH"), std::string::npos);
  EXPECT_NE(log().find("received from UNKNOWN.  Imported to C:\\FILES\\DEFAULT\\"), std::string::npos);
}

TEST_F(ImportTest, DownloadTxtLineAndListingEntry) {
  bbs.put("C:\\PCB\\DOWNLOAD.TXT", "");
  config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
  set(h::kDirFileDate, kFlagTrue);  // the file's own date in the listing
  deliver("A.TIC", "FILE1.ZIP", "12345");
  bbs.fs.setStamp("C:\\FIDO\\IN\\FILE1.ZIP", LocalDateTime{2024, 6, 30, 8, 0, 0, 0});
  ASSERT_EQ(run(), 0);
  // The DOWNLOAD.TXT line uses the run's clock (01-22-1993 02:15), not the file's stamp.
  EXPECT_EQ(bbs.get("C:\\PCB\\DOWNLOAD.TXT"), "(U),Zeltran UTILS,01-22-1993,02:15,FILE1.ZIP,L,0,9600\r\n");
  // With kDirFileDate the listing shows the file's own 06-30-24. The size is right-aligned to end
  // at column 21: a 9-character name, 11 blanks, then "5". Continuation lines start after 31
  // blanks with "| ".
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"), "FILE1.ZIP           5  06-30-24  A file\r\n" + std::string(31, ' ') +
                                               "| Received by: Zeltran 01-22-93 From:UTILS\r\n");
}

TEST_F(ImportTest, LongDescriptionIsSplitIntoAContinuationLine) {
  deliver("A.TIC", "FILE1.ZIP", "x", "UTILS",
          "Twenty characters ab forty characters abcdefghij sixty characters abcde");
  set(h::kRcvdByLine, kFlagTrue);
  ASSERT_EQ(run(), 0);
  const std::string listing = bbs.get("C:\\PCB\\UTILS.DIR");
  // 33 characters: the 21-character name and size field, two blanks, the 8-character date and two
  // blanks. The 71-character description starts there and cannot fit on one line.
  EXPECT_EQ(listing.substr(0, 33), "FILE1.ZIP           1  01-22-93  ");
  EXPECT_NE(listing.find("\r\n" + std::string(31, ' ') + "| "), std::string::npos);
}

// The DIR entry lines of a file the tests list in UTILS.DIR by hand.
std::string handEntry(const std::string& name, const std::string& description) {
  // Uses the listing's layout with size 1 and date 01-01-93, plus one continuation line. The name
  // must be at most 20 characters.
  return name + std::string(20 - name.size(), ' ') + "1  01-01-93  " + description + "\r\n" + std::string(31, ' ') +
         "| more about " + name + "\r\n";
}

TEST_F(ImportTest, LongFileNameGetsADosNameEverywhereTheBbsLooks) {
  const std::string longName = "LovlyNet-Adverts-2026-08.zip";
  bbs.put("C:\\PCB\\DOWNLOAD.TXT", "");
  config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
  bbs.put("C:\\BIN\\RECORD.SH", "");
  config.header.setText(h::kBatchFile, "C:\\BIN\\RECORD.SH");
  // The last field names a message base, so the import also writes a message about the file.
  config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\UTILSMSG"});
  const MbfBytes zero = encodeMbf(0);
  std::string emptyBase;  // four MBF zeros and blanks
  for (int i = 0; i < 4; ++i) emptyBase.append(zero.begin(), zero.end());
  bbs.put("C:\\PCB\\UTILSMSG", emptyBase + std::string(112, ' '));
  deliver("A.TIC", longName, "adverts");
  ASSERT_EQ(run(), 0);

  // The long name becomes LOVLYN~1.ZIP, and that is the only file in the area.
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\LOVLYN~1.ZIP"), "adverts");
  EXPECT_EQ(bbs.fs.find("C:\\FILES\\UTILS\\*.*", kAttrFiles), std::vector<std::string>{"LOVLYN~1.ZIP"});
  // The listing adds a "Long name:" continuation line before the received-by line.
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"), "LOVLYN~1.ZIP        7  01-22-93  A file\r\n" + std::string(31, ' ') +
                                               "| Long name: " + longName + "\r\n" + std::string(31, ' ') +
                                               "| Received by: Zeltran 01-22-93 From:UTILS\r\n");
  EXPECT_EQ(bbs.get("C:\\PCB\\DOWNLOAD.TXT"), "(U),Zeltran UTILS,01-22-1993,02:15,LOVLYN~1.ZIP,L,0,9600\r\n");
  const std::string l = log();
  EXPECT_NE(l.find("N - " + longName + " is filed as LOVLYN~1.ZIP\r\n"), std::string::npos);
  EXPECT_NE(l.find(" - File LOVLYN~1.ZIP received from UTILS."), std::string::npos);
  // The batch file runs through the recording runner, once, and its argument is the host path of
  // the DOS-named file.
  ASSERT_EQ(bbs.runner.requests.size(), 1u);
  EXPECT_EQ(bbs.runner.requests[0].argv[1], bbs.host("C:\\FILES\\UTILS\\LOVLYN~1.ZIP"));
  // The message text carries the same listing line under the DOS name.
  EXPECT_NE(bbs.get("C:\\PCB\\UTILSMSG").find("LOVLYN~1.ZIP        7  01-22-93  A file"), std::string::npos);
}

TEST_F(ImportTest, DosNamesAreUniqueAndAResendKeepsItsOwn) {
  // A file of another long name already holds the first DOS name.
  bbs.put("C:\\FILES\\UTILS\\LOVLYN~1.ZIP", "someone else's");
  deliver("A.TIC", "LovlyNet-Adverts-2026-08.zip", "august");
  ASSERT_EQ(run(), 0);
  deliver("A.TIC", "LovlyNet-Adverts-2026-09.zip", "september");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\LOVLYN~2.ZIP"), "august");
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\LOVLYN~3.ZIP"), "september");

  // Sent again with Overwrite: the same DOS name, its entry replaced in place.
  deliver("A.TIC", "LovlyNet-Adverts-2026-08.zip", "august, fixed");
  ASSERT_EQ(run(), 0);
  // The resend keeps ~2 instead of taking ~4, and the area still holds three files.
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\LOVLYN~2.ZIP"), "august, fixed");
  EXPECT_EQ(bbs.fs.find("C:\\FILES\\UTILS\\*.*", kAttrFiles).size(), 3u);
  const std::string listing = bbs.get("C:\\PCB\\UTILS.DIR");
  const std::string line = std::string(31, ' ') + "| Received by: Zeltran 01-22-93 From:UTILS\r\n";
  // 13 is the length of "august, fixed" and 9 of "september". The hand-placed ~1 has no listing
  // entry, and ~2's entry keeps its place ahead of ~3.
  EXPECT_EQ(listing, "LOVLYN~2.ZIP       13  01-22-93  A file\r\n" + std::string(31, ' ') +
                         "| Long name: LovlyNet-Adverts-2026-08.zip\r\n" + line +
                         "LOVLYN~3.ZIP        9  01-22-93  A file\r\n" + std::string(31, ' ') +
                         "| Long name: LovlyNet-Adverts-2026-09.zip\r\n" + line);
}

TEST_F(ImportTest, ResendWithOverwriteReplacesItsEntryWhereItStands) {
  bbs.put("C:\\FILES\\UTILS\\FILE1.ZIP", "old");
  bbs.put("C:\\PCB\\UTILS.DIR",
          handEntry("BEFORE.ZIP", "first") + handEntry("FILE1.ZIP", "old text") + handEntry("AFTER.ZIP", "last"));
  deliver("A.TIC", "FILE1.ZIP", "new", "UTILS", "New text");
  set(h::kRcvdByLine, kFlagTrue);
  ASSERT_EQ(run(), 0);
  // The old entry's two lines give way to a single new line, since kRcvdByLine suppresses the
  // received-by line, and the neighbouring entries stay where they were.
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"), handEntry("BEFORE.ZIP", "first") +
                                               "FILE1.ZIP           3  01-22-93  New text\r\n" +
                                               handEntry("AFTER.ZIP", "last"));

  // Kill and Hold keep the old file, and add the entry as they always did.
  for (Duplicates policy : {Duplicates::kKill, Duplicates::kHold}) {
    deliver("A.TIC", "FILE1.ZIP", "newer", "UTILS", "Newer text");
    set(h::kDuplicates, stored(policy));
    ASSERT_EQ(run(), 0);
  }
  const std::string listing = bbs.get("C:\\PCB\\UTILS.DIR");
  // After AFTER.ZIP come the two appended entries of the Kill and Hold runs, the first with the
  // 5-byte "newer".
  EXPECT_NE(listing.find("New text\r\n" + handEntry("AFTER.ZIP", "last") +
                         "FILE1.ZIP           5  01-22-93  Newer text\r\nFILE1.ZIP"),
            std::string::npos);
}

TEST_F(ImportTest, ReplacesDeletesMatchingFilesAndEntriesOfPasswordAreasOnly) {
  const std::string listed =
      handEntry("NODE001.ZIP", "week 1") + handEntry("KEEP.ZIP", "stays") + handEntry("NODE002.ZIP", "week 2");
  for (const char* area : {"UTILS", "SECURE"}) {
    const std::string dir = std::string("C:\\FILES\\") + area + "\\";
    for (const char* name : {"NODE001.ZIP", "NODE002.ZIP", "KEEP.ZIP"}) bbs.put(dir + name, "old");
    bbs.put(std::string("C:\\PCB\\") + area + ".DIR", listed);
  }
  // {} is replaced with the area name on each pass. The wildcard matches NODE001 and NODE002, and
  // the second Replaces line reaches into the UTILS folder by a parent path.
  const std::string tick =
      "Area {}\r\nPw SECRET\r\nFile NODE003.ZIP\r\nDesc week 3\r\nReplaces NODE0??.ZIP\r\n"
      "Replaces ..\\UTILS\\KEEP.ZIP\r\nCrc " +
      crcText("new") + "\r\n";
  set(h::kRcvdByLine, kFlagTrue);
  for (const char* area : {"UTILS", "SECURE"}) {
    std::string text = tick;
    text.replace(text.find("{}"), 2, area);
    bbs.put("C:\\FIDO\\IN\\A.TIC", text);
    bbs.put("C:\\FIDO\\IN\\NODE003.ZIP", "new");
    ASSERT_EQ(run(), 0);
  }
  // No password, no replacing.
  EXPECT_EQ(bbs.fs.find("C:\\FILES\\UTILS\\*.*", kAttrFiles).size(), 4u);
  // UTILS keeps all three old files and only gains the new entry at the end.
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"), listed + "NODE003.ZIP         3  01-22-93  week 3\r\n");

  // In SECURE the wildcard removes both older files and their listing entries. The new NODE003.ZIP
  // survives, and KEEP.ZIP stays, so the parent-path Replaces removes nothing.
  EXPECT_FALSE(bbs.has("C:\\FILES\\SECURE\\NODE001.ZIP"));
  EXPECT_FALSE(bbs.has("C:\\FILES\\SECURE\\NODE002.ZIP"));
  EXPECT_EQ(bbs.get("C:\\FILES\\SECURE\\NODE003.ZIP"), "new");
  EXPECT_EQ(bbs.get("C:\\FILES\\SECURE\\KEEP.ZIP"), "old");
  EXPECT_EQ(bbs.get("C:\\PCB\\SECURE.DIR"),
            handEntry("KEEP.ZIP", "stays") + "NODE003.ZIP         3  01-22-93  week 3\r\n");
  const std::string l = log();
  EXPECT_NE(l.find("R - NODE003.ZIP replaces C:\\FILES\\SECURE\\NODE001.ZIP\r\n"), std::string::npos);
  EXPECT_NE(l.find("R - NODE003.ZIP replaces C:\\FILES\\SECURE\\NODE002.ZIP\r\n"), std::string::npos);
  EXPECT_EQ(l.find("R - NODE003.ZIP replaces C:\\FILES\\UTILS"), std::string::npos);
  // No temporary is left beside the listing.
  std::vector<std::string> pcb = bbs.fs.find("C:\\PCB\\*.*", kAttrFiles);
  std::sort(pcb.begin(), pcb.end());
  EXPECT_EQ(pcb, (std::vector<std::string>{"DEFAULT.DIR", "SECURE.DIR", "UTILS.DIR"}));
}

class BatchTest : public ImportTest {
 protected:
  BatchTest() {
    // The script appends "arg=$1" to calls.txt and, for a .LST argument, the list's contents as
    // well. calls() reads that as C:\WORK\CALLS.TXT, so the script runs in the work folder.
    const std::string script = bbs.host("C:\\BIN\\RECORD.SH");
    testing::makeHostDir(bbs.host("C:\\BIN"));
    testing::writeHostFile(script,
                           "#!/bin/sh\necho \"arg=$1\" >> calls.txt\n"
                           "[ -f \"$1\" ] && case \"$1\" in *.LST) cat \"$1\" >> calls.txt;; esac\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    // Real processes, so the script's exit status and errors are real.
    bbs.processRunner = &hostProcessRunner();
  }
  std::string calls() { return bbs.has("C:\\WORK\\CALLS.TXT") ? bbs.get("C:\\WORK\\CALLS.TXT") : ""; }
};

TEST_F(BatchTest, RunsOncePerImportedFileWithItsHostPath) {
  config.header.setText(h::kBatchFile, "C:\\BIN\\RECORD.SH");
  deliver("A.TIC", "FILE1.ZIP", "1");
  deliver("B.TIC", "FILE2.ZIP", "2");
  ASSERT_EQ(run(), 0);
  const std::string out = calls();
  EXPECT_NE(out.find("arg=" + bbs.host("C:\\FILES\\UTILS\\") + "FILE1.ZIP\n"), std::string::npos) << out;
  EXPECT_NE(out.find("arg=" + bbs.host("C:\\FILES\\UTILS\\") + "FILE2.ZIP\n"), std::string::npos) << out;
  // Exactly one line per imported file, since a non-.LST argument adds nothing else.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_NE(std::find(bbs.console.lines.begin(), bbs.console.lines.end(), "Executing C:\\BIN\\RECORD.SH"),
            bbs.console.lines.end());
}

TEST_F(BatchTest, ListFileModeRunsOnceAfterTheLastTickFile) {
  // The "@" prefix together with list-file mode passes the list file's name instead of each file's
  // path.
  config.header.setText(h::kBatchFile, "@C:\\BIN\\RECORD.SH");
  set(h::kListFileMode, kFlagTrue);
  deliver("A.TIC", "FILE1.ZIP", "1");
  deliver("B.TIC", "FILE2.ZIP", "2");
  deliver("C.TIC", "FILE3.ZIP", "3");
  ASSERT_EQ(run(), 0);
  const std::string out = calls();
  // The output must start with the list's name, followed by the host path of each imported file.
  EXPECT_EQ(out.rfind("arg=ZELTRAN.LST\n", 0), 0u) << out;
  for (const char* f : {"FILE1.ZIP", "FILE2.ZIP", "FILE3.ZIP"}) {
    EXPECT_NE(out.find(bbs.host("C:\\FILES\\UTILS\\") + f + "\n"), std::string::npos) << out;
  }
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LST"));  // removed at the end
}

// The list goes to the batch file whenever the run imported a file, also
// when the last tick file was rejected; a run stopped before the end
// leaves its list to the next run's batch.
TEST_F(BatchTest, ListFileModeRunsWhenTheRunImportedAnyFile) {
  config.header.setText(h::kBatchFile, "@C:\\BIN\\RECORD.SH");
  set(h::kListFileMode, kFlagTrue);
  deliver("A.TIC", "FILE1.ZIP", "1");
  deliver("B.TIC", "FILE2.ZIP", "2");
  // Directory order decides which tick file is last: make that one incomplete.
  std::vector<std::string> names = bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles);
  // The last tick file in directory order loses its Desc and Crc lines, so it is rejected after
  // the other file was imported.
  bbs.put("C:\\FIDO\\IN\\" + names.back(), "Area UTILS\r\nFile FILE2.ZIP\r\n");
  ASSERT_EQ(run(), 0);
  // Only the tick file that came first was imported, so only its file is in the list.
  const std::string first = names.front() == "A.TIC" ? "FILE1.ZIP" : "FILE2.ZIP";
  EXPECT_EQ(calls(), "arg=ZELTRAN.LST\n" + bbs.host("C:\\FILES\\UTILS\\") + first + "\n");
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LST"));

  // Nothing imported: no batch run.
  ASSERT_EQ(run(), 0);
  // Still one call in total: a run that imports nothing does not run the batch file.
  EXPECT_EQ(testing::occurrences(calls(), "arg="), 1u);

  deliver("C.TIC", "FILE3.ZIP", "3");
  deliver("D.TIC", "FILE4.ZIP", "4");
  bbs.console.keys = {0, kKeyEsc};  // stopped after the first
  ASSERT_EQ(run(), 0);
  // The stopped run imported a file but left its list, so no new call was made. The next run sends
  // a single list, and across the file FILE3 and FILE4 appear twice together.
  EXPECT_EQ(testing::occurrences(calls(), "arg="), 1u);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(testing::occurrences(calls(), "arg="), 2u);
  EXPECT_EQ(testing::occurrences(calls(), "FILE3.ZIP\n") + testing::occurrences(calls(), "FILE4.ZIP\n"), 2u) << calls();
}

// The run goes on, but its exit code says that something failed, and the
// reason is in the log and, once, in the error file. A DOS batch file (as
// the DOS side's drive often shows it: executable) gets a hint.
TEST_F(BatchTest, BatchFileThatCannotStartIsLoggedAndEndsTheRunWithCodeTwo) {
  struct Case {
    std::string batchFile;
    std::string content;
    mode_t mode;
    std::string reason;
  };
  // The hint is given for .BAT and for .cmd, so the extension is matched without regard to case.
  const std::string hint = " - a DOS batch file cannot run here, name a Linux program or script";
  const Case cases[] = {
      {"C:\\BIN\\NOTEXEC.SH", "#!/bin/sh\nexit 0\n", 0644, "Permission denied"},
      {"C:\\BIN\\AFTER.BAT", "@ECHO OFF\r\nCOPY %1 D:\\\r\n", 0755, "Exec format error" + hint},
      {"C:\\BIN\\after.cmd", "@echo off\r\n", 0644, "Permission denied" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batchFile);
    bbs.put(c.batchFile, c.content);
    ::chmod(bbs.host(c.batchFile).c_str(), c.mode);
    config.header.setText(h::kBatchFile, c.batchFile);
    deliver("A.TIC", "FILE1.ZIP", "1");
    deliver("B.TIC", "FILE2.ZIP", "2");
    // Both files are still imported and counted, yet the exit code is 2.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(current->lastStatus, "2 file(s) processed and 2 imported in 0 seconds!");
    const std::string line = "Cannot run " + c.batchFile + ": " + c.reason;
    // One console problem and one B line in the log for each of the two imported files, but only
    // one line in the error file.
    EXPECT_EQ(std::count(bbs.console.problems.begin(), bbs.console.problems.end(), line), 2);
    const std::string logged = log();
    size_t count = 0;
    for (size_t at = logged.find("\r\nB - " + line + "\r\n"); at != std::string::npos;
         at = logged.find("\r\nB - " + line + "\r\n", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 2u) << logged;
    // Both files go so the next case's "once" and "twice" counts start from zero.
    EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "01-22-1993 - 02:15:07 - " + line + "\r\n");
    ::unlink(bbs.host("C:\\WORK\\ZELTRAN.ERR").c_str());
    ::unlink(bbs.host("C:\\WORK\\ZELTRAN.LOG").c_str());
    bbs.console.problems.clear();
  }
}

// A batch file that a stop ended did not do its work: the tick file is not
// finished (in list-file mode the list stays), and the next run runs the
// batch file for it, without listing the file again.
TEST_F(BatchTest, ABatchFileThatAStopEndedRunsAgainInTheNextRun) {
  for (bool listMode : {false, true}) {
    SCOPED_TRACE(listMode ? "list file" : "per file");
    const std::string file = listMode ? "FILE2.ZIP" : "FILE1.ZIP";
    config.header.setText(h::kBatchFile, listMode ? "@C:\\BIN\\RECORD.SH" : "C:\\BIN\\RECORD.SH");
    set(h::kListFileMode, listMode ? kFlagTrue : kFlagFalse);
    deliver("A.TIC", file, "1");
    // The fake runner reports the batch file as ended by a stop.
    bbs.runner.next.stoppedOnRequest = true;
    bbs.processRunner = &bbs.runner;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(bbs.runner.requests.size(), 1u);
    // In per-file mode the tick file stays for the next run. In list mode the tick file is
    // finished and ZELTRAN.LST stays instead.
    EXPECT_EQ(bbs.has("C:\\FIDO\\IN\\A.TIC"), !listMode);
    EXPECT_EQ(bbs.has("C:\\WORK\\ZELTRAN.LST"), listMode);

    bbs.processRunner = &hostProcessRunner();
    ASSERT_EQ(run(), 0);
    const std::string out = calls();
    const std::string placed = bbs.host("C:\\FILES\\UTILS\\") + file + "\n";
    // The second run calls the batch file once for the earlier import, and the listing entry is
    // not written a second time.
    EXPECT_EQ(out, listMode ? "arg=ZELTRAN.LST\n" + placed : "arg=" + placed);
    EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\A.TIC"));
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.LST"));
    EXPECT_EQ(testing::occurrences(bbs.get("C:\\PCB\\UTILS.DIR"), file), 1u);
    ::unlink(bbs.host("C:\\WORK\\CALLS.TXT").c_str());
    bbs.runner.requests.clear();
  }
}

// The batch file is the sysop's own: it gets no limits, runs in a process
// group of its own (so a stop can end all of it) and receives a path with a
// blank as one word.
TEST_F(BatchTest, RunsWithoutLimitsAndGetsItsArgumentAsOneWord) {
  const std::string script = bbs.host("C:\\BIN\\SHOW.SH");
  // The script reports its argument, its argument count and its CPU-time limit. The fifth field of
  // /proc/<pid>/stat is the process group, so "own-group" means the script leads its own group.
  testing::writeHostFile(script,
                         "#!/bin/sh\n{ echo \"arg=$1\"; echo \"args=$#\"; ulimit -t; "
                         "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && echo own-group; } > calls.txt\n");
  ::chmod(script.c_str(), 0755);
  config.header.setText(h::kBatchFile, "C:\\BIN\\SHOW.SH");
  // The file gets a DOS name, so the blank is in the area's folder.
  testing::makeHostDir(bbs.dir / "my files");
  config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\MY FILES\\", "C:\\PCB\\UTILS.DIR", "", ""});
  // The blank is dropped from the DOS name MYFILE~1.ZIP, so the only blank in the argument is the
  // one in "MY FILES".
  deliver("A.TIC", "MY FILE.ZIP", "1");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(calls(), "arg=" + bbs.host("C:\\MY FILES\\") + "MYFILE~1.ZIP\nargs=1\nunlimited\nown-group\n");
}

TEST_F(ImportTest, MissingAreaDirectoryIsAPathErrorAtThePlacingStep) {
  config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\GONE\\", "C:\\PCB\\UTILS.DIR", "", ""});
  // The folder goes after the start-up check found it (which holds the tick
  // files of an area without one), while the listing entry is written.
  const std::string folder = bbs.dir / "files/gone";
  // Removes the folder at any call on the listing, that is after the start-up check and before the
  // file is placed.
  bbs.fs.onCall = [&folder](const testing::FsCall& call) {
    if (call.path == "C:\\PCB\\UTILS.DIR") ::rmdir(folder.c_str());
  };
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    set(h::kImportType, copy ? kFlagTrue : kFlagFalse);
    // Recreated on every pass, since the hook removed it during the previous run.
    testing::makeHostDir(folder);
    deliver("A.TIC", "FILE1.ZIP", "payload");
    EXPECT_EQ(run(), 2);
    const std::string err = bbs.get("C:\\WORK\\ZELTRAN.ERR");
    const std::string expected =
        std::string("C:\\FIDO\\IN\\FILE1.ZIP --- Path not found. - Location: ") + (copy ? "17" : "18") + " \r\n";
    EXPECT_EQ(err.substr(err.size() - expected.size()), expected);
    // The listing entry was written before; the delivered file is still there.
    EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("FILE1.ZIP"), std::string::npos);
    EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\FILE1.ZIP"), "payload");
  }
}

// Something took the file during the run: a run-time error (2), not one of
// the configuration (1).
TEST_F(ImportTest, VanishedSourceEndsWithCodeTwo) {
  set(h::kImportType, kFlagTrue);
  deliver("A.TIC", "FILE1.ZIP", "payload");
  // The file disappears after the reader accepted it, before the copy.
  bbs.fs.onCall = [&](const testing::FsCall& call) {
    // Removed once the listing is opened, after the tick was accepted and before the copy.
    if (call.op == FsOp::kOpen && call.path == "C:\\PCB\\UTILS.DIR") {
      std::remove(bbs.host("C:\\FIDO\\IN\\FILE1.ZIP").c_str());
    }
  };
  EXPECT_EQ(run(), 2);
  // The message is given once in the error file, once on the console and with one beep, and
  // nothing arrives in the area.
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "C:\\FIDO\\IN\\FILE1.ZIP doesn't exist\r\n");
  EXPECT_EQ(bbs.console.problems, std::vector<std::string>{"C:\\FIDO\\IN\\FILE1.ZIP doesn't exist"});
  EXPECT_EQ(bbs.console.beeps, 1);
  EXPECT_FALSE(bbs.has("C:\\FILES\\UTILS\\FILE1.ZIP"));
}

// Fails each file operation of one import in turn: the run ends with the
// error trap, and the delivered file exists afterwards in the inbound
// directory or in the area, never lost and never half-written.
TEST_F(ImportTest, AFailureAtAnyFileOperationNeverLosesTheDeliveredFile) {
  // A delivered FILE1.ZIP ("new") whose name is already in the area ("old").
  auto prepare = [](TestBbs& t, bool copy, int16_t dup) {
    // Each run gets its own TestBbs, so a failure injected into one run cannot affect the next.
    ConfigFile c = t.standardConfig();
    c.header.setInteger(h::kImportType, copy ? kFlagTrue : kFlagFalse);
    c.header.setInteger(h::kDuplicates, dup);
    t.put("C:\\FILES\\UTILS\\FILE1.ZIP", "old");
    t.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc d\r\nCrc " + crcText("new") + "\r\n");
    t.put("C:\\FIDO\\IN\\FILE1.ZIP", "new");
    return t.writeConfig(c);
  };
  for (bool copy : {false, true}) {
    for (int16_t dup : {stored(Duplicates::kOverwrite), stored(Duplicates::kKill)}) {
      size_t operations = 0;
      {
        // An undisturbed run, which only counts how many file calls one import makes.
        TestBbs probe;
        const std::string cfg = prepare(probe, copy, dup);
        auto r = probe.makeRun();
        ASSERT_EQ(runZeltran(parseArguments({cfg}), *r), 0);
        operations = probe.fs.calls().size();
      }
      // Fewer calls would mean the probe missed the import, and the loop would test little.
      ASSERT_GT(operations, 10u);
      for (size_t i = 0; i < operations; ++i) {
        SCOPED_TRACE("copy=" + std::to_string(copy) + " dup=" + std::to_string(dup) + " op " + std::to_string(i));
        TestBbs t;
        const std::string cfg = prepare(t, copy, dup);
        // Only call number i fails, with a disk-full error. Each later call succeeds.
        t.fs.failCallNumber(i, basic_error::kDiskFull);
        auto r = t.makeRun();
        int code = runZeltran(parseArguments({cfg}), *r);
        // A failed operation may end the run through the error trap (2) or be absorbed (0), but
        // never as a configuration error (1).
        EXPECT_TRUE(code == 0 || code == 2) << code;
        const bool inInbound = t.has("C:\\FIDO\\IN\\FILE1.ZIP") && t.get("C:\\FIDO\\IN\\FILE1.ZIP") == "new";
        const std::string placed = t.get("C:\\FILES\\UTILS\\FILE1.ZIP");
        EXPECT_TRUE(placed == "old" || placed == "new") << placed;
        if (dup == stored(Duplicates::kOverwrite)) {
          // Under Overwrite the new content must survive somewhere. Kill deletes the delivered
          // file by design, so it only needs the area file whole.
          EXPECT_TRUE(inInbound || placed == "new");
        }
        // No temporary file is left in the area.
        EXPECT_EQ(t.fs.find("C:\\FILES\\UTILS\\*.*", kAttrFiles), std::vector<std::string>{"FILE1.ZIP"});
      }
    }
  }
}

}  // namespace
}  // namespace zel
