#include "processor/readtic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "common/file_error.h"
#include "processor/filecrc.h"
#include "processor/loadcfg.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::FsOp;
using testing::TestBbs;

// Tick path in the DOS form the run uses. Its base name X is why the renamed names below read
// X.ERR, X.PWD, X.UNK and so on.
constexpr char kTick[] = "C:\\FIDO\\IN\\X.TIC";
// The delivered file named by the FILE line of most tick files below. Its default content,
// kContent, has the CRC-32 CBF43926.
constexpr char kDelivered[] = "C:\\FIDO\\IN\\FILE1.ZIP";
// The check value of CRC-32: "123456789" gives CBF43926.
constexpr char kContent[] = "123456789";

// Appends CR LF after every line, the last included, so {"Area A", "File F"} becomes "Area
// A\r\nFile F\r\n".
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Rewrites each CR LF pair as lineEnd and copies every other byte unchanged, a lone CR or LF
// included; "A\r\nB\r\n" with "\r" gives "A\rB\r".
std::string withLineEnds(std::string_view crlfText, std::string_view lineEnd) {
  std::string out;
  for (size_t i = 0; i < crlfText.size(); ++i) {
    if (crlfText.substr(i, 2) == "\r\n") {
      out += lineEnd;
      // Steps over the LF of the pair just replaced.
      ++i;
    } else {
      out += crlfText[i];
    }
  }
  return out;
}

// CRC32UPD works on a running register, so the register starts at all ones and the result is
// inverted; with that convention "123456789" gives CBF43926.
uint32_t crcOf(std::string_view bytes) { return ~CRC32UPD(0xFFFFFFFFu, bytes.data(), bytes.size()); }

// Appends four bytes to prefix so that the CRC-32 of the result is target.
// After four more bytes the register holds only table entries, chosen by
// indices that can be found from the top byte down; each byte then follows
// from the register before it.
std::string forcedCrc(std::string prefix, uint32_t target) {
  // Entry i is the register after feeding byte i into a register of zero, which is the table the
  // byte-wise update works from.
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<uint8_t>(i);
    table[i] = CRC32UPD(0, &b, 1);
  }
  // crcOf inverts the register at the end, so the register must reach the inverse of the target;
  // for 0x0012ABCD that is 0xFFED5432, and the first search looks for top byte 0xFF.
  uint32_t want = ~target;
  uint8_t index[4];
  // Works from the last appended byte back to the first. The top byte of the final register comes
  // only from the entry chosen by the last byte, so matching it fixes that index, and its
  // contribution can then be removed.
  for (int k = 3; k >= 0; --k) {
    int i = 0;
    while ((table[i] >> 24) != (want >> 24)) ++i;
    index[k] = static_cast<uint8_t>(i);
    // The XOR cancels the chosen entry, and the shift moves the next byte of the wanted value into
    // the top position for the next search.
    want = (want ^ table[i]) << 8;
  }
  // The register after the prefix, kept uninverted because the four bytes continue the same run.
  uint32_t reg = CRC32UPD(0xFFFFFFFFu, prefix.data(), prefix.size());
  for (uint8_t i : index) {
    // The update indexes the table with the low byte of register XOR byte, so this byte makes it
    // pick index i. index[0] is fed first, matching the order in which the search filled the array
    // from the top down.
    const auto b = static_cast<uint8_t>((reg ^ i) & 0xFF);
    prefix += static_cast<char>(b);
    reg = CRC32UPD(reg, &b, 1);
  }
  return prefix;
}

// A delivered file whose CRC-32 has two leading zero digits.
const std::string& leadingZeroContent() {
  // Built once, on first use. The 13-byte prefix plus the four forced bytes make 17 bytes with
  // CRC-32 0x0012ABCD, which tick files write as Crc 0012ABCD.
  static const std::string content = forcedCrc("archive bytes", 0x0012ABCD);
  return content;
}

// Everything one READTIC call leaves behind, gathered by readTick so tests can compare it.
struct Outcome {
  bool accepted = false;
  Tick tick;                      // when accepted
  std::string renamedTo;          // when rejected
  // Names as listed on the host. Files placed by put show up in lower case, while the reader's
  // renamed tick files keep upper-case names such as X.ERR.
  std::set<std::string> inbound;  // host names in the inbound folder
  // ZELTRAN.LOG split into lines without their CR LF; it is empty when no log was written.
  std::vector<std::string> log;
  // The run's last status message when READTIC returned.
  std::string status;
  std::string workPath;
  // Screen row 5, where the tick file's values are drawn at fixed columns.
  std::string screenRow5;
};

// Lists the host folder fido/in. directory_iterator throws if that folder is missing.
std::set<std::string> inboundNames(const TestBbs& bbs) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.dir / "fido/in")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Returns no lines when the log file is absent, which is what a run with the logging switch set
// leaves.
std::vector<std::string> logLines(const TestBbs& bbs) {
  std::vector<std::string> lines;
  const std::string path = bbs.dir / "work/ZELTRAN.LOG";
  if (!testing::hostFileExists(path)) return lines;
  const std::string text = testing::readHostFile(path);
  size_t start = 0;
  // Each line must end with CR LF. Bytes after the last CR LF are not returned, but they fail the
  // check that follows.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "log ends without CR LF";
  return lines;
}

using ConfigChange = std::function<void(ConfigFile&)>;

// Builds a ConfigChange that sets one integer switch in the configuration header before the file
// is written.
ConfigChange withSwitch(layout::Field field, int16_t value) {
  return [field, value](ConfigFile& c) { c.header.setInteger(field, value); };
}

// Loads the test tree's configuration (changed as asked), puts the tick
// file and reads it the way the run driver does.
Outcome readTick(TestBbs& bbs, std::string_view tick, const ConfigChange& change = nullptr) {
  // The test tree's configuration, whose areas, as the cases show, include UTILS without a
  // password and SECURE with password SECRET, but not NOWHERE.
  ConfigFile config = bbs.standardConfig();
  if (change) change(config);
  auto run = bbs.makeRun();
  run->holdHours = 0;  // a missing file rejects at once, as with --hold 0
  // Loaded first, because READTIC checks the area and password against the configuration the run
  // holds.
  LOADCFG(*run, bbs.writeConfig(config));
  bbs.put(kTick, tick);
  // READTIC moves workPath on to each file it handles, and tests read it back to see where it
  // stopped; it starts at the tick file as in a run.
  run->workPath = kTick;
  // The TickRead holds either the accepted Tick or the Rejection.
  TickRead read = READTIC(*run, kTick);
  // Field order follows Outcome. tick and renamedTo start empty and are filled below from
  // whichever alternative the result holds.
  Outcome o{
      std::holds_alternative<Tick>(read), {}, {}, inboundNames(bbs), logLines(bbs), run->lastStatus, run->workPath,
      bbs.console.screen().rowText(5)};
  // Moves the Tick out, since the variant is not read again.
  if (Tick* accepted = std::get_if<Tick>(&read)) o.tick = std::move(*accepted);
  if (Rejection* r = std::get_if<Rejection>(&read)) o.renamedTo = r->renamedTo;
  return o;
}

// The smallest accepted tick file: the four keywords of an open area, with the CRC of kContent.
const std::string kGoodTick = crlf({"Area UTILS", "Desc A fine utility", "File FILE1.ZIP", "Crc CBF43926"});

// A case of a table: the tick file and what must become of it, either the
// area of an accepted tick file or the host name of the renamed one ("X.ERR").
struct TickCase {
  const char* name;
  std::string tick;
  // For an accepted tick this is the area; for a rejected one it is the renamed name as it appears
  // on the host.
  std::string expected;
  // A null change keeps the standard configuration.
  ConfigChange change = nullptr;
  // Content put as FILE1.ZIP; its size becomes the expected sizeText.
  std::string delivered = kContent;
};

// rfind from position 0 tests only the prefix, so "X.ERR" counts as a rename and "UTILS" as an
// area.
bool isRename(const std::string& expected) { return expected.rfind("X.", 0) == 0; }

// Runs one case in a fresh tree and checks what every outcome of its kind shares, then returns the
// Outcome for further checks.
Outcome expectCase(const TickCase& c) {
  SCOPED_TRACE(c.name);
  TestBbs bbs;
  bbs.put(kDelivered, c.delivered);
  Outcome o = readTick(bbs, c.tick, c.change);
  if (isRename(c.expected)) {
    EXPECT_FALSE(o.accepted);
    // A rejection leaves the delivered file in place and the tick file under its new name only.
    EXPECT_EQ(o.inbound, (std::set<std::string>{c.expected, "file1.zip"}));
    // One line names the reason and one the rename.
    EXPECT_EQ(o.log.size(), 2u);
  } else {
    EXPECT_TRUE(o.accepted);
    EXPECT_EQ(o.tick.area, c.expected);
    EXPECT_EQ(o.inbound, (std::set<std::string>{"x.tic", "file1.zip"}));
    // sizeText is the delivered byte count in decimal, "9" for kContent.
    EXPECT_EQ(o.tick.sizeText, std::to_string(c.delivered.size()));
    EXPECT_TRUE(o.log.empty());
  }
  return o;
}

// Each case checks itself inside expectCase, so the Outcomes are dropped.
void expectCases(std::initializer_list<TickCase> cases) {
  for (const TickCase& c : cases) expectCase(c);
}

// Checks kContent against the known check value, and forcedCrc against two targets, one with
// leading zero digits.
TEST(ReadticTest, ForcedCrcHelperHitsItsTarget) {
  EXPECT_EQ(crcOf(kContent), 0xCBF43926u);
  EXPECT_EQ(crcOf(leadingZeroContent()), 0x0012ABCDu);
  EXPECT_EQ(crcOf(forcedCrc("x", 0xD78C3F4F)), 0xD78C3F4Fu);
}

// Values are trimmed and upper-cased, except the description, which keeps its case and loses only
// its trailing blanks.
TEST(ReadticTest, AcceptsCompleteTickAndFillsTickInfo) {
  TestBbs bbs;
  bbs.put(kDelivered, kContent);
  Outcome o = readTick(bbs, crlf({"Area utils", "Desc MiXeD case kept  ", "File file1.zip", "Crc cbf43926"}));
  EXPECT_EQ(o.tick.area, "UTILS");
  EXPECT_EQ(o.tick.description, "MiXeD case kept");
  EXPECT_EQ(o.tick.fileName, "FILE1.ZIP");
  EXPECT_EQ(o.tick.crc, "CBF43926");
  EXPECT_EQ(o.tick.sizeText, "9");
  // The last step of an acceptance is the CRC check, so both status and workPath name the
  // delivered file.
  EXPECT_EQ(o.status, "Checking CRC-32 for C:\\FIDO\\IN\\FILE1.ZIP");
  EXPECT_EQ(o.workPath, "C:\\FIDO\\IN\\FILE1.ZIP");
  // The screen shows the FILE value upper-cased but the CRC as the tick file wrote it, here in
  // lower case.
  EXPECT_EQ(o.screenRow5.substr(32, 9), "FILE1.ZIP");
  EXPECT_EQ(o.screenRow5.substr(52, 8), "cbf43926");
  EXPECT_EQ(o.screenRow5.substr(69, 5), "UTILS");
  EXPECT_TRUE(o.log.empty());
}

// Each case gets its own tree. NOWHERE is an area the standard configuration lacks, and SECURE
// needs password SECRET.
TEST(ReadticTest, ReaderEdgeCases) {
  // Makes READTIC accept a tick file for an area it does not know.
  const ConfigChange unknownAccepted = withSwitch(h::kUnknownAreas, kFlagTrue);
  expectCases({
      {"four keyword lines, area without password", kGoodTick, "UTILS"},
      {"password right after AREA", crlf({"Area SECURE", "Pw SECRET", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}),
       "SECURE"},
      {"password wrong", crlf({"Area SECURE", "Pw WRONG", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "X.PWD"},
      {"password in lower case is upper-cased",
       crlf({"Area SECURE", "pw secret", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "SECURE"},
      {"AREA first and no password line: keywords incomplete",
       crlf({"Area SECURE", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "X.ERR"},
      {"keys ignore case, CRC in lower case passes", crlf({"aREA utils", "dEsC d", "file file1.zip", "CRC cbf43926"}),
       "UTILS"},
      {"CRC with a colon is no CRC line", crlf({"Area UTILS", "Desc d", "File FILE1.ZIP", "Crc: CBF43926"}), "X.ERR"},
      {"two DESC lines", crlf({"Area UTILS", "Desc d", "Desc e", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"},
      {"no DESC line", crlf({"Area UTILS", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"},
      {"empty line before a keyword line", crlf({"Area UTILS", "", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}),
       "UTILS"},
      {"quoted value, comma ends a value and the rest is a new round",
       crlf({"Area \"UTILS\" ,Desc d", "File FILE1.ZIP,Crc CBF43926"}), "UTILS"},
      {"text after a comma that is no keyword is skipped",
       crlf({"Area UTILS, the utilities", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"},
      {"missing file before unknown area", crlf({"Area NOWHERE", "Desc d", "File GONE.ZIP", "Crc CBF43926"}), "X.FIL"},
      {"missing file before wrong password",
       crlf({"Area SECURE", "Pw WRONG", "Desc d", "File GONE.ZIP", "Crc CBF43926"}), "X.FIL"},
      {"unknown area", crlf({"Area NOWHERE", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "X.UNK"},
      {"unknown area accepted", crlf({"Area NOWHERE", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "NOWHERE",
       unknownAccepted},
      {"wrong CRC", crlf({"Area UTILS", "Desc d", "File FILE1.ZIP", "Crc CBF43927"}), "X.CRC"},
      {"CRC checking off accepts any CRC", crlf({"Area UTILS", "Desc d", "File FILE1.ZIP", "Crc 1"}), "UTILS",
       withSwitch(h::kCrcChecking, kFlagTrue)},
      {"empty tick file", "", "X.ERR"},
  });
}

// FILE1.ZIP is accepted with size 9 even though failOn makes its opens fail, and the status names
// the size step. So with this switch the reader takes only the size and reads no file bytes.
TEST(ReadticTest, CrcCheckingOffOnlyTakesTheSize) {
  TestBbs bbs;
  bbs.put(kDelivered, kContent);
  bbs.fs.failOn(FsOp::kOpen, basic_error::kPermissionDenied, "FILE1.ZIP", 2);
  Outcome o = readTick(bbs, kGoodTick, withSwitch(h::kCrcChecking, kFlagTrue));
  EXPECT_EQ(o.tick.area, "UTILS");
  EXPECT_EQ(o.tick.sizeText, "9");
  EXPECT_EQ(o.status, "Getting file size of C:\\FIDO\\IN\\FILE1.ZIP");
}

// status and workPath record what is left with the logging switch set, and firstLogLine is the
// reason line logged otherwise.
struct ReasonCase {
  const char* name;
  std::string tick;
  std::string status;
  std::string firstLogLine;
  std::string renamedTo;
  std::string workPath;  // with logging off
};

// Each reason is read twice, in fresh trees. The standard configuration writes the log last, so
// status and workPath name it. With the logging switch set, no log is written, and both stay where
// the reason was found.
TEST(ReadticTest, EachReasonRenamesReportsAndLogs) {
  const std::string tail = "File FILE1.ZIP\r\nCrc CBF43926\r\n";
  // E lacks a Crc line. F names a missing file, so its Crc value is never reached. P gives a wrong
  // password for SECURE. A gives an unknown area in lower case, which the log shows upper-cased. C
  // gives a CRC one below the real one.
  const ReasonCase cases[] = {
      {"E", "Area UTILS\r\nDesc d\r\nFile FILE1.ZIP\r\n", "Error in Tick file ",
       "E - An error has been detected in tic file C:\\FIDO\\IN\\X.TIC", "X.ERR", kTick},
      {"F", crlf({"Area UTILS", "Desc d", "File GONE.ZIP", "Crc 1"}), "C:\\FIDO\\IN\\GONE.ZIP does not exist",
       "F - File C:\\FIDO\\IN\\GONE.ZIP does not exist.", "X.FIL", "C:\\FIDO\\IN\\GONE.ZIP"},
      {"P", "Area SECURE\r\nPw NOPE\r\nDesc d\r\n" + tail, "Incorrect password in TICK file!",
       "P - An incorrect password has been detected in Tick file C:\\FIDO\\IN\\X.TIC", "X.PWD", kDelivered},
      {"A", "Area nowhere\r\nDesc d\r\n" + tail, "Unknown file AREA in C:\\FIDO\\IN\\X.TIC!",
       "A - An unknown AREA (NOWHERE) was encountered in Tick file C:\\FIDO\\IN\\X.TIC", "X.UNK", kDelivered},
      {"C", "Area UTILS\r\nDesc d\r\nFile FILE1.ZIP\r\nCrc CBF43925\r\n",
       "Invalid CRC-32 checksum on file C:\\FIDO\\IN\\FILE1.ZIP",
       "C - Invalid CRC-32 checksum on file C:\\FIDO\\IN\\FILE1.ZIP", "X.CRC", kDelivered},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TestBbs bbs;
      bbs.put(kDelivered, kContent);
      Outcome o = readTick(bbs, c.tick);
      EXPECT_FALSE(o.accepted);
      EXPECT_EQ(o.renamedTo, "C:\\FIDO\\IN\\" + c.renamedTo);
      EXPECT_EQ(o.inbound, (std::set<std::string>{c.renamedTo, "file1.zip"}));
      // The rename line is indented four blanks under the reason line.
      EXPECT_EQ(o.log, (std::vector<std::string>{c.firstLogLine,
                                                 "    Renamed C:\\FIDO\\IN\\X.TIC as C:\\FIDO\\IN\\" + c.renamedTo}));
      // Writing the log is the last step, so status and workPath name the log.
      EXPECT_EQ(o.status, "Updating ZELTRAN.LOG");
      EXPECT_EQ(o.workPath, "ZELTRAN.LOG");
    }
    {
      TestBbs bbs;
      bbs.put(kDelivered, kContent);
      Outcome o = readTick(bbs, c.tick, withSwitch(h::kLogging, kFlagTrue));
      EXPECT_FALSE(o.accepted);
      EXPECT_EQ(o.status, c.status);
      // The file the reader was handling when it stopped: the tick file for E, the missing file
      // for F and the delivered file for the rest.
      EXPECT_EQ(o.workPath, c.workPath);
      EXPECT_FALSE(testing::hostFileExists(bbs.dir / "work/ZELTRAN.LOG"));
    }
  }
}

// When the rename target already exists, it keeps its content and the tick file is deleted
// instead, leaving renamedTo empty. The log still carries the rename line.
TEST(ReadticTest, ExistingRenameTargetIsKeptAndTheTickFileDeleted) {
  TestBbs bbs;
  bbs.put("C:\\FIDO\\IN\\X.ERR", "earlier");
  // An empty tick file is rejected as E, whose target X.ERR already exists.
  Outcome o = readTick(bbs, "");
  EXPECT_FALSE(o.accepted);
  EXPECT_EQ(o.renamedTo, "");  // deleted
  EXPECT_EQ(o.inbound, (std::set<std::string>{"x.err"}));
  EXPECT_EQ(bbs.get("C:\\FIDO\\IN\\X.ERR"), "earlier");
  EXPECT_EQ(o.log.back(), "    Renamed C:\\FIDO\\IN\\X.TIC as C:\\FIDO\\IN\\X.ERR");
}

// Rows are numbered from 1 to Screen::kRows.
std::vector<std::string> screenRows(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= Screen::kRows; ++row) rows.push_back(screen.rowText(row));
  return rows;
}

// The check alone decides what READTIC does: it returns the same verdict
// and the rejection carries the very lines a run logs, yet it renames,
// deletes, logs and draws nothing.
TEST(CheckTickTest, DecidesAsAReadDoesAndTouchesNothing) {
  const std::string tail = "File FILE1.ZIP\r\nCrc CBF43926\r\n";
  // An empty reason means the case is accepted; renamedTo and status are compared only for
  // rejections.
  const struct {
    const char* name;
    std::string tick;
    std::optional<Rejection::Reason> reason;  // none: accepted
    std::string renamedTo;
    std::string status;
  } cases[] = {
      {"accepted", kGoodTick, std::nullopt, "", ""},
      {"E", "Area UTILS\r\nDesc d\r\nFile FILE1.ZIP\r\n", Rejection::Reason::kKeywords, "X.ERR", "Error in Tick file "},
      {"F", crlf({"Area UTILS", "Desc d", "File GONE.ZIP", "Crc 1"}), Rejection::Reason::kFileMissing, "X.FIL",
       "C:\\FIDO\\IN\\GONE.ZIP does not exist"},
      {"P", "Area SECURE\r\nPw NOPE\r\nDesc d\r\n" + tail, Rejection::Reason::kPassword, "X.PWD",
       "Incorrect password in TICK file!"},
      {"A", "Area nowhere\r\nDesc d\r\n" + tail, Rejection::Reason::kUnknownArea, "X.UNK",
       "Unknown file AREA in C:\\FIDO\\IN\\X.TIC!"},
      {"C", "Area UTILS\r\nDesc d\r\nFile FILE1.ZIP\r\nCrc CBF43925\r\n", Rejection::Reason::kCrc, "X.CRC",
       "Invalid CRC-32 checksum on file C:\\FIDO\\IN\\FILE1.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBbs bbs;
    bbs.put(kDelivered, kContent);
    bbs.put(kTick, c.tick);
    auto run = bbs.makeRun();
    run->holdHours = 0;  // as readTick: a missing file rejects at once
    LOADCFG(*run, bbs.writeConfig(bbs.standardConfig()));
    const std::vector<std::string> screenBefore = screenRows(bbs.console.screen());
    const std::string statusBefore = run->lastStatus;
    // Later calls in the list are the check's own, so only those are inspected.
    const size_t callsBefore = bbs.fs.calls().size();

    const TickRead checked = checkTick(*run, kTick);

    // Only opening, reading, closing and name or identity lookups may happen; any other operation
    // fails the test with its name and path.
    for (size_t i = callsBefore; i < bbs.fs.calls().size(); ++i) {
      const FsOp op = bbs.fs.calls()[i].op;
      EXPECT_TRUE(op == FsOp::kOpen || op == FsOp::kRead || op == FsOp::kClose || op == FsOp::kSpellings ||
                  op == FsOp::kIdentity)
          << testing::fsOpName(op) << " " << bbs.fs.calls()[i].path;
    }
    EXPECT_EQ(inboundNames(bbs), (std::set<std::string>{"x.tic", "file1.zip"}));
    EXPECT_FALSE(testing::hostFileExists(bbs.dir / "work/ZELTRAN.LOG"));
    EXPECT_EQ(screenRows(bbs.console.screen()), screenBefore);
    EXPECT_EQ(run->lastStatus, statusBefore);

    // The same tick file read as a run reads it.
    Outcome read = readTick(bbs, c.tick);
    // The same tree is reused because the check left it as it was. readTick loads the
    // configuration again and puts the same tick file.
    const Rejection* rejection = std::get_if<Rejection>(&checked);
    if (!c.reason) {
      ASSERT_EQ(rejection, nullptr);
      const Tick& tick = std::get<Tick>(checked);
      EXPECT_TRUE(read.accepted);
      EXPECT_EQ(tick.area, read.tick.area);
      EXPECT_EQ(tick.sourcePath, read.tick.sourcePath);
      EXPECT_EQ(tick.sizeText, "9");
      continue;
    }
    ASSERT_NE(rejection, nullptr);
    EXPECT_EQ(rejection->reason, *c.reason);
    EXPECT_EQ(rejection->tickPath, kTick);
    EXPECT_EQ(rejection->renamedTo, "C:\\FIDO\\IN\\" + c.renamedTo);
    EXPECT_EQ(rejection->status, c.status);
    EXPECT_FALSE(read.accepted);
    EXPECT_EQ(read.renamedTo, rejection->renamedTo);
    // The two lines a run logs are exactly the rejection's logLine and actionLine, in that order.
    EXPECT_EQ(read.log, (std::vector<std::string>{rejection->logLine, rejection->actionLine}));
  }
}

TEST(CheckTickTest, ATickFileThatIsNoRegularFileIsLeftAloneOnlyWhenApplied) {
  TestBbs bbs;
  bbs.put(kDelivered, kContent);
  auto run = bbs.makeRun();
  LOADCFG(*run, bbs.writeConfig(bbs.standardConfig()));
  // Makes x.tic a symbolic link to the delivered file through the POSIX call. The test needs the
  // call to return 0.
  ASSERT_EQ(::symlink((bbs.dir / "fido/in/file1.zip").c_str(), (bbs.dir / "fido/in/x.tic").c_str()), 0);
  TickRead checked = checkTick(*run, kTick);
  Rejection* r = std::get_if<Rejection>(&checked);
  ASSERT_NE(r, nullptr);
  // A link is rejected as not a regular file and, unlike other rejections, gets no rename target.
  EXPECT_EQ(r->reason, Rejection::Reason::kNotRegularFile);
  EXPECT_EQ(r->renamedTo, "");
  // The check alone records nothing in the run.
  EXPECT_TRUE(run->ticksLeftAlone.empty());
  EXPECT_FALSE(testing::hostFileExists(bbs.dir / "work/ZELTRAN.LOG"));

  // Carrying out the verdict records the tick path in ticksLeftAlone and logs one E line. The link
  // keeps its name.
  applyRejection(*run, *r);
  EXPECT_EQ(run->ticksLeftAlone, std::vector<std::string>{kTick});
  EXPECT_EQ(logLines(bbs),
            std::vector<std::string>{"E - C:\\FIDO\\IN\\X.TIC is a link or not a regular file - left alone."});
  // Both the link and its target stay in the inbound.
  EXPECT_EQ(inboundNames(bbs), (std::set<std::string>{"x.tic", "file1.zip"}));
}

// Only the part after the last dot of the final name is replaced. Dots in folder names are passed
// over, a name without a dot gets the extension appended, and a drive prefix bounds the name like
// a separator does.
TEST(ReadticTest, RenamedPathChangesOnlyTheFileNamesExtension) {
  const struct {
    const char* path;
    const char* extension;
    const char* renamed;
  } cases[] = {
      {"C:\\FIDO\\IN\\X.TIC", ".ERR", "C:\\FIDO\\IN\\X.ERR"},
      {"C:\\FIDO.IN\\X.TIC", ".DUP", "C:\\FIDO.IN\\X.DUP"},
      {"C:\\FIDO.IN\\NODOT", ".CRC", "C:\\FIDO.IN\\NODOT.CRC"},
      {"/srv/fido.in/x.y.tic", ".FIL", "/srv/fido.in/x.y.FIL"},
      {"C:X.TIC", ".PWD", "C:X.PWD"},
  };
  for (const auto& c : cases) EXPECT_EQ(renamedTickPath(c.path, c.extension), c.renamed) << c.path;
}

// A dot in the inbound's folder name once moved rejected tick files out of
// the inbound, and deleted every later one as a duplicate of the first.
TEST(ReadticTest, RejectedTickStaysInAnInboundWithADotInItsName) {
  TestBbs bbs;
  // The host folder that the configuration below names as C:\FIDO.IN\.
  testing::makeHostDir(bbs.dir / "fido.in");
  ConfigFile config = bbs.standardConfig();
  config.header.setText(h::kInboundDir, "C:\\FIDO.IN\\");
  auto run = bbs.makeRun();
  LOADCFG(*run, bbs.writeConfig(config));
  for (const char* name : {"C:\\FIDO.IN\\A.TIC", "C:\\FIDO.IN\\B.TIC"}) {
    // An AREA line alone leaves the keywords incomplete, so each tick file is renamed with .ERR.
    bbs.put(name, "Area UTILS\r\n");
    // Set as readTick sets it, since READTIC expects the run to start at the tick file.
    run->workPath = name;
    READTIC(*run, name);
  }
  EXPECT_EQ(bbs.get("C:\\FIDO.IN\\A.ERR"), "Area UTILS\r\n");
  EXPECT_EQ(bbs.get("C:\\FIDO.IN\\B.ERR"), "Area UTILS\r\n");
  // A name cut at the folder's dot would land here, beside the inbound instead of in it.
  EXPECT_FALSE(testing::hostFileExists(bbs.dir / "fido.ERR"));
}

TEST(ReadticTest, UnreadableFilesReachTheErrorTrapWithTheirWorkPath) {
  {
    TestBbs bbs;
    // The tick file's own open fails; the FileError leaves READTIC and readTick unchanged.
    bbs.fs.failOn(FsOp::kOpen, basic_error::kPermissionDenied, "X.TIC");
    try {
      readTick(bbs, kGoodTick);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.basicError(), basic_error::kPermissionDenied);
    }
  }
  {
    TestBbs bbs;
    bbs.put(kDelivered, kContent);
    auto run = bbs.makeRun();
    LOADCFG(*run, bbs.writeConfig(bbs.standardConfig()));
    bbs.put(kTick, kGoodTick);
    // Only the delivered file's open fails, after the tick file has been read.
    bbs.fs.failOn(FsOp::kOpen, basic_error::kPermissionDenied, "FILE1.ZIP");
    EXPECT_THROW(READTIC(*run, kTick), FileError);
    // workPath names the file that failed, which the error trap reports.
    EXPECT_EQ(run->workPath, kDelivered);
    // The error ends the read before any rename or delete.
    EXPECT_TRUE(bbs.has(kTick));
  }
}

// The fixture as it was stored (LF) and as it arrives in the field (CR LF),
// for its area NASA without and with the password it carries.
TEST(ReadticTest, RealTickFileOfTodaysProcessors) {
  const std::string lf = testing::readHostFile(std::string(ZEL_FIXTURES_DIR) + "/ticks/PX50650A.TIC");
  // The fixture must be stored with LF line ends before the CR LF copy is made from it.
  ASSERT_EQ(lf.find('\r'), std::string::npos);
  std::string crlfText;
  // Each LF becomes CR LF, and every other byte is copied as is.
  for (char c : lf) crlfText += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Content forced to the CRC-32 the fixture's Crc line must match, checked below as D78C3F4F.
  const std::string archive = forcedCrc("NASA picture of the day", 0xD78C3F4F);

  // text refers to lf or crlfText, both of which outlive the array.
  struct Variant {
    const char* name;
    const std::string& text;
    std::string password;
    std::string expected;
  };
  // Area NASA is open, or carries the password that the fixture's Pw line matches. Any other
  // password renames the tick file with .PWD and keeps its base name.
  const Variant variants[] = {
      {"LF, open area", lf, "", "NASA"},
      {"CR LF, open area", crlfText, "", "NASA"},
      {"LF, protected", lf, "XXXXXXXX", "NASA"},
      {"CR LF, protected", crlfText, "XXXXXXXX", "NASA"},
      {"CR LF, other password", crlfText, "OTHER", "PX50650A.PWD"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TestBbs bbs;
    // Stored under the name the fixture's FILE line gives, as tick->fileName confirms below.
    bbs.put("C:\\FIDO\\IN\\AP260418.ZIP", archive);
    auto run = bbs.makeRun();
    ConfigFile config = bbs.standardConfig();
    // Adds area NASA with this variant's password to the standard areas.
    config.areas.push_back(TestBbs::areaRecord({"NASA", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", v.password, ""}));
    LOADCFG(*run, bbs.writeConfig(config));
    const std::string tickPath = "C:\\FIDO\\IN\\PX50650A.TIC";
    bbs.put(tickPath, v.text);
    const TickRead read = READTIC(*run, tickPath);
    const Tick* tick = std::get_if<Tick>(&read);
    if (v.expected == "NASA") {
      ASSERT_NE(tick, nullptr);
      EXPECT_EQ(tick->area, "NASA");
      EXPECT_EQ(tick->fileName, "AP260418.ZIP");
      // Its Ldesc lines are the description.
      EXPECT_EQ(tick->descriptionLines,
                (std::vector<std::string>{"NASA Astronomy Picture of the", "Day (plus published report)"}));
      EXPECT_EQ(tick->crc, "D78C3F4F");
      EXPECT_EQ(tick->sizeText, std::to_string(archive.size()));
      // An accepted tick file stays in the inbound under its own name.
      EXPECT_EQ(inboundNames(bbs), (std::set<std::string>{"px50650a.tic", "ap260418.zip"}));
    } else {
      EXPECT_EQ(tick, nullptr);
      EXPECT_EQ(inboundNames(bbs), (std::set<std::string>{v.expected, "ap260418.zip"}));
    }
  }
}

// Tick files as today's processors write them: a "Created by" line first,
// Areadesc, LDesc, Size, Path and Seenby lines, Pw last, eight CRC digits.
TEST(ReadticTest, TickFilesOfTodaysProcessors) {
  const std::string& archive = leadingZeroContent();
  // Builds a tick file full of keywords the reader must pass over, with Pw last. createdByFirst
  // puts a non-keyword line before AREA. The Size line gives the archive's true size, 17.
  auto today = [](std::string_view area, bool createdByFirst) {
    std::string text = createdByFirst ? "Created by SomeTic 3.1 (c) 2025\r\n" : "";
    text +=
        crlf({"Area " + std::string(area), "Areadesc Utilities, tools and more", "Origin 2:250/1", "From 2:250/1",
              "To Sysop, 1:234/5", "File FILE1.ZIP", "Replaces file1.zip", "Desc Tools, utilities, everything",
              "LDesc Tools and utilities", "LDesc for everyone", "Size " + std::to_string(leadingZeroContent().size()),
              "Crc 0012ABCD", "Path 2:250/1 1776497028 Sat Apr 18 08:23:48 2026 GMT", "Seenby 2:250/1",
              "SeenBy 1:234/5", "Pw SECRET"});
    return text;
  };
  // Each layout is read with CR LF and with LF line ends.
  for (std::string_view lineEnd : {"\r\n", "\n"}) {
    SCOPED_TRACE(lineEnd.size() == 2 ? "CR LF" : "LF");
    for (const TickCase& c : std::initializer_list<TickCase>{
             {"open area, AREA first", withLineEnds(today("UTILS", false), lineEnd), "UTILS", nullptr, archive},
             {"open area, Created by first", withLineEnds(today("UTILS", true), lineEnd), "UTILS", nullptr, archive},
             {"protected, AREA first", withLineEnds(today("SECURE", false), lineEnd), "SECURE", nullptr, archive},
             {"protected, Created by first", withLineEnds(today("SECURE", true), lineEnd), "SECURE", nullptr, archive},
         }) {
      // The SECURE cases are accepted with AREA first because their Pw line is found at the end.
      Outcome o = expectCase(c);
      EXPECT_EQ(o.tick.fileName, "FILE1.ZIP");
      // The LDesc lines are the description.
      EXPECT_EQ(o.tick.description, "Tools and utilities");
      EXPECT_EQ(o.tick.descriptionLines, (std::vector<std::string>{"Tools and utilities", "for everyone"}));
      // The Replaces value is upper-cased and kept as a list entry.
      EXPECT_EQ(o.tick.replaces, std::vector<std::string>{"FILE1.ZIP"});
      // The CRC is kept as written, leading zeros included.
      EXPECT_EQ(o.tick.crc, "0012ABCD");
    }
  }
}

// A rest too short to hold another keyword ends reading as if at end of file, so the tally stays
// incomplete and gives X.ERR. A bare "Area" at the very end still counts with an empty value, and
// an empty area is unknown, hence X.UNK.
TEST(ReadticTest, TooShortARestEndsReadingWithoutError) {
  expectCases({
      {"two bytes left, CRC missing", crlf({"Area UTILS", "Desc d", "File FILE1.ZIP", ""}), "X.ERR"},
      {"three bytes without line end", "Area UTILS\r\nDesc d\r\nFile FILE1.ZIP\r\nCrc", "X.ERR"},
      {"tick of three bytes", "Are", "X.ERR"},
      {"keyword at the very end counts with an empty value",
       crlf({"Desc d", "File FILE1.ZIP", "Crc CBF43926"}) + "Area", "X.UNK"},
  });
}

// Each value is a path, a drive-relative name, a dot entry, a name with a control byte or a
// wildcard. Each is rejected as E rather than looked up.
TEST(ReadticTest, FileValueMustBeAPlainName) {
  // Each of these names a file that exists somewhere.
  const char* names[] = {"..\\OUTSIDE.ZIP", "../OUTSIDE.ZIP", "C:OUTSIDE.ZIP", "..", ".",
                         "FILE\x01.ZIP",    "*.ZIP",          "FILE?.ZIP"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TestBbs bbs;
    bbs.put(kDelivered, kContent);
    // Puts OUTSIDE.ZIP one folder above the inbound, so a missing file cannot explain the
    // rejection.
    bbs.put("C:\\FIDO\\OUTSIDE.ZIP", kContent);
    // Likewise the name with byte 0x01 exists in the inbound itself.
    bbs.put("C:\\FIDO\\IN\\FILE\x01.ZIP", kContent);
    Outcome o = readTick(bbs, crlf({"Area UTILS", "Desc d", "File " + std::string(name), "Crc CBF43926"}));
    EXPECT_FALSE(o.accepted);
    // X.ERR is the renamed tick file, listed under the upper-case name the reader gave it.
    EXPECT_TRUE(o.inbound.count("X.ERR"));
    EXPECT_EQ(o.log.front(), "E - An error has been detected in tic file C:\\FIDO\\IN\\X.TIC");
  }
}

// With CRC checking off nothing else stops a FILE value that names a tick
// file (with the area password in it) or one of the run's own files from
// being published in a file area.
TEST(ReadticTest, FileValueNamingATickOrRunFileIsAnError) {
  // Names with a tick or rename extension, the run's ZELTRAN files in either case, UTILS.MSG and
  // ZEL.CFG.
  const char* names[] = {"Y.TIC",       "y.tic",       "Y.PWD",       "Y.ERR",     "Y.DUP",  "ZELTRAN.LOG",
                         "zeltran.err", "ZELTRAN.LST", "zeltran.dfr", "UTILS.MSG", "ZEL.CFG"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TestBbs bbs;
    // Each named file exists and holds a password line, so only the name check can reject it.
    bbs.put(std::string("C:\\FIDO\\IN\\") + name, "Area SECURE\r\nPw SECRET\r\n");
    // With this switch, the Crc 0 line is never compared.
    Outcome o = readTick(bbs, crlf({"Area UTILS", "Desc d", "File " + std::string(name), "Crc 0"}),
                         withSwitch(h::kCrcChecking, kFlagTrue));
    EXPECT_FALSE(o.accepted);
    EXPECT_TRUE(o.inbound.count("X.ERR"));
  }
  // Names that only look alike are delivered files.
  for (const char* name : {"TIC.ZIP", "UTILS.MSX", "NEWS.MSG"}) {
    SCOPED_TRACE(name);
    TestBbs bbs;
    bbs.put(std::string("C:\\FIDO\\IN\\") + name, "data");
    Outcome o = readTick(bbs, crlf({"Area UTILS", "Desc d", "File " + std::string(name), "Crc 0"}),
                         withSwitch(h::kCrcChecking, kFlagTrue));
    // On failure, the first log line is printed to show the reason.
    EXPECT_EQ(o.tick.area, "UTILS") << (o.log.empty() ? "" : o.log.front());
  }
}

// Escape sequences would act on a terminal that shows the log; Ctrl-Z ends
// a PCBoard listing where it stands.
TEST(ReadticTest, ControlBytesInValuesBecomeBlanks) {
  TestBbs bbs;
  bbs.put(kDelivered, kContent);
  // The literal breaks after \x1a, because a following B would extend the hex escape. The NUL is
  // added as a std::string, because a NUL inside a literal would end the text on conversion. The
  // ESC in the area turns into a blank, so the area is unknown.
  Outcome o = readTick(bbs, crlf({"Area UT\x1b[2JILS",
                                  "Desc A\x1a"
                                  "B\x7f" +
                                      std::string(1, '\0') + "C\tD\x01",
                                  "File FILE1.ZIP", "Crc CBF43926"}));
  EXPECT_FALSE(o.accepted);
  // The log shows the area with its blank.
  EXPECT_EQ(o.log.front(), "A - An unknown AREA (UT [2JILS) was encountered in Tick file C:\\FIDO\\IN\\X.TIC");

  TestBbs accepted;
  accepted.put(kDelivered, kContent);
  o = readTick(accepted, crlf({"Area UTILS",
                               "Desc A\x1a"
                               "B\x7f" +
                                   std::string(1, '\0') + "C\tD\x01",
                               "File FILE1.ZIP", "Crc CBF43926"}));
  EXPECT_EQ(o.tick.area, "UTILS");
  // Each control byte and the tab become one blank: A, blank, B, two blanks for DEL and NUL, C,
  // blank, D and a final blank for 0x01. That last blank stays, although blanks written at the end
  // of a value are trimmed.
  EXPECT_EQ(o.tick.description, "A B  C D ");
}

// Against the CRC 0x0012ABCD, leading zeros, fewer digits and lower case match. An extra non-zero
// digit, a value beyond 32 bits, a 0x prefix, a non-hex digit, a sign and an empty value do not.
TEST(ReadticTest, CrcComparesAsANumber) {
  struct CrcCase {
    const char* value;
    bool matches;
  };
  const CrcCase cases[] = {
      {"0012ABCD", true},   {"12ABCD", true},    {"12abcd", true},   {"000000000012ABCD", true}, {"112ABCD", false},
      {"10012ABCD", false}, {"0x12ABCD", false}, {"12ABCDG", false}, {"-12ABCD", false},         {"", false},
  };
  // Each case's value doubles as its name in the trace.
  for (const CrcCase& c : cases) {
    expectCase({c.value, crlf({"Area UTILS", "Desc d", "File FILE1.ZIP", "Crc " + std::string(c.value)}),
                c.matches ? "UTILS" : "X.CRC", nullptr, leadingZeroContent()});
  }
  // A file whose CRC-32 is 0 against a tick that writes it in full.
  expectCase({"zero", crlf({"Area UTILS", "Desc d", "File FILE1.ZIP", "Crc 00000000"}), "UTILS", nullptr,
              forcedCrc("zero", 0)});
}

// A keyword counts only when a blank, tab or line end follows it. Areadesc, Filename and
// Description are other words, and tabs around the value are skipped.
TEST(ReadticTest, KeywordNeedsABlankTabOrLineEndAfterIt) {
  expectCases({
      {"Areadesc before AREA is no AREA line",
       crlf({"Created by SomeTic", "Areadesc Utilities", "Area UTILS", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}),
       "UTILS"},
      {"Areadesc after AREA is no second AREA line",
       crlf({"Area UTILS", "Areadesc Utilities", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"},
      {"Filename and Description are no keywords",
       crlf({"Area UTILS", "Filename OTHER.ZIP", "Description other", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}),
       "UTILS"},
      {"tabs after the keyword", crlf({"Area\tUTILS", "Desc\t d", "File \tFILE1.ZIP", "Crc \tCBF43926"}), "UTILS"},
  });
  // A bare Desc at the line end is a DESC line with an empty value.
  Outcome o = expectCase({"DESC at the line end counts with an empty value",
                          crlf({"Area UTILS", "Desc", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"});
  EXPECT_EQ(o.tick.description, "");
}

// With AREA first, a protected area needs its Pw line, or the keyword tally stays incomplete
// (X.ERR). With AREA later, the same lack is a password failure (X.PWD). A Pw line after a
// complete tally is still checked, while other keywords after it are not counted. Pw lines of open
// or unknown areas are consumed without effect.
TEST(ReadticTest, PasswordIsCheckedWhereverItsLineStands) {
  const std::string rest = "Desc d\r\nCrc CBF43926\r\n";
  expectCases({
      {"Pw first", crlf({"Pw SECRET", "Area SECURE", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "SECURE"},
      {"Pw after the tally is complete", crlf({"File FILE1.ZIP", "Area SECURE", "Desc d", "Crc CBF43926", "Pw SECRET"}),
       "SECURE"},
      {"Pw between AREA and the rest", crlf({"File FILE1.ZIP", "Area SECURE", "Pw SECRET", "Desc d", "Crc CBF43926"}),
       "SECURE"},
      {"Pw wrong after the tally is complete",
       crlf({"File FILE1.ZIP", "Area SECURE", "Desc d", "Crc CBF43926", "Pw SECRE"}), "X.PWD"},
      {"no Pw line, AREA not first", crlf({"File FILE1.ZIP", "Area SECURE", "Desc d", "Crc CBF43926"}), "X.PWD"},
      {"no Pw line, AREA first", crlf({"Area SECURE", "File FILE1.ZIP", "Desc d", "Crc CBF43926"}), "X.ERR"},
      {"keywords after the complete tally are not counted",
       crlf({"File FILE1.ZIP", "Area SECURE", "Desc d", "Crc CBF43926", "Desc again", "Pw SECRET"}), "SECURE"},
      {"Pw line of an open area consumes its line",
       crlf({"Area UTILS", "Pw ANYTHING", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"},
      {"Pw line of an unknown area", crlf({"Area NOWHERE", "Pw SECRET", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}),
       "NOWHERE", withSwitch(h::kUnknownAreas, kFlagTrue)},
  });
  // When DESC comes twice, the first value is kept.
  Outcome o = expectCase({"description is the first one",
                          crlf({"File FILE1.ZIP", "Area SECURE", "Desc d", "Crc CBF43926", "Desc again", "Pw SECRET"}),
                          "SECURE"});
  EXPECT_EQ(o.tick.description, "d");
}

// DESC takes the rest of the line, commas included, and trims blanks at both ends. Quotes at both
// ends are removed, inner blanks kept, while a lone leading quote or quotes inside the text stay.
TEST(ReadticTest, DescriptionKeepsTheWholeLine) {
  struct DescCase {
    const char* line;
    const char* description;
  };
  const DescCase cases[] = {
      {"Desc Text one, text two", "Text one, text two"},
      {"Desc \"Text one, text two\"", "Text one, text two"},
      {"Desc   padded, both sides   ", "padded, both sides"},
      {"Desc \"inner blanks kept  \"  ", "inner blanks kept  "},
      {"Desc \"only a leading quote, kept", "\"only a leading quote, kept"},
      {"Desc a \"quoted\" word", "a \"quoted\" word"},
  };
  for (const DescCase& c : cases) {
    Outcome o = expectCase({c.line, crlf({"Area UTILS", c.line, "File FILE1.ZIP", "Crc CBF43926"}), "UTILS"});
    EXPECT_EQ(o.tick.description, c.description);
  }
}

// Every case is read with CR LF, LF and a lone CR. The cases cover comma-split values, quoted
// values, lines shorter than a keyword, an empty line and a bare Pw line.
TEST(ReadticTest, LineEndsCrLfLfAndCrReadAlike) {
  struct LineCase {
    const char* name;
    std::string crlfText;
    std::string expected;
    std::string description;
  };
  const LineCase cases[] = {
      {"plain", crlf({"Area UTILS", "Desc Text, more", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS", "Text, more"},
      {"comma values", crlf({"Area UTILS,Desc d, e", "File FILE1.ZIP,Crc CBF43926"}), "UTILS", "d, e"},
      {"quoted values", crlf({"Area \"UTILS\"", "Desc \"d, e\"", "File \"FILE1.ZIP\"", "Crc CBF43926"}), "UTILS",
       "d, e"},
      {"short lines", crlf({"Foo", "Area UTILS", "Xy", "Z", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS", "d"},
      {"empty line before a keyword", crlf({"Area UTILS", "", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS",
       "d"},
      {"lone Pw line", crlf({"Area UTILS", "Pw", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "UTILS", "d"},
      // A line shorter than a key holds none: the password is missing.
      {"Pw line ends right after its blank",
       crlf({"Area SECURE", "Pw ", "SECRET", "Desc d", "File FILE1.ZIP", "Crc CBF43926"}), "X.ERR", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::string_view lineEnd : {"\r\n", "\n", "\r"}) {
      SCOPED_TRACE(lineEnd == "\r\n" ? "CR LF" : lineEnd == "\n" ? "LF" : "CR");
      Outcome o = expectCase({c.name, withLineEnds(c.crlfText, lineEnd), c.expected});
      // File name and CRC are compared only for accepted cases.
      if (!isRename(c.expected)) {
        EXPECT_EQ(o.tick.description, c.description);
        EXPECT_EQ(o.tick.fileName, "FILE1.ZIP");
        EXPECT_EQ(o.tick.crc, "CBF43926");
      }
    }
  }
}

// The DIR entry a whole run writes for each writer's layout of a tick file
// (keyword order and spelling, CRC digits, where Pw stands, line ends).
TEST(ReadticTest, TickFilesOfTodaysWritersGiveTheirDirEntries) {
  // Continuation lines of a DIR entry begin with 31 blanks and "| ".
  const std::string bar = std::string(31, ' ') + "| ";
  // The 17 bytes of leadingZeroContent give the two-digit size "17".
  const std::string size = std::to_string(leadingZeroContent().size());
  // The last line of every entry, naming the tick file's area.
  auto received = [&](const char* area) { return bar + "Received by: Zeltran 01-22-93 From:" + area + "\r\n"; };
  // The size is right-aligned to end at column 21, then come two blanks, the date and the first
  // description line. With size 17 that means FILE1.ZIP, 10 blanks, then 17.
  auto first = [&](const std::string& description) {
    return "FILE1.ZIP" + std::string(21 - 9 - size.size(), ' ') + size + "  01-22-93  " + description + "\r\n";
  };
  // An empty Desc line gives an empty continuation line. LDesc lines, where present, take the
  // place of the Desc text, and a long single Desc is wrapped at a blank.
  const struct {
    const char* writer;
    std::string lineEnd;
    std::vector<std::string> lines;
    const char* area;
    std::string entry;  // without the Received by line
  } cases[] = {
      {"hatch with several Desc lines, Pw last",
       "\r\n",
       {"Created by HTick, written by Gabriel Plutzar", "File FILE1.ZIP", "Area SECURE", "Areadesc Secure files",
        "Desc Husky Fidonet software 1.9 for Linux/BSD/OS2/Win32", "Desc hpt, htick, areafix", "Desc",
        "Desc Sources and binaries", "Origin 2:5020/1042", "Size " + size, "Date 1698262718", "Crc 0012ABCD",
        "Path 2:5020/1042 1698262800 Wed Oct 25 19:40:00 2023 UTC", "Seenby 2:5020/1042", "Pw SECRET"},
       "SECURE",
       first("Husky Fidonet software 1.9 for Linux/BSD/OS2/Win32") + bar + "hpt, htick, areafix\r\n" + bar + "\r\n" +
           bar + "Sources and binaries\r\n"},
      {"forward, LF, lower-case CRC without leading zeros, no Pw",
       "\n",
       {"Created by HTick", "Area utils", "File file1.zip", "Desc One line only", "Crc 12abcd", "Origin 2:5020/1042"},
       "UTILS",
       first("One line only")},
      {"Lfile, LDesc after Desc, Replaces, Pw in the middle",
       "\r\n",
       {"Created by TickIT 2.0", "Area SECURE", "Areadesc Secure files", "Origin 1:103/705", "File FILE1.ZIP",
        "Lfile file1-long-name.zip", "Size " + size, "Desc Synchronet BBS v3.20b for Win32 (installer)",
        "Ldesc Synchronet BBS Software v3.20b", "Ldesc   Win32 installer", "Magic SBBS", "Replaces SBBS3*.ZIP",
        "Crc 0012ABCD", "Pw SECRET", "From 1:103/705", "Path 1:103/705 1731456100", "Seenby 1:103/705"},
       "SECURE",
       first("Synchronet BBS Software v3.20b") + bar + "  Win32 installer\r\n"},
      {"PXTIC with Ldesc, LF, Pw last",
       "\n",
       {"Created by PXTIC/Win v10.0 (c) 2026 Santronics", "Area SECURE", "Origin 1:153/757",
        "To Mike Dippel, 3:712/1321.5", "File FILE1.ZIP", "Replaces file1.zip", "Desc NASA Astronomy Picture",
        "Ldesc NASA Astronomy Picture of the", "Ldesc Day (plus published report)", "Crc 0012ABCD",
        "Path 1:153/757.0 @260418002312 PDT+7", "SeenBy 2:25/0", "Pw SECRET"},
       "SECURE",
       first("NASA Astronomy Picture of the") + bar + "Day (plus published report)\r\n"},
      {"FTNd, CR line ends, Fullname, LDesc after Crc",
       "\r",
       {"Area UTILS", "Origin 2:280/2000", "Replaces mbsebbs-*.tar.bz2", "File FILE1.ZIP",
        "Fullname mbsebbs-1.0.8.4.tar.bz2", "Size " + size, "Desc MBSE BBS 1.0.8.4 sources", "Crc 0012ABCD",
        "To Michiel van der Vlist, 2:280/5555", "LDesc MBSE BBS is a Unix BBS", "LDesc tosser and tic processor.",
        "Created by FTNd 0.2.0"},
       "UTILS",
       first("MBSE BBS is a Unix BBS") + bar + "tosser and tic processor.\r\n"},
      {"only LDesc lines, Pw first",
       "\r\n",
       {"Pw SECRET", "Area SECURE", "File FILE1.ZIP", "Size " + size, "Crc 0012ABCD", "LDesc A file with only",
        "LDesc a long description"},
       "SECURE",
       first("A file with only") + bar + "a long description\r\n"},
      {"no description at all",
       "\r\n",
       {"Area UTILS", "Origin 1:1/1", "File FILE1.ZIP", "Crc 0012ABCD"},
       "UTILS",
       first("")},
      {"keywords in capitals, a long single Desc split as ever",
       "\r\n",
       {"AREA UTILS", "FILE FILE1.ZIP", "DESC Twenty characters ab forty characters abcdefghij sixty", "CRC 12ABCD",
        "PATH 1:1/1"},
       "UTILS",
       first("Twenty characters ab forty characters") + bar + "abcdefghij sixty\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    TestBbs bbs;
    std::string text;
    // Every line gets the case's line end, the last line included.
    for (const std::string& line : c.lines) text += line + c.lineEnd;
    bbs.put("C:\\FIDO\\IN\\X.TIC", text);
    bbs.put(kDelivered, leadingZeroContent());
    auto run = bbs.makeRun();
    // The whole run, given only the configuration, must end with 0 and import exactly one file.
    ASSERT_EQ(runZeltran(parseArguments({bbs.writeConfig(bbs.standardConfig())}), *run), 0);
    EXPECT_EQ(run->importedCount, 1);
    const std::string dir = std::string("C:\\PCB\\") + c.area + ".DIR";
    EXPECT_EQ(bbs.get(dir), c.entry + received(c.area));
  }
}

// The writers' own tick files, whole, with the passwords they carry. CRC
// checking is off, so a sparse file of the size each one names stands for
// its delivered file, stored under the long name where the tick gives one.
TEST(ReadticTest, FixtureTickFilesOfTodaysWritersAreImported) {
  const std::string bar = std::string(31, ' ') + "| ";
  // The sizes are right-aligned to column 21 too: a 12-character name, two blanks and 7 digits, or
  // one blank and 8 digits.
  const struct {
    const char* tick;
    const char* area;
    const char* password;
    const char* stored;
    uintmax_t size;
    std::string entry;
  } cases[] = {
      {"ftnd-forward.tic", "MBSE", "MBSEPW", "mbsebbs-1.0.8.4.tar.bz2", 3211264,
       "MBSE1084.TBZ  3211264  01-22-93  MBSE BBS is a Unix BBS with a complete Fidonet mailer,\r\n" + bar +
           "tosser and tic processor.\r\n"},
      {"htick-hatch-multidesc.tic", "HUSKY", "HUSKYPW", "HUSKY19.ZIP", 4418273,
       "HUSKY19.ZIP   4418273  01-22-93  Husky Fidonet software 1.9 for Linux/BSD/OS2/Win32\r\n" + bar +
           "hpt, htick, areafix, fidoconfig, smapi, huskylib\r\n" + bar + "Sources and binaries, built 2023-10-25\r\n"},
      {"tickit-forward.tic", "SYNCDATA", "DOVEPW", "sbbs320b-win32.zip", 31407552,
       "SBBS320B.ZIP 31407552  01-22-93  Synchronet BBS Software v3.20b\r\n" + bar +
           "Win32 installer, see https://wiki.synchro.net/\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    TestBbs bbs;
    // The writer's tick file is put whole, under the usual tick path.
    bbs.put("C:\\FIDO\\IN\\X.TIC", testing::readHostFile(std::string(ZEL_FIXTURES_DIR) + "/ticks/" + c.tick));
    const std::string stored = std::string("C:\\FIDO\\IN\\") + c.stored;
    bbs.put(stored, "");
    // An empty file grown to the named size, so no content is written.
    std::filesystem::resize_file(bbs.host(stored), c.size);
    ConfigFile config = bbs.standardConfig();
    config.header.setInteger(h::kCrcChecking, kFlagTrue);
    // Adds the area with the password the fixture carries; every area writes to UTILS.DIR.
    config.areas.push_back(TestBbs::areaRecord({c.area, "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", c.password, ""}));
    auto run = bbs.makeRun();
    ASSERT_EQ(runZeltran(parseArguments({bbs.writeConfig(config)}), *run), 0);
    EXPECT_EQ(run->importedCount, 1);
    EXPECT_EQ(bbs.get("C:\\PCB\\UTILS.DIR"), c.entry + bar + "Received by: Zeltran 01-22-93 From:" + c.area + "\r\n");
  }
}

// A Size line that disagrees with the file rejects as C with a message of its own, whether or not
// the CRC switch is set. A Size value that is not a plain number is ignored.
TEST(ReadticTest, SizeIsCheckedBeforeTheCrc) {
  const std::string tick = crlf({"Area UTILS", "File FILE1.ZIP", "Size 10", "Crc CBF43927"});
  // ConfigChange(nullptr) keeps the standard configuration.
  for (const ConfigChange& change : {ConfigChange(nullptr), withSwitch(h::kCrcChecking, kFlagTrue)}) {
    TestBbs bbs;
    bbs.put(kDelivered, kContent);
    Outcome o = readTick(bbs, tick, change);
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.inbound, (std::set<std::string>{"X.CRC", "file1.zip"}));
    EXPECT_EQ(o.log, (std::vector<std::string>{
                         "C - Wrong size of file C:\\FIDO\\IN\\FILE1.ZIP: 9 bytes, the tick file says 10",
                         "    Renamed C:\\FIDO\\IN\\X.TIC as C:\\FIDO\\IN\\X.CRC"}));
  }
  expectCases({
      {"right size", crlf({"Area UTILS", "File FILE1.ZIP", "Size 9", "Crc CBF43926"}), "UTILS"},
      {"right size, wrong CRC", crlf({"Area UTILS", "File FILE1.ZIP", "Size 9", "Crc CBF43927"}), "X.CRC"},
      {"a Size that is no number is not compared",
       crlf({"Area UTILS", "File FILE1.ZIP", "Size 9 bytes", "Crc CBF43926"}), "UTILS"},
  });
}

// With either keyword, the file is found under its long name. sourcePath is that name upper-cased,
// while fileName stays the FILE value.
TEST(ReadticTest, DeliveredFileStoredUnderItsLongNameIsFound) {
  for (const char* keyword : {"Lfile", "Fullname"}) {
    SCOPED_TRACE(keyword);
    TestBbs bbs;
    bbs.put("C:\\FIDO\\IN\\sbbs320b-win32.zip", kContent);
    Outcome o = readTick(
        bbs, crlf({"Area UTILS", "File SBBS320B.ZIP", std::string(keyword) + " sbbs320b-win32.zip", "Crc CBF43926"}));
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(o.tick.fileName, "SBBS320B.ZIP");
    EXPECT_EQ(o.tick.sourcePath, "C:\\FIDO\\IN\\SBBS320B-WIN32.ZIP");
  }
  // The FILE name wins; a long name that is no plain name is never looked for.
  TestBbs bbs;
  bbs.put("C:\\FIDO\\OUTSIDE.ZIP", kContent);
  // FILE names no existing file, and the Lfile value has a path part, so OUTSIDE.ZIP is never
  // opened and the tick file is renamed X.FIL.
  Outcome o = readTick(bbs, crlf({"Area UTILS", "File SBBS320B.ZIP", "Lfile ..\\OUTSIDE.ZIP", "Crc CBF43926"}));
  // Only the renamed tick file remains, since no delivered file was put in this tree.
  EXPECT_EQ(o.inbound, (std::set<std::string>{"X.FIL"}));
}

TEST(ReadticTest, FullWidthPasswordsAndAreaNamesStandForLongerOnes) {
  // Returns a change that adds one area with the given name and password.
  auto areas = [](const char* name, const char* password) {
    return [=](ConfigFile& c) {
      c.areas.push_back(TestBbs::areaRecord({name, "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", password, ""}));
    };
  };
  // A stored PASSWORD matches the tick's PASSWORD1, and COOKING_FI matches COOKING_FILES. A stored
  // SECRET does not match SECRETXX, and COOKING does not match COOKING_FILES.
  expectCases({
      {"10-character Pw, 8-character area password",
       crlf({"Area LONGPW", "Pw PASSWORD1", "File FILE1.ZIP", "Crc CBF43926"}), "LONGPW", areas("LONGPW", "PASSWORD")},
      {"shorter area passwords still match whole",
       crlf({"Area LONGPW", "Pw SECRETXX", "File FILE1.ZIP", "Crc CBF43926"}), "X.PWD", areas("LONGPW", "SECRET")},
      {"13-character tag, 10-character area name", crlf({"Area COOKING_FILES", "File FILE1.ZIP", "Crc CBF43926"}),
       "COOKING_FILES", areas("COOKING_FI", "")},
      {"shorter area names still match whole", crlf({"Area COOKING_FILES", "File FILE1.ZIP", "Crc CBF43926"}), "X.UNK",
       areas("COOKING", "")},
  });
  TestBbs bbs;
  bbs.put(kDelivered, kContent);
  bbs.put("C:\\FIDO\\IN\\X.TIC", crlf({"Area COOKING_FILES", "File FILE1.ZIP", "Crc CBF43926"}));
  ConfigFile config = bbs.standardConfig();
  areas("COOKING_FI", "")(config);
  auto run = bbs.makeRun();
  // In a whole run, both the log and the DIR entry carry the tick file's full tag, not the stored
  // COOKING_FI.
  ASSERT_EQ(runZeltran(parseArguments({bbs.writeConfig(config)}), *run), 0);
  EXPECT_NE(bbs.get("C:\\WORK\\ZELTRAN.LOG").find("received from COOKING_FILES."), std::string::npos);
  EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("From:COOKING_FILES\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// The parser alone: no files, no screen, no log.
AreaTable parserAreas() {
  AreaTable areas;
  Area open;
  open.areaName = "UTILS";
  Area secure;
  secure.areaName = "SECURE";
  secure.areaPassword = "SECRET";
  Area unknown;
  unknown.areaName = "UNKNOWN";
  // An empty Area first, then UTILS without a password, SECURE with password SECRET and an entry
  // named UNKNOWN.
  areas.entries = {Area{}, open, secure, unknown};
  return areas;
}

// Collects each field and value from p.shown in the order forEach visits them.
std::vector<std::pair<ProgressField, std::string>> shownOf(const ParsedTick& p) {
  std::vector<std::pair<ProgressField, std::string>> shown;
  p.shown.forEach([&](const ShownValue& v) { shown.emplace_back(v.field, v.value); });
  return shown;
}

// Values are shown upper-cased in tick-file order, while Desc and Pw values are never shown. A
// repeated keyword is shown twice but leaves the tally incomplete. An empty text shows nothing and
// leaves passwordMatches true, since no area asks for a password.
TEST(ParseTickTest, ValuesAndWhatTheyMeanWithoutAScreen) {
  using F = ProgressField;
  const AreaTable areas = parserAreas();
  const struct {
    const char* name;
    std::string text;
    bool complete;
    bool unknownArea;
    bool passwordMatches;
    std::vector<std::pair<ProgressField, std::string>> shown;
  } cases[] = {
      {"in the tick file's order",
       "Crc cbf43926\r\nFile f.zip\r\nDesc d\r\nArea utils\r\n",
       true,
       false,
       true,
       {{F::kCrc, "CBF43926"}, {F::kFile, "F.ZIP"}, {F::kArea, "UTILS"}}},
      {"a keyword given twice is shown twice and spoils the tally",
       "Area LONGAREANAME\r\nArea UTILS\r\nFile F.ZIP\r\nDesc d\r\nCrc 1\r\n",
       false,
       false,
       true,
       {{F::kArea, "LONGAREANAME"}, {F::kArea, "UTILS"}, {F::kFile, "F.ZIP"}, {F::kCrc, "1"}}},
      {"password after every other keyword",
       "Area SECURE\r\nFile F.ZIP\r\nDesc d\r\nCrc 1\r\nPw secret\r\n",
       true,
       false,
       true,
       {{F::kArea, "SECURE"}, {F::kFile, "F.ZIP"}, {F::kCrc, "1"}}},
      {"wrong password",
       "Area SECURE\r\nPw OTHER\r\nFile F.ZIP\r\nDesc d\r\nCrc 1\r\n",
       true,
       false,
       false,
       {{F::kArea, "SECURE"}, {F::kFile, "F.ZIP"}, {F::kCrc, "1"}}},
      {"missing password",
       "Area SECURE\r\nFile F.ZIP\r\nDesc d\r\nCrc 1\r\n",
       false,
       false,
       false,
       {{F::kArea, "SECURE"}, {F::kFile, "F.ZIP"}, {F::kCrc, "1"}}},
      {"area not configured",
       "Area ELSEWHERE\r\nFile F.ZIP\r\nDesc d\r\nCrc 1\r\n",
       true,
       true,
       true,
       {{F::kArea, "ELSEWHERE"}, {F::kFile, "F.ZIP"}, {F::kCrc, "1"}}},
      {"nothing", "", false, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parseTick needs only the text and the area table.
    const ParsedTick p = parseTick(c.text, areas);
    EXPECT_EQ(p.complete, c.complete);
    EXPECT_EQ(p.unknownArea, c.unknownArea);
    EXPECT_EQ(p.passwordMatches, c.passwordMatches);
    EXPECT_EQ(shownOf(p), c.shown);
  }
}

// fileWritten keeps the FILE value as written, and fileName upper-cases it. The description loses
// its trailing blanks, and the CRC is upper-cased with its zeros kept. sourcePath stays empty
// because the parser looks up no file.
TEST(ParseTickTest, KeepsTheFileValueAsSpeltAndTheDescriptionWhole) {
  const ParsedTick p = parseTick("Area utils\nFile File1.Zip\nDesc Tools, utilities  \nCrc 0012abcd\n", parserAreas());
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.fileWritten, "File1.Zip");
  EXPECT_EQ(p.tick.fileName, "FILE1.ZIP");
  EXPECT_EQ(p.tick.area, "UTILS");
  EXPECT_EQ(p.tick.description, "Tools, utilities");
  EXPECT_EQ(p.tick.crc, "0012ABCD");
  EXPECT_TRUE(p.tick.sourcePath.empty());
}

}  // namespace
}  // namespace zel
