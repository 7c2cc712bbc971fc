/*
 * Tests the search for a description inside a delivered archive, both alone through
 * checkArchiveDescription and inside whole runs of runZeltran. GetDizTest builds a Run over a
 * TestBbs whose console records each distinct status line and whose reader records what the import
 * window showed at each member read; start() must run before check(), because check() uses the Run
 * that start() makes. The cases cover which members are asked for and with what caps, the log
 * lines, the length limits and unreadable archives. They also check that the work folder is left
 * alone and that control bytes reach the screen and listing as blanks. DescriptionImportTest
 * delivers a tick and its file, runs the processor and compares the UTILS.DIR listing it writes.
 */
#include "processor/getdiz.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

using namespace std::string_literals;

namespace h = layout::header;
using testing::ArchiveMember;
using testing::ArchiveTool;
using testing::descriptionText;
using testing::makeArchive;
using testing::TestBbs;

// Status text shown before the archive type name; the tests append the type, such as "ZIP", to get
// the first status of each check.
constexpr char kChecking[] = "Checking for FILE_ID.DIZ or DESC.SDI...  Archive type is ";
// Prefix of every continuation line of a listing entry, 31 blanks then "| ", used to build the
// expected UTILS.DIR text.
const std::string kBar = std::string(31, ' ') + "| ";

// Keeps every text the status line shows, in order.
class StatusConsole : public testing::ScriptedConsole {
 public:
  // After the base refresh, takes columns 3 to 78 of row 22 and trims trailing blanks. It records
  // the text only when it differs from the last one recorded, so a status redrawn several times
  // counts once. The same text still appears twice when another status comes between the two.
  void refresh(bool force) override {
    ScriptedConsole::refresh(force);
    std::string status = screen().rowText(22).substr(2, 76);
    // On an all-blank row, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
    // is erased and nothing is recorded.
    status.erase(status.find_last_not_of(' ') + 1);
    if (!status.empty() && (statuses.empty() || statuses.back() != status)) statuses.push_back(status);
  }
  std::vector<std::string> statuses;
};

// Remembers what the import window showed when each read was asked for.
class WatchingReader : public testing::FakeArchiveReader {
 public:
  explicit WatchingReader(const Screen& screen) : screen_(screen) {}
  // Row 10 is read before delegating, so the test sees the DOS command that was on screen when
  // this member was asked for.
  MemberRead readMember(ArchiveKind kind, const std::string& path, std::string_view member, size_t cap) override {
    std::string row = screen_.rowText(10);
    row.erase(row.find_last_not_of(' ') + 1);
    windowRows.push_back(row);
    return FakeArchiveReader::readMember(kind, path, member, cap);
  }
  std::vector<std::string> windowRows;

 private:
  const Screen& screen_;
};

class GetDizTest : public ::testing::Test {
 protected:
  // Real archives, unless a test fakes the reader's answers.
  void start(bool fake = false) {
    // With fake set, no delegate is given, so the reader answers only from its answers map;
    // otherwise reads go to the real archives of the test BBS.
    if (!fake) reader.delegate = &bbs.archives;
    run = std::make_unique<zel::Run>(Host{bbs.fs, bbs.clock, bbs.runner, reader, console});
    run->inboundDir = "C:\\FIDO\\IN\\";
    // The screen is drawn first so the status line and window exist. The statuses of that drawing
    // are then dropped, and the work folder is snapshotted for later comparison.
    DRAWSCRN(*run);
    console.statuses.clear();
    workBefore = workNames();
  }
  // Sorted names in C:\WORK except ZELTRAN.LOG, which a check may append to; equality with
  // workBefore shows that a check created nothing else there.
  std::vector<std::string> workNames() {
    std::vector<std::string> names = bbs.fs.find("C:\\WORK\\*.*", kAttrFiles);
    std::sort(names.begin(), names.end());
    names.erase(std::remove(names.begin(), names.end(), "ZELTRAN.LOG"), names.end());
    return names;
  }
  // Delivers name with bytes and runs location 8 on it.
  void check(const std::string& name, const std::string& bytes) {
    bbs.put("C:\\FIDO\\IN\\" + name, bytes);
    // Cleared on each call so that every recorded list starts with the "Checking" status of this
    // check.
    console.statuses.clear();
    found = checkArchiveDescription(*run, "C:\\FIDO\\IN\\" + name);
  }
  std::string log() { return bbs.has("C:\\WORK\\ZELTRAN.LOG") ? bbs.get("C:\\WORK\\ZELTRAN.LOG") : ""; }

  TestBbs bbs;
  StatusConsole console;
  WatchingReader reader{console.screen()};
  std::unique_ptr<zel::Run> run;
  std::vector<std::string> workBefore;
  Description found;
};

// The fake reader answers nothing, so every member comes back not found and both reads happen for
// each archive type.
TEST_F(GetDizTest, ReaderIsAskedForEachTypeAndTheDosCommandIsShown) {
  start(true);
  const struct {
    const char* name;
    std::string head;
    const char* type;
    ArchiveKind kind;
    const char* command;
  } cases[] = {
      {"FILE1.ARC", "\x1A\x08", "ARC", ArchiveKind::kArc, "ARC E"},
      {"FILE1.ARJ", "\x60\xEA", "ARJ", ArchiveKind::kArj, "ARJ E -e"},
      {"FILE1.LZH", "xx-lh5-", "LZH", ArchiveKind::kLzh, "LHA E"},
      {"FILE1.ZIP", "PK\x03\x04", "ZIP", ArchiveKind::kZip, "PKUNZIP -E"},
      {"FILE1.ZOO", "ZOO 2.10", "ZOO", ArchiveKind::kZoo, "ZOO E"},
      {"FILE1.PAK", "", "PAK", ArchiveKind::kPak, "PAK E"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.head;
    // Each header is padded to 30 bytes with 'x'; the PAK case has no leading bytes and sets byte
    // 28 to FEh instead.
    bytes.resize(30, 'x');
    if (c.head.empty()) bytes[28] = '\xFE';
    reader.calls.clear();
    reader.windowRows.clear();
    check(c.name, bytes);
    const std::string path = std::string("C:\\FIDO\\IN\\") + c.name;
    // Exactly two reads per archive, by host path: FILE_ID.DIZ capped at 470 bytes, then DESC.SDI
    // capped at 80.
    ASSERT_EQ(reader.calls.size(), 2u) << c.name;
    for (const auto& call : reader.calls) {
      EXPECT_EQ(call.kind, c.kind) << c.name;
      EXPECT_EQ(call.path, bbs.host(path)) << c.name;
    }
    EXPECT_EQ(reader.calls[0].member, "FILE_ID.DIZ");
    EXPECT_EQ(reader.calls[0].cap, 470u);
    EXPECT_EQ(reader.calls[1].member, "DESC.SDI");
    EXPECT_EQ(reader.calls[1].cap, 80u);
    // The window shows the DOS command for the type, the inbound path and the member, once for
    // each read.
    EXPECT_EQ(reader.windowRows, (std::vector<std::string>{std::string(c.command) + " " + path + " FILE_ID.DIZ",
                                                           std::string(c.command) + " " + path + " DESC.SDI"}));
    EXPECT_EQ(console.statuses, (std::vector<std::string>{kChecking + std::string(c.type), "FILE_ID.DIZ not found.",
                                                          "DESC.SDI not found."}))
        << c.name;
    // Kind 0 means no archive description was kept; the other cases show 1 for FILE_ID.DIZ and 2
    // for DESC.SDI.
    EXPECT_EQ(found.kind, 0);
    // The window is cleared afterwards.
    EXPECT_EQ(console.screen().rowText(10), std::string(80, ' '));
  }

  // Not an archive, or never examined: nothing is read and nothing is shown.
  reader.calls.clear();
  // A .TXT name with a ZIP signature, and a .ZIP name on five bytes with no signature: neither
  // reaches the reader nor sets a status.
  check("FILE1.TXT", "PK\x03\x04 but a text file");
  check("FILE2.ZIP", "short");
  EXPECT_TRUE(reader.calls.empty());
  EXPECT_TRUE(console.statuses.empty());
}

// An unreadable FILE_ID.DIZ ends the check at once. It causes one read and one "D - " log line
// with the reader's reason, and DESC.SDI is never asked for.
TEST_F(GetDizTest, UnreadableArchiveIsLoggedOnceAndNotReadAgain) {
  start(true);
  const MemberRead stopped{MemberRead::kUnreadable, "", "archiver stopped after 5 seconds"};
  reader.answers["FILE_ID.DIZ"] = stopped;
  check("FILE1.ZOO", "ZOO 2.10" + std::string(30, 'x'));
  EXPECT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(found.kind, 0);
  EXPECT_EQ(console.statuses, (std::vector<std::string>{std::string(kChecking) + "ZOO", "Updating ZELTRAN.LOG",
                                                        "FILE_ID.DIZ not found."}));
  EXPECT_EQ(log(),
            "D - FILE_ID.DIZ not read from archive C:\\FIDO\\IN\\FILE1.ZOO - archiver stopped after 5 seconds.\r\n");

  // FILE_ID.DIZ absent, then DESC.SDI unreadable.
  bbs.put("C:\\WORK\\ZELTRAN.LOG", "");
  reader.calls.clear();
  reader.answers.clear();
  reader.answers["DESC.SDI"] = stopped;
  check("FILE1.ZOO", "ZOO 2.10" + std::string(30, 'x'));
  EXPECT_EQ(reader.calls.size(), 2u);
  EXPECT_EQ(found.kind, 0);
  EXPECT_EQ(log(),
            "S - DESC.SDI not read from archive C:\\FIDO\\IN\\FILE1.ZOO - archiver stopped after 5 seconds.\r\n");
}

// Stray FILE_ID.DIZ and DESC.SDI files already in C:\WORK are neither taken as the archive's
// description nor changed.
TEST_F(GetDizTest, FilesInTheCurrentDirectoryAreNeverTakenNorTouched) {
  bbs.put("C:\\WORK\\FILE_ID.DIZ", "left by something else");
  bbs.put("C:\\WORK\\DESC.SDI", "left too");
  start();
  check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"README.TXT", "text"}}));
  EXPECT_EQ(found.kind, 0);
  EXPECT_EQ(found.text, "");
  EXPECT_EQ(bbs.get("C:\\WORK\\FILE_ID.DIZ"), "left by something else");
  EXPECT_EQ(bbs.get("C:\\WORK\\DESC.SDI"), "left too");
  EXPECT_EQ(workNames(), workBefore);
}

struct ZipCase {
  const char* label;
  std::vector<ArchiveMember> members;
  int dizKind;
  std::vector<std::string> statuses;  // after the "Checking" line
  std::string log;
  std::string text;  // the description kept
};

// The cases show FILE_ID.DIZ kept up to 470 bytes and DESC.SDI up to 80, while the log and status
// texts carry the figures 450 and 85. A FILE_ID.DIZ that is too long still lets DESC.SDI be tried.
// A member inside a folder, in lower case, is still found.
TEST_F(GetDizTest, RealZipArchivesLengthsAndLogLines) {
  start();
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
       "",
       descriptionText(300)},
      {"FILE_ID.DIZ of exactly 470 bytes",
       {{"FILE_ID.DIZ", descriptionText(470)}},
       1,
       {"FILE_ID.DIZ found."},
       "",
       descriptionText(470)},
      {"FILE_ID.DIZ of 471 bytes, then DESC.SDI",
       {{"FILE_ID.DIZ", descriptionText(471)}, {"DESC.SDI", descriptionText(60)}},
       2,
       {"FILE_ID.DIZ found.", "Updating ZELTRAN.LOG", "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI found."},
       dizLog,
       descriptionText(60)},
      {"only a DESC.SDI of 60 bytes",
       {{"DESC.SDI", descriptionText(60)}},
       2,
       {"FILE_ID.DIZ not found.", "DESC.SDI found."},
       "",
       descriptionText(60)},
      {"DESC.SDI of exactly 80 bytes",
       {{"DESC.SDI", descriptionText(80)}},
       2,
       {"FILE_ID.DIZ not found.", "DESC.SDI found."},
       "",
       descriptionText(80)},
      {"DESC.SDI of 81 bytes",
       {{"DESC.SDI", descriptionText(81)}},
       0,
       {"FILE_ID.DIZ not found.", "DESC.SDI found.", "Updating ZELTRAN.LOG", "DESC.SDI is greater than 85 bytes"},
       sdiLog,
       ""},
      {"neither", {{"README.TXT", "text"}}, 0, {"FILE_ID.DIZ not found.", "DESC.SDI not found."}, "", ""},
      {"both too long",
       {{"FILE_ID.DIZ", descriptionText(471)}, {"DESC.SDI", descriptionText(85)}},
       0,
       {"FILE_ID.DIZ found.", "Updating ZELTRAN.LOG", "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI found.",
        "Updating ZELTRAN.LOG", "DESC.SDI is greater than 85 bytes"},
       dizLog + sdiLog,
       ""},
      {"member in a folder",
       {{"docs/file_id.diz", descriptionText(300)}},
       1,
       {"FILE_ID.DIZ found."},
       "",
       descriptionText(300)},
      // A member that is there but cannot be read is logged; the archive is
      // not asked again for DESC.SDI.
      {"FILE_ID.DIZ is a symbolic link",
       {{"FILE_ID.DIZ", "/etc/passwd", true}, {"DESC.SDI", "x"}},
       0,
       {"Updating ZELTRAN.LOG", "FILE_ID.DIZ not found."},
       "D - FILE_ID.DIZ not read from archive " + zipPath + " - FILE_ID.DIZ in the archive is not a regular file.\r\n",
       ""},
  };
  // The log is reset before each case, and the expected statuses are the "Checking ... ZIP" line
  // followed by those of the case.
  for (const ZipCase& c : cases) {
    bbs.put("C:\\WORK\\ZELTRAN.LOG", "");
    check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, c.members));
    std::vector<std::string> statuses = {std::string(kChecking) + "ZIP"};
    statuses.insert(statuses.end(), c.statuses.begin(), c.statuses.end());
    EXPECT_EQ(found.kind, c.dizKind) << c.label;
    EXPECT_EQ(console.statuses, statuses) << c.label;
    EXPECT_EQ(log(), c.log) << c.label;
    // The text is compared only when something was kept, since kind 0 leaves it unspecified.
    if (c.dizKind != 0) {
      EXPECT_EQ(found.text, c.text) << c.label;
    }
    // Nothing is ever written where the run works.
    EXPECT_EQ(workNames(), workBefore) << c.label;
  }
}

TEST_F(GetDizTest, DamagedArchiveAndZipBomb) {
  start();
  std::string damaged = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", descriptionText(300)}});
  // One byte is flipped 20 bytes after the first occurrence of the member name. The reader then
  // fails, and only the fixed start of the log line is checked, not the reason.
  damaged[damaged.find("FILE_ID.DIZ") + 20] ^= 0x55;  // inside the deflated data
  check("FILE1.ZIP", damaged);
  EXPECT_EQ(found.kind, 0);
  EXPECT_EQ(console.statuses.back(), "FILE_ID.DIZ not found.");
  EXPECT_EQ(log().rfind("D - FILE_ID.DIZ not read from archive C:\\FIDO\\IN\\FILE1.ZIP - ", 0), 0u) << log();

  bbs.put("C:\\WORK\\ZELTRAN.LOG", "");
  // A member claiming three billion bytes counts as found but too long, not as unreadable, so
  // DESC.SDI is still asked for afterwards.
  check("FILE1.ZIP", testing::zipBomb("FILE_ID.DIZ", 3'000'000'000));
  EXPECT_EQ(found.kind, 0);
  EXPECT_EQ(console.statuses,
            (std::vector<std::string>{std::string(kChecking) + "ZIP", "FILE_ID.DIZ found.", "Updating ZELTRAN.LOG",
                                      "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI not found."}));
  EXPECT_EQ(log(), "D - FILE_ID.DIZ not used from archive C:\\FIDO\\IN\\FILE1.ZIP - Length > 450 bytes.\r\n");
}

TEST_F(GetDizTest, LoggingOffRejectsWithoutALogLine) {
  start();
  // Setting this field to kFlagTrue is what the test name calls logging off: the rejection shows
  // its status but writes no log line and no "Updating" status.
  run->header.setInteger(h::kLogging, kFlagTrue);
  check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", descriptionText(500)}}));
  EXPECT_EQ(found.kind, 0);
  EXPECT_EQ(console.statuses,
            (std::vector<std::string>{std::string(kChecking) + "ZIP", "FILE_ID.DIZ found.",
                                      "FILE_ID.DIZ is greater than 450 bytes", "DESC.SDI not found."}));
  EXPECT_EQ(log(), "");
}

// The ZOO case uses a fixture and its own expected text instead of an archive made by a tool.
TEST_F(GetDizTest, EveryArchiveTypeWithItsRealTool) {
  start();
  const std::string diz = descriptionText(300);
  const std::vector<ArchiveMember> members = {{"FILE_ID.DIZ", diz}};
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
    EXPECT_EQ(found.kind, 1) << c.name;
    EXPECT_EQ(console.statuses.front(), kChecking + std::string(c.type)) << c.name;
    EXPECT_EQ(found.text, c.expected) << c.name;
  }
  EXPECT_EQ(workNames(), workBefore);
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

// C0 controls, DEL and the C1 range 80h to 9Fh.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

TEST_F(GetDizTest, AnsiArtDescriptionIsShownWithBlanksForItsControlBytes) {
  start();
  // Every byte below 32 except the line ends and Ctrl-Z, which ends DOS text.
  std::string controls;
  // 29 bytes: 0 to 31 without CR, LF and 1Ah.
  for (int b = 0; b < 32; ++b) {
    if (b != '\r' && b != '\n' && b != 0x1A) controls += static_cast<char>(b);
  }
  const std::string first = "\x1B[1;31mRED\x1B[0m" + controls + "\x7F";
  const std::string second =
      "\x1B[2J\x1B]0;title\x07\x9B"
      "31m";
  check("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", first + "\r\n" + second + "\r\n"}}));
  ASSERT_EQ(found.kind, 1);

  DirEntryInput entry;
  entry.fileName = "FILE1.ZIP";
  entry.sizeText = "123";
  // Pads FILE1.ZIP (9 characters) and "123" (3) out to 21 columns: 21 - 9 - 3 = 9 blanks.
  entry.sizePad = 21 - 9 - 3;
  entry.listDate = "01-22-93";
  entry.dizKind = 1;
  entry.dizText = found.text;
  std::string tail;
  SHOWDIR(*run, entry, tail);

  // From column 34 of row 10 on; CP437 bytes from 80h up are glyphs and stay.
  const Screen& s = console.screen();
  // ESC becomes a blank while "[1;31m" stays; the 29 control bytes and DEL become 30 blanks.
  EXPECT_EQ(s.rowText(10).substr(33, first.size()), " [1;31mRED [0m" + std::string(controls.size() + 1, ' '));
  // ESC and BEL become blanks, while 9Bh is a CP437 glyph and stays.
  EXPECT_EQ(s.rowText(11).substr(31, 2 + second.size()),
            "|  [2J ]0;title \x9B"
            "31m");

  // In both output modes, the rendered rows 10 to 20 contain no ESC and decode to code points with
  // no control among them.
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
  // Writes A.TIC for area UTILS with the file's CRC in uppercase hex without leading zeros. Each
  // call overwrites the previous tick.
  void deliver(const std::string& file, const std::string& content, const std::string& desc = "Tick description") {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%X", ~CRC32UPD(0xFFFFFFFFu, content.data(), content.size()));
    bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile " + file + "\r\nDesc " + desc + "\r\nCrc " + crc + "\r\n");
    bbs.put("C:\\FIDO\\IN\\" + file, content);
  }
  // A fresh Run and a freshly written config each time, so config changes made between runs take
  // effect.
  int runOnce() {
    current = bbs.makeRun();
    return runZeltran(parseArguments({bbs.writeConfig(config)}), *current);
  }
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
};

TEST_F(DescriptionImportTest, ListingEntriesAndLogLinesFromArchiveDescriptions) {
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
  // Pads name and size to 21 columns; FILE4.TXT with size 29 gets 21 - 9 - 2 = 10 blanks.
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
  // The descriptions never were files of the run's own.
  EXPECT_EQ(bbs.fs.find("C:\\WORK\\*.*", kAttrFiles).size(), 2u);  // ZEL.CFG and ZELTRAN.LOG
}

// A tick description of several lines gives way to the archive's own, and
// is laid out as one when DIZ checking is off.
TEST_F(DescriptionImportTest, ArchiveDescriptionWinsOverTheTicksLines) {
  const std::string zip = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", "From the archive\r\n"}});
  const std::string size = std::to_string(zip.size());
  // 12 is 21 minus the 9 characters of FILE1.ZIP.
  const std::string first = "FILE1.ZIP" + std::string(12 - size.size(), ' ') + size + "  01-22-93  ";
  const std::string received = kBar + "Received by: Zeltran 01-22-93 From:UTILS\r\n";
  for (const bool dizOn : {true, false}) {
    SCOPED_TRACE(dizOn ? "DIZ checking on" : "off");
    deliver("FILE1.ZIP", zip, "One line\r\nLDesc From the tick\r\nLDesc its second line");
    // kFlagFalse turns DIZ checking on and kFlagTrue turns it off.
    config.header.setInteger(h::kDizChecking, dizOn ? kFlagFalse : kFlagTrue);
    // The listing is emptied before each pass so each expectation holds one entry.
    bbs.put("C:\\PCB\\UTILS.DIR", "");
    ASSERT_EQ(runOnce(), 0);
    EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"),
              dizOn ? first + "From the archive\r\n" + received
                    : first + "From the tick\r\n" + kBar + "its second line\r\n" + received);
  }
}

TEST_F(DescriptionImportTest, ControlBytesOfAnArchiveDescriptionReachTheListingAsBlanks) {
  // ESC, NUL, tab, BEL and DEL become blanks, CP437 B0h and DBh stay, and everything from Ctrl-Z
  // on is dropped.
  const std::string zip = makeArchive(
      ArchiveTool::kZip,
      {{"FILE_ID.DIZ", "Cool\x1B[5mTool\0!\r\nline\ttwo\x07\x7F\r\n\xB0\xDB art\x1ASAUCE00 \x01\x02\r\n"s}});
  deliver("FILE1.ZIP", zip);
  ASSERT_EQ(runOnce(), 0);
  const std::string sizeText = std::to_string(zip.size());
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"),
            "FILE1.ZIP" + std::string(12 - sizeText.size(), ' ') + sizeText + "  01-22-93  Cool [5mTool !\r\n" + kBar +
                "line two  \r\n" + kBar + "\xB0\xDB art\r\n" + kBar + "Received by: Zeltran 01-22-93 From:UTILS\r\n");
}

// A ZOO script that never ends is first on PATH, and the reader is limited to one second. The run
// still finishes within four seconds using the tick description, logs why, and never asks for
// DESC.SDI.
TEST_F(DescriptionImportTest, ArchiverThatHangsIsStoppedAndTheTickDescriptionIsUsed) {
  const std::string bin = bbs.dir / "bin";
  testing::makeHostDir(bin);
  testing::writeHostFile(bin + "/ZOO", "#!/bin/sh\nwhile :; do sleep 1; done\n");
  ::chmod((bin + "/ZOO").c_str(), 0755);
  testing::ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  HostArchiveReader limited(hostProcessRunner(), ProcessLimits{std::chrono::seconds(1), 256u << 20, 1, 64 * 1024});
  bbs.archiveReader = &limited;
  deliver("FILE1.ZOO", testing::zooFixture());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runOnce(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(current->lastStatus, "1 file(s) processed and 1 imported in 0 seconds!");
  const std::string sizeText = std::to_string(testing::zooFixture().size());
  // 51 bytes: the 21-column name and size, "  01-22-93  " (12) and "Tick description\r\n" (18).
  EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR").substr(0, 51),
            "FILE1.ZOO" + std::string(12 - sizeText.size(), ' ') + sizeText + "  01-22-93  Tick description\r\n");
  const std::string log = bbs.get("C:\\WORK\\ZELTRAN.LOG");
  const std::string line =
      "D - FILE_ID.DIZ not read from archive C:\\FIDO\\IN\\FILE1.ZOO - archiver ZOO stopped after 1 second.\r\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("DESC.SDI"), std::string::npos) << log;
}

// A peer's file name with a blank stays one word: the sysop's archiver
// gets it as one argument, and what it writes stays in its private folder.
TEST_F(DescriptionImportTest, FileNameWithABlankReachesTheSysopsArchiverAsOneWord) {
  const std::string bin = bbs.dir / "bin";
  const std::string record = bbs.dir / "words.txt";
  testing::makeHostDir(bin);
  testing::writeHostFile(bin + "/PKUNZIP", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> " + record +
                                               "; done\necho planted > ZEL.CFG\n"
                                               "printf 'From the sysop' > FILE_ID.DIZ\n");
  ::chmod((bin + "/PKUNZIP").c_str(), 0755);
  testing::ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  const std::string zip = makeArchive(ArchiveTool::kZip, {{"README.TXT", "text"}});
  // An archive named by the first word of the file name, so a name split at the blank would read a
  // real archive.
  bbs.put("C:\\FIDO\\IN\\x.zip", zip);  // the other archive the name would have named
  deliver("X.ZIP ZEL.CFG", zip);
  const std::string configFile = bbs.writeConfig(config);
  const std::string configBytes = bbs.get(configFile);
  // The test's own working folder is recorded so a change of folder made for the archiver can be
  // seen to stay with the archiver.
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);

  current = bbs.makeRun();
  ASSERT_EQ(runZeltran(parseArguments({configFile}), *current), 0);
  const std::string words = testing::readHostFile(record);
  EXPECT_EQ(words.substr(0, 5), "[-E]\n") << words;
  EXPECT_NE(words.find("/in/x.zip zel.cfg]\n[FILE_ID.DIZ]\n"), std::string::npos) << words;
  // Three arguments in all: "-E", the whole path as one word, and the member name.
  EXPECT_EQ(std::count(words.begin(), words.end(), '\n'), 3);
  EXPECT_EQ(bbs.get(configFile), configBytes);
  EXPECT_EQ(bbs.fs.find("C:\\WORK\\*.*", kAttrFiles).size(), 2u);  // ZEL.CFG and ZELTRAN.LOG
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
  EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("  From the sysop\r\n"), std::string::npos);
  // A blank is no part of a DOS name.
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\XZIPZE~1.CFG"), zip);
}

// The fake reader would report a FILE_ID.DIZ, but with checking off it is never called and the
// tick description is listed.
TEST_F(DescriptionImportTest, SwitchOffReadsNoArchive) {
  testing::FakeArchiveReader reader;
  reader.answers["FILE_ID.DIZ"] = MemberRead{MemberRead::kFound, "From the archive\r\n", ""};
  bbs.archiveReader = &reader;
  config.header.setInteger(h::kDizChecking, kFlagTrue);
  deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", "From the archive\r\n"}}));
  ASSERT_EQ(runOnce(), 0);
  EXPECT_TRUE(reader.calls.empty());
  EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("  Tick description\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zel
