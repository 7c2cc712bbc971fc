/*
 * Tests configuration loading through `runZeltran` and through `LOADCFG` directly. Each test takes
 * `TestBbs`'s standard config, changes one field or the raw bytes, writes it and runs. On a fault,
 * the run must end with exit code 1. It must also replace ZELTRAN.ERR with the message and CRLF,
 * and copy the message into the run's last status. On success, the tests check the area table,
 * including the unknown entry placed after the real areas, and that folder values always end in a
 * backslash.
 */
#include "processor/loadcfg.h"

#include <gtest/gtest.h>

#include <functional>

#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;

// Collects what a failed or finished run leaves behind: exit code, error file text, last status
// and screen row 24, where the ESC hint is shown.
struct Outcome {
  int exitCode;
  std::string errorFile;
  std::string status;
  std::string hintRow;
};

Outcome runWith(TestBbs& bbs, const std::string& configName) {
  auto run = bbs.makeRun();
  int code = runZeltran(parseArguments({configName}), *run);
  // An absent error file reads as an empty string, so a missing file and an empty one compare the
  // same.
  Outcome o{code, bbs.has("C:\\WORK\\ZELTRAN.ERR") ? bbs.get("C:\\WORK\\ZELTRAN.ERR") : "", run->lastStatus,
            bbs.console.screen().rowText(24)};
  return o;
}

struct ErrorCase {
  const char* name;
  std::function<void(ConfigFile&, TestBbs&)> change;
  std::string message;
  // Whether row 24 still shows "Press <ESC> to abort" after the failure; only the
  // missing-batch-file case sets it.
  bool hintKept = false;
};

TEST(LoadcfgTest, EveryConfigurationErrorReplacesTheErrorFileAndEndsWithCodeOne) {
  const std::string blanks32(32, ' ');
  const ErrorCase cases[] = {
      {"inbound blank", [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kInboundDir, ""); },
       "Config file error - The Inbound directory was not specified"},
      {"default DOS blank", [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kDefaultDosDir, ""); },
       "Config file error - The default DOS directory was not specified"},
      {"default DOS missing",
       [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kDefaultDosDir, "C:\\FILES\\GONE\\"); },
       "Config file error - The default DOS directory C:\\FILES\\GONE\\ doesn't exist."},
      {"PCB DIR blank", [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kDefaultPcbDir, ""); },
       "Config file error - The default PCB DIR file was not specified"},
      {"PCB DIR missing", [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kDefaultPcbDir, "C:\\PCB\\NO.DIR"); },
       "Config file error - The default PCB DIR file C:\\PCB\\NO.DIR doesn't exist."},
      {"DOWNLOAD.TXT missing",
       [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT"); },
       "Config file error - The specified DOWNLOAD.TXT file C:\\PCB\\DOWNLOAD.TXT doesn't exist."},
      {"batch missing, hint stays",
       [&](ConfigFile& c, TestBbs&) { c.header.setText(h::kBatchFile, "@C:\\BIN\\AFTER.SH"); },
       "Config file error - The specified batch file @C:\\BIN\\AFTER.SH doesn't exist.", true},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBbs bbs;
    // The older line is seeded so the exact-match check below proves the file is replaced rather
    // than appended to.
    bbs.put("C:\\WORK\\ZELTRAN.ERR", "an older line\r\n");
    ConfigFile config = bbs.standardConfig();
    c.change(config, bbs);
    Outcome o = runWith(bbs, bbs.writeConfig(config));
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.errorFile, c.message + "\r\n");
    EXPECT_EQ(o.status, c.message);
    // The batch file is named with a leading '@' and still reported as missing, while the hint row
    // survives.
    EXPECT_EQ(o.hintRow.find("Press <ESC> to abort") != std::string::npos, c.hintKept);
    // Three 700 Hz tones with pauses between them.
    EXPECT_EQ(bbs.console.tones,
              (std::vector<std::pair<int, int>>{{700, 1}, {32400, 1}, {700, 1}, {32400, 1}, {700, 1}}));
  }
}

TEST(LoadcfgTest, MissingInboundDirectoryHasTwoBlanksInTheFileAndOneOnScreen) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setText(h::kInboundDir, "C:\\FIDO\\NOWHERE\\");
  Outcome o = runWith(bbs, bbs.writeConfig(config));
  EXPECT_EQ(o.exitCode, 1);
  // The file text has two spaces before "doesn't" and the status has one; both are pinned so
  // neither gets normalized.
  EXPECT_EQ(o.errorFile, "Config file error - The Inbound directory C:\\FIDO\\NOWHERE\\  doesn't exist.\r\n");
  EXPECT_EQ(o.status, "Config file error - The Inbound directory C:\\FIDO\\NOWHERE\\ doesn't exist.");
}

TEST(LoadcfgTest, NewNulFilledFileFailsOnTheInboundDirectory) {
  TestBbs bbs;
  // A freshly created, NUL-filled file fails on the inbound folder, not as "not specified". The
  // field loads as 31 NULs with a backslash appended, so NULs are not treated as blank.
  createConfigFile(*bbs.hostFs, bbs.host("C:\\WORK\\NEW.CFG"));
  Outcome o = runWith(bbs, "C:\\WORK\\NEW.CFG");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.errorFile,
            "Config file error - The Inbound directory " + std::string(31, '\0') + "\\  doesn't exist.\r\n");
}

TEST(LoadcfgTest, MissingConfigurationFileAndUnreadableOnes) {
  TestBbs bbs;
  Outcome o = runWith(bbs, "C:\\WORK\\NONE.CFG");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.errorFile, "Error - configuration file C:\\WORK\\NONE.CFG doesn't exist.\r\n");

  // 100 bytes is under the 313-byte header the message names.
  bbs.put("C:\\WORK\\SHORT.CFG", std::string(100, '\0'));
  o = runWith(bbs, "C:\\WORK\\SHORT.CFG");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.errorFile,
            "Config file error - The configuration file C:\\WORK\\SHORT.CFG is shorter than 313 bytes.\r\n");

  ConfigFile config = bbs.standardConfig();
  std::string path = bbs.writeConfig(config);
  std::string bytes = bbs.get(path);
  // Dropping the final byte leaves the second of the standard config's 2 area records incomplete.
  bbs.put(path, bytes.substr(0, bytes.size() - 1));
  o = runWith(bbs, path);
  EXPECT_EQ(o.errorFile, "Config file error - The configuration file " + path + " holds fewer than its 2 areas.\r\n");

  config.header.setInteger(h::kAreaCount, -3);
  // Only the 313-byte header is written, so with a count of -3 the negative-count check must come
  // before any area shortfall check.
  bbs.put(path, std::string(reinterpret_cast<const char*>(config.header.bytes().data()), 313));
  o = runWith(bbs, path);
  EXPECT_EQ(o.errorFile, "Config file error - The configuration file " + path + " has a negative area count.\r\n");
}

TEST(LoadcfgTest, BuildsTheAreaTableWithTheUnknownEntryAndOptionalFiles) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  // A second area also named UTILS, appended after the standard two, making 3 areas at indexes 1
  // to 3.
  config.areas.push_back(TestBbs::areaRecord({"UTILS", "C:\\OTHER\\", "C:\\PCB\\OTHER.DIR", "", ""}));
  config.header.setText(h::kDefaultMsgBase, "C:\\PCB\\MSGS\\UNKNOWN");
  // Never assigned: NUL bytes, no check.
  config.header.setText(h::kDownloadTxt, std::string(32, '\0'));
  bbs.put("C:\\BIN\\AFTER.SH", "#!/bin/sh\n");
  config.header.setText(h::kBatchFile, "@C:\\BIN\\AFTER.SH");
  auto run = bbs.makeRun();
  // Called without `runZeltran` so the loaded fields can be read straight off the run.
  LOADCFG(*run, bbs.writeConfig(config));

  EXPECT_EQ(run->inboundDir, "C:\\FIDO\\IN\\");
  // A NUL-filled DOWNLOAD.TXT field loads as empty and skips the existence check, unlike the
  // named-but-missing case.
  EXPECT_EQ(run->downloadTxt, "");
  EXPECT_EQ(run->batchFile, "@C:\\BIN\\AFTER.SH");
  ASSERT_EQ(run->areas.count(), 3);
  EXPECT_EQ(run->areas[1].dosDir, "C:\\FILES\\UTILS\\");
  EXPECT_EQ(run->areas[2].areaPassword, "SECRET");
  EXPECT_EQ(run->areas.lookup("UTILS"), 1);  // the first of two equal names
  // An unmatched name resolves to the unknown entry, filled from the header defaults for DOS
  // folder, PCB DIR file and message base.
  const Area& unknown = run->areas[run->areas.lookup("NOSUCH")];
  EXPECT_EQ(unknown.areaName, "UNKNOWN");
  EXPECT_EQ(unknown.dosDir, "C:\\FILES\\DEFAULT\\");
  EXPECT_EQ(unknown.pcbDirFile, "C:\\PCB\\DEFAULT.DIR");
  EXPECT_EQ(unknown.msgBase, "C:\\PCB\\MSGS\\UNKNOWN");
  // Row 3 shows the inbound folder starting at column 46; the 11 characters are the whole path.
  EXPECT_EQ(bbs.console.screen().rowText(3).substr(46, 11), "C:\\FIDO\\IN\\");
}

TEST(LoadcfgTest, ZeroAreasLeaveOnlyTheUnknownEntry) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.areas.clear();
  auto run = bbs.makeRun();
  LOADCFG(*run, bbs.writeConfig(config));
  EXPECT_EQ(run->areas.count(), 0);
  // With no areas the unknown entry sits at index 1, that is count plus one, so every lookup, even
  // UTILS, lands on it.
  EXPECT_EQ(run->areas.lookup("UTILS"), 1);
  EXPECT_EQ(run->areas[1].areaName, "UNKNOWN");
}

// Paths are built by appending names to folder values: without its closing
// backslash an area's files would land beside its folder as UTILSNAME.ZIP.
TEST(LoadcfgTest, FolderValuesWithoutClosingBackslashAreFolders) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setText(h::kInboundDir, "C:\\FIDO\\IN");
  config.header.setText(h::kDefaultDosDir, "C:\\FILES\\DEFAULT");
  config.areas[0].setText(layout::area::kDosDir, "C:\\FILES\\UTILS");
  auto run = bbs.makeRun();
  LOADCFG(*run, bbs.writeConfig(config));
  EXPECT_EQ(run->inboundDir, "C:\\FIDO\\IN\\");
  EXPECT_EQ(run->areas[run->areas.find("UTILS")].dosDir, "C:\\FILES\\UTILS\\");
  // The header's default folder gains its backslash too, seen through the unknown entry that
  // copies it.
  EXPECT_EQ(run->areas[run->areas.unknownIndex()].dosDir, "C:\\FILES\\DEFAULT\\");
}

}  // namespace
}  // namespace zel
