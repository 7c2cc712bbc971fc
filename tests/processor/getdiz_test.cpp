#include "processor/getdiz.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/cp437.h"
#include "processor/direntry.h"
#include "processor/filecrc.h"
#include "processor/status_screen.h"
#include "processor/zeltran.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::ArchiveTool;
using testing::descriptionText;
using testing::makeArchive;
using testing::MemberSpec;
using testing::TestBbs;

constexpr char kChecking[] = "Checking for FILE_ID.DIZ or DESC.SDI...  Archive type is ";
const std::string kBar = std::string(31, ' ') + "| ";

// Keeps every text the status line shows, in order.
class StatusConsole : public testing::ScriptedConsole {
 public:
  void refresh(bool force) override {
    ScriptedConsole::refresh(force);
    std::string status = screen().rowText(22).substr(2, 76);
    status.erase(status.find_last_not_of(' ') + 1);
    if (!status.empty() && (statuses.empty() || statuses.back() != status)) statuses.push_back(status);
  }
  std::vector<std::string> statuses;
};

class GetDizTest : public ::testing::Test {
 protected:
  void start(ProcessRunner& runner) {
    run = std::make_unique<zel::Run>(Host{bbs.fs, bbs.clock, runner, console});
    run->inboundDir = "C:\\FIDO\\IN\\";
    DRAWSCRN(*run);
    console.statuses.clear();
  }
  // Delivers name with bytes and runs location 8 on it.
  void check(const std::string& name, const std::string& bytes) {
    bbs.put("C:\\FIDO\\IN\\" + name, bytes);
    run->tick.fileName = name;
    run->dizKind = 0;
    console.statuses.clear();
    checkArchiveDescription(*run);
  }
  std::string log() { return bbs.has("C:\\WORK\\ZELTRAN.LOG") ? bbs.get("C:\\WORK\\ZELTRAN.LOG") : ""; }
  std::string work(const std::string& name) {
    return bbs.has("C:\\WORK\\" + name) ? bbs.get("C:\\WORK\\" + name) : "(none)";
  }

  TestBbs bbs;
  StatusConsole console;
  std::unique_ptr<zel::Run> run;
};

TEST_F(GetDizTest, CommandLineReachingTheRunnerForEachType) {
  start(bbs.runner);
  const struct {
    const char* name;
    std::string head;
    const char* type;
    const char* command;
  } cases[] = {
      {"FILE1.ARC", "\x1A\x08", "ARC", "ARC E"}, {"FILE1.ARJ", "\x60\xEA", "ARJ", "ARJ E -e"},
      {"FILE1.LZH", "xx-lh5-", "LZH", "LHA E"},  {"FILE1.ZIP", "PK\x03\x04", "ZIP", "PKUNZIP -E"},
      {"FILE1.ZOO", "ZOO 2.10", "ZOO", "ZOO E"}, {"FILE1.PAK", "", "PAK", "PAK E"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.head;
    bytes.resize(30, 'x');
    if (c.head.empty()) bytes[28] = '\xFE';
    bbs.runner.commands.clear();
    check(c.name, bytes);
    const std::string path = std::string("C:\\FIDO\\IN\\") + c.name;
    EXPECT_EQ(bbs.runner.commands,
              (std::vector<std::string>{std::string(c.command) + " " + path + " FILE_ID.DIZ > ZELDIZ.TMP",
                                        std::string(c.command) + " " + path + " DESC.SDI > ZELDIZ.TMP"}))
        << c.name;
    EXPECT_EQ(console.statuses, (std::vector<std::string>{kChecking + std::string(c.type), "FILE_ID.DIZ not found.",
                                                          "DESC.SDI not found."}))
        << c.name;
    EXPECT_EQ(run->dizKind, 0);
  }

  // Not an archive, or never examined: nothing runs and nothing is shown.
  bbs.runner.commands.clear();
  check("FILE1.TXT", "PK\x03\x04 but a text file");
  check("FILE2.ZIP", "short");
  EXPECT_TRUE(bbs.runner.commands.empty());
  EXPECT_TRUE(console.statuses.empty());
}

TEST_F(GetDizTest, LeftoverDescriptionFilesAreDeletedAndNeverTaken) {
  start(bbs.runner);
  bbs.put("C:\\WORK\\FILE_ID.DIZ", "left by something else");
  bbs.put("C:\\WORK\\DESC.SDI", "left too");
  bbs.put("C:\\WORK\\ZELDIZ.TMP", "old output");
  check("FILE1.ZIP", "PK\x03\x04" + std::string(30, 'x'));
  EXPECT_EQ(run->dizKind, 0);
  EXPECT_FALSE(bbs.has("C:\\WORK\\FILE_ID.DIZ"));
  EXPECT_FALSE(bbs.has("C:\\WORK\\DESC.SDI"));
  EXPECT_FALSE(bbs.has("C:\\WORK\\ZELDIZ.TMP"));
}

struct ZipCase {
  const char* label;
  std::vector<MemberSpec> members;
  int dizKind;
  std::vector<std::string> statuses;  // after the "Checking" line
  std::string log;
};

TEST_F(GetDizTest, RealZipArchivesLengthsAndLogLines) {
  start(hostProcessRunner());
  const std::string zipPath = "C:\\FIDO\\IN\\FILE1.ZIP";
  const std::string dizLog = "D - FILE_ID.DIZ not used from archive " + zipPath + " - Length > 450 bytes.\r\n";
  const std::string sdiLog = "S - DECS.SDI not used from archive " + zipPath + " - Length > 85 bytes.\r\n";
  const std::vector<std::string> dizTooLong = {"FILE_ID.DIZ found.", "Updating ZELTRAN.LOG",
                                               "FILE_ID.DIZ is greater than 450 bytes"};
  const ZipCase cases[] = {
      {"FILE_ID.DIZ of 300 bytes",
       {{"FILE_ID.DIZ", descriptionText(300)}, {"DESC.SDI", "x"}},
       1,
       {"FILE_ID.DIZ found."},
       ""},
      {"FILE_ID.DIZ of exactly 470 bytes", {{"FILE_ID.DIZ", descriptionText(470)}}, 1, {"FILE_ID.DIZ found."}, ""},
      {"FILE_ID.DIZ of 471 bytes, then DESC.SDI",
       {{"FILE_ID.DIZ", descriptionText(471)}, {"DESC.SDI", descriptionText(60)}},
       2,
       {"FILE_ID.DIZ found.", "Updating ZELTRAN.LOG", "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI found."},
       dizLog},
      {"only a DESC.SDI of 60 bytes",
       {{"DESC.SDI", descriptionText(60)}},
       2,
       {"FILE_ID.DIZ not found.", "DESC.SDI found."},
       ""},
      {"DESC.SDI of exactly 80 bytes",
       {{"DESC.SDI", descriptionText(80)}},
       2,
       {"FILE_ID.DIZ not found.", "DESC.SDI found."},
       ""},
      {"DESC.SDI of 81 bytes",
       {{"DESC.SDI", descriptionText(81)}},
       0,
       {"FILE_ID.DIZ not found.", "DESC.SDI found.", "Updating ZELTRAN.LOG", "DESC.SDI is greater than 85 bytes"},
       sdiLog},
      {"neither", {{"README.TXT", "text"}}, 0, {"FILE_ID.DIZ not found.", "DESC.SDI not found."}, ""},
      {"both too long",
       {{"FILE_ID.DIZ", descriptionText(471)}, {"DESC.SDI", descriptionText(85)}},
       0,
       {"FILE_ID.DIZ found.", "Updating ZELTRAN.LOG", "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI found.",
        "Updating ZELTRAN.LOG", "DESC.SDI is greater than 85 bytes"},
       dizLog + sdiLog},
      {"member in a folder", {{"docs/file_id.diz", descriptionText(300)}}, 1, {"FILE_ID.DIZ found."}, ""},
      {"FILE_ID.DIZ is a symbolic link",
       {{"FILE_ID.DIZ", "/etc/passwd", true}},
       0,
       {"FILE_ID.DIZ not found.", "DESC.SDI not found."},
       ""},
  };
  for (const ZipCase& c : cases) {
    bbs.put("C:\\WORK\\ZELTRAN.LOG", "");
    check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, c.members));
    std::vector<std::string> statuses = {std::string(kChecking) + "ZIP"};
    statuses.insert(statuses.end(), c.statuses.begin(), c.statuses.end());
    EXPECT_EQ(run->dizKind, c.dizKind) << c.label;
    EXPECT_EQ(console.statuses, statuses) << c.label;
    EXPECT_EQ(log(), c.log) << c.label;
    // The one used stays for the listing; a rejected one is gone.
    EXPECT_EQ(bbs.has("C:\\WORK\\FILE_ID.DIZ"), c.dizKind == 1) << c.label;
    EXPECT_EQ(bbs.has("C:\\WORK\\DESC.SDI"), c.dizKind == 2) << c.label;
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELDIZ.TMP")) << c.label;
  }
  EXPECT_FALSE(testing::hostFileExists("/etc/passwd") && bbs.has("C:\\WORK\\FILE_ID.DIZ"));
}

TEST_F(GetDizTest, DamagedArchiveAndZipBomb) {
  start(hostProcessRunner());
  std::string damaged = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", descriptionText(300)}});
  damaged[damaged.find("FILE_ID.DIZ") + 20] ^= 0x55;  // inside the deflated data
  check("FILE1.ZIP", damaged);
  EXPECT_EQ(run->dizKind, 0);
  EXPECT_EQ(console.statuses.back(), "DESC.SDI not found.");

  bbs.put("C:\\WORK\\ZELTRAN.LOG", "");
  check("FILE1.ZIP", testing::zipBomb("FILE_ID.DIZ", 3'000'000'000));
  EXPECT_EQ(run->dizKind, 0);
  EXPECT_EQ(console.statuses,
            (std::vector<std::string>{std::string(kChecking) + "ZIP", "FILE_ID.DIZ found.", "Updating ZELTRAN.LOG",
                                      "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI not found."}));
  EXPECT_EQ(log(), "D - FILE_ID.DIZ not used from archive C:\\FIDO\\IN\\FILE1.ZIP - Length > 450 bytes.\r\n");
}

TEST_F(GetDizTest, LoggingOffRejectsWithoutALogLine) {
  start(hostProcessRunner());
  run->header.setInteger(h::kLogging, kFlagTrue);
  check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", descriptionText(500)}}));
  EXPECT_EQ(run->dizKind, 0);
  EXPECT_EQ(console.statuses,
            (std::vector<std::string>{std::string(kChecking) + "ZIP", "FILE_ID.DIZ found.",
                                      "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI not found."}));
  EXPECT_EQ(log(), "");
}

TEST_F(GetDizTest, EveryArchiveTypeWithItsRealTool) {
  start(hostProcessRunner());
  const std::string diz = descriptionText(300);
  const std::vector<MemberSpec> members = {{"FILE_ID.DIZ", diz}};
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
    std::string expected;
  } cases[] = {
      {"FILE1.ARJ", makeArchive(ArchiveTool::kArj, members), "ARJ", diz},
      {"FILE1.LZH", makeArchive(ArchiveTool::kLzh5, members), "LZH", diz},
      {"FILE1.ARC", makeArchive(ArchiveTool::kArc, members), "ARC", diz},
      {"ZELTEST.ZOO", testing::zooFixture(), "ZOO", testing::kZooFixtureDiz},
  };
  for (const auto& c : cases) {
    check(c.name, c.bytes);
    EXPECT_EQ(run->dizKind, 1) << c.name;
    EXPECT_EQ(console.statuses.front(), kChecking + std::string(c.type)) << c.name;
    EXPECT_EQ(work("FILE_ID.DIZ"), c.expected) << c.name;
  }
}

// What a terminal would be sent for rows of the screen, glyph by glyph.
std::string rendered(const Screen& s, int firstRow, int lastRow, bool unicode) {
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) appendTerminalGlyph(out, s.at(row, col).ch, unicode);
  }
  return out;
}

// The code points of UTF-8 text, or an empty list when it is malformed.
std::vector<char32_t> codePoints(const std::string& text) {
  std::vector<char32_t> points;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    size_t more = 0;
    char32_t cp = lead;
    if (lead >= 0xF0) {
      more = 3;
      cp = lead & 0x07;
    } else if (lead >= 0xE0) {
      more = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
      more = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0x80) {
      return {};
    }
    for (; more > 0; --more) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    points.push_back(cp);
  }
  return points;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

TEST_F(GetDizTest, AnsiArtDescriptionIsShownAsGlyphsNeverAsTerminalControls) {
  start(hostProcessRunner());
  // Every byte below 32 except the line ends and Ctrl-Z, which ends DOS text.
  std::string controls;
  for (int b = 0; b < 32; ++b) {
    if (b != '\r' && b != '\n' && b != 0x1A) controls += static_cast<char>(b);
  }
  const std::string first = "\x1B[1;31mRED\x1B[0m" + controls;
  const std::string second =
      "\x1B[2J\x1B]0;title\x07\x9B"
      "31m";
  check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", first + "\r\n" + second + "\r\n"}}));
  ASSERT_EQ(run->dizKind, 1);

  DirEntryInput entry;
  entry.fileName = "FILE1.ZIP";
  entry.sizeText = "123";
  entry.sizePad = 21 - 9 - 3;
  entry.listDate = "01-22-93";
  entry.dizKind = 1;
  std::string tail;
  SHOWDIR(*run, entry, tail);

  // The screen holds the very bytes, from column 34 of row 10 on.
  const Screen& s = console.screen();
  const std::string row10 = s.rowText(10);
  EXPECT_EQ(row10.substr(33, first.size()), first);
  EXPECT_EQ(s.rowText(11).substr(31, 2 + second.size()), "| " + second);

  for (bool unicode : {true, false}) {
    const std::string bytes = rendered(s, 10, 20, unicode);
    EXPECT_EQ(bytes.find('\x1B'), std::string::npos) << unicode;
    const std::vector<char32_t> points = codePoints(bytes);
    ASSERT_FALSE(points.empty()) << unicode;
    for (char32_t cp : points) EXPECT_FALSE(isControl(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  // So is every other byte a screen can hold.
  for (int b = 0; b < 256; ++b) {
    for (bool unicode : {true, false}) {
      std::string out;
      appendTerminalGlyph(out, static_cast<uint8_t>(b), unicode);
      const std::vector<char32_t> points = codePoints(out);
      ASSERT_EQ(points.size(), 1u) << b;
      EXPECT_FALSE(isControl(points[0])) << b;
    }
  }
}

// Whole runs of the processor with the real archivers.
class DescriptionImportTest : public ::testing::Test {
 protected:
  void deliver(const std::string& file, const std::string& content, const std::string& desc = "Tick description") {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%X", ~CRC32UPD(0xFFFFFFFFu, content.data(), content.size()));
    bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile " + file + "\r\nDesc " + desc + "\r\nCrc " + crc + "\r\n");
    bbs.put("C:\\FIDO\\IN\\" + file, content);
  }
  int runOnce() {
    current = bbs.makeRun();
    return runZeltran(parseArguments({bbs.writeConfig(config)}), *current);
  }
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
};

TEST_F(DescriptionImportTest, ListingEntriesAndLogLinesFromArchiveDescriptions) {
  bbs.processRunner = &hostProcessRunner();
  const std::string diz = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", "First line\r\nSecond line\r\nThird\r\n"}});
  deliver("FILE1.ZIP", diz);
  ASSERT_EQ(runOnce(), 0);
  const std::string sdi = makeArchive(ArchiveTool::kArj, {{"DESC.SDI", "One line from DESC.SDI\r\n"}});
  deliver("FILE2.ARJ", sdi);
  ASSERT_EQ(runOnce(), 0);
  const std::string tooLong = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", descriptionText(471)}});
  deliver("FILE3.ZIP", tooLong, "Tick description of file three");
  ASSERT_EQ(runOnce(), 0);
  // Not an archive: the description of the file before never carries over.
  deliver("FILE4.TXT", "Plain text, no archive at all");
  ASSERT_EQ(runOnce(), 0);

  const std::string received = kBar + "Received by: Zeltran 01-22-93 From:UTILS\r\n";
  auto first = [](const std::string& name, size_t size) {
    std::string sizeText = std::to_string(size);
    return name + std::string(21 - name.size() - sizeText.size(), ' ') + sizeText + "  01-22-93  ";
  };
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"),
            first("FILE1.ZIP", diz.size()) + "First line\r\n" + kBar + "Second line\r\n" + kBar + "Third\r\n" +
                received + first("FILE2.ARJ", sdi.size()) + "One line from DESC.SDI\r\n" + received +
                first("FILE3.ZIP", tooLong.size()) + "Tick description of file three\r\n" + received +
                first("FILE4.TXT", 29) + "Tick description\r\n" + received);
  const std::string log = bbs.get("C:\\WORK\\ZELTRAN.LOG");
  EXPECT_NE(log.find("D - FILE_ID.DIZ not used from archive C:\\FIDO\\IN\\FILE3.ZIP - Length > 450 bytes.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - File FILE3.ZIP received from UTILS.  Imported to C:\\FILES\\UTILS\\\r\n"), std::string::npos);
  // The run ends by deleting the description files.
  EXPECT_FALSE(bbs.has("C:\\WORK\\FILE_ID.DIZ"));
  EXPECT_FALSE(bbs.has("C:\\WORK\\DESC.SDI"));
}

TEST_F(DescriptionImportTest, SwitchOffRunsNoArchiver) {
  config.header.setInteger(h::kDizChecking, kFlagTrue);
  deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", "From the archive\r\n"}}));
  ASSERT_EQ(runOnce(), 0);
  EXPECT_TRUE(bbs.runner.commands.empty());
  EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("  Tick description\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zel
