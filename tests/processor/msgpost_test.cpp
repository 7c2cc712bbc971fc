#include "processor/msgpost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "common/coding.h"
#include "common/file_error.h"
#include "processor/zeltran.h"
#include "tests/support/msgbase_reader.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::FsOp;
using testing::StoredBase;
using testing::StoredMessage;
using testing::TestBbs;

const char kE3 = '\xE3';
const std::string kClosing = "Zeltran v2.3 * (c) The Zeltran developers";

std::string mbf(int64_t value) {
  const MbfBytes b = encodeMbf(value);
  return std::string(b.begin(), b.end());
}

// A base that holds no message yet.
std::string emptyBase() { return mbf(0) + mbf(0) + mbf(0) + mbf(0) + std::string(112, ' '); }

std::string padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// A base header: the three numbers, then bytes that must survive a post.
std::string baseHeader(int highest, int lowest, int active) {
  std::string header = mbf(highest) + mbf(lowest) + mbf(active);
  for (size_t i = header.size(); i < 128; ++i) header += static_cast<char>((i * 37 + 11) & 0xFF);
  return header;
}

// The header of an announcement dated by the test clock, offsets written out.
std::string expectedHeader(char status, int number, int blocks, const std::string& to, char echo) {
  std::string header(1, status);
  header += mbf(number) + std::string(4, '\0') + static_cast<char>(blocks) + "01-22-9302:15" + padded(to, 25);
  header += std::string(10, '\0') + padded("ZELTRAN 1:234/5", 25) + padded("FILE ANNOUNCEMENT", 25);
  header += std::string(12, '\0') + '\xE1' + echo + std::string(6, '\0');
  EXPECT_EQ(header.size(), 128u);
  return header;
}

std::string listingLine(const std::string& name, const std::string& size, const std::string& description) {
  return name + std::string(21 - name.size() - size.size(), ' ') + size + "  01-22-93  " + description;
}

// The text of an announcement: opening, the work file's lines, closing, padding.
std::string expectedText(const std::string& area, const std::vector<std::string>& lines) {
  std::string text = "The following file(s) arrived at 1:234/5 on 01-22-93 From Area: " + area + kE3 + kE3 + kE3;
  for (const std::string& line : lines) text += line + kE3;
  text += std::string(2, kE3) + kClosing + kE3;
  return text + std::string((128 - text.size() % 128) % 128, ' ');
}

// The header's block count for a padded text.
int blocksOf(const std::string& text) { return 1 + static_cast<int>(text.size() / 128); }

class MsgPostTest : public ::testing::Test {
 protected:
  MsgPostTest() {
    run = bbs.makeRun();
    run->header.setText(h::kNodeNumber, "1:234/5");
    run->areas.entries = {Area{}, area("UTILS", "C:\\PCB\\MSGS"), area("UNKNOWN", "")};
  }
  static Area area(const std::string& name, const std::string& base, const std::string& to = "ALL",
                   const std::string& security = "", int16_t echo = 0) {
    return Area{name, "", "", "", base, to, security, echo};
  }
  void post() { MSGPOST(*run, "01-22-93", options); }
  StoredBase readBase(const std::string& base = "C:\\PCB\\MSGS") {
    return testing::readMessageBase(bbs.host(base), bbs.host(indexFileName(base, ".NDX")));
  }
  // Posting must fail with this error, naming the base, and leave it as it was.
  void expectUntouched(int error, const std::string& before) {
    try {
      post();
      ADD_FAILURE() << "posted";
    } catch (const FileError& e) {
      EXPECT_EQ(e.basicError(), error) << e.what();
      EXPECT_EQ(run->workPath, "C:\\PCB\\MSGS");
    }
    EXPECT_EQ(bbs.has("C:\\PCB\\MSGS"), !before.empty());
    if (!before.empty()) {
      EXPECT_EQ(bbs.get("C:\\PCB\\MSGS"), before);
    }
    EXPECT_FALSE(bbs.has("C:\\PCB\\MSGS.NDX"));
  }

  TestBbs bbs;
  std::unique_ptr<zel::Run> run;
  PostOptions options{std::chrono::milliseconds(100)};
};

TEST_F(MsgPostTest, NewMessageGoesAfterTheLastBlockAndIsCounted) {
  const std::string body(29 * 128, 'x');
  bbs.put("C:\\PCB\\MSGS", baseHeader(10, 1, 10) + body);
  bbs.put("C:\\WORK\\UTILS.MSG", listingLine("FILE1.ZIP", "5", "A file") + "\r\n\r\n");
  post();

  const std::string base = bbs.get("C:\\PCB\\MSGS");
  EXPECT_EQ(base.substr(0, 128), mbf(11) + mbf(1) + mbf(11) + baseHeader(10, 1, 10).substr(12));
  EXPECT_EQ(base.substr(128, body.size()), body);
  const std::string text = expectedText("UTILS", {listingLine("FILE1.ZIP", "5", "A file"), ""});
  EXPECT_EQ(base.substr(3840), expectedHeader(' ', 11, blocksOf(text), "ALL", '\0') + text);
  EXPECT_EQ(bbs.get("C:\\PCB\\MSGS.NDX"), std::string(40, '\0') + std::string("\x00\x00\x78\x85", 4));  // block 31
  EXPECT_FALSE(bbs.has("C:\\PCB\\MSGS.IDX"));  // PCBoard 14 base: no .IDX is made
  EXPECT_EQ(run->lastStatus, "Sending a PUBLIC arrival message to C:\\PCB\\MSGS");
}

TEST_F(MsgPostTest, TextIsPaddedToWholeBlocks) {
  bbs.put("C:\\PCB\\MSGS", baseHeader(0, 0, 0));
  // Opening and closing take 69 + 3 and 2 + 41 + 1 bytes; one line of 183
  // bytes and its line end bring the text to 300.
  const std::string line(183, 'a');
  bbs.put("C:\\WORK\\UTILS.MSG", line + "\r\n");
  post();
  const StoredBase stored = readBase();
  ASSERT_EQ(stored.messages.size(), 1u);
  const StoredMessage& m = stored.messages[0];
  EXPECT_EQ(m.blocks, 4);
  ASSERT_EQ(m.text.size(), 384u);
  EXPECT_EQ(m.text.find_last_not_of(' '), 299u);
  EXPECT_EQ(m.text, expectedText("UTILS", {line}));
}

TEST_F(MsgPostTest, AddressingFollowsTheArea) {
  struct Case {
    const char* name;
    std::string security;
    std::string to;
    int16_t echo;
    char status;
    std::string storedTo;
    char echoFlag;
    const char* shown;
  };
  const Case cases[] = {
      {"private", "*", "ALL", 0, '*', "ALL", '\0', "PRIVATE"},
      {"public and echoed", "", "ALL", -1, ' ', "ALL", 'E', "PUBLIC"},
      // No recipient: privately to the sysop and never echoed, whatever the
      // status line said.
      {"no recipient", "", "", -1, '*', "SYSOP", '\0', "PUBLIC"},
      // A security byte never set counts as public and is stored as such.
      {"security never set", std::string(1, '\0'), "ALL", 0, ' ', "ALL", '\0', "PUBLIC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs.put("C:\\PCB\\MSGS", baseHeader(0, 0, 0));
    std::remove(bbs.host("C:\\PCB\\MSGS.NDX").c_str());
    bbs.put("C:\\WORK\\UTILS.MSG", "x\r\n");
    run->areas.entries[1] = area("UTILS", "C:\\PCB\\MSGS", c.to, c.security, c.echo);
    post();
    const StoredBase stored = readBase();
    ASSERT_EQ(stored.messages.size(), 1u);
    EXPECT_EQ(stored.messages[0].header, expectedHeader(c.status, 1, 2, c.storedTo, c.echoFlag));
    EXPECT_EQ(run->lastStatus, std::string("Sending a ") + c.shown + " arrival message to C:\\PCB\\MSGS");
  }
}

TEST_F(MsgPostTest, IndexNamesReplaceTheExtensionOfTheFileName) {
  EXPECT_EQ(indexFileName("C:\\PCB\\MSGS", ".NDX"), "C:\\PCB\\MSGS.NDX");
  EXPECT_EQ(indexFileName("C:\\PCB\\MAIN.MSG", ".NDX"), "C:\\PCB\\MAIN.NDX");
  EXPECT_EQ(indexFileName("C:\\PCB\\A.B.C", ".IDX"), "C:\\PCB\\A.IDX");
  // A "." in a folder name is not the extension.
  EXPECT_EQ(indexFileName("C:\\PCB.15\\MAIN\\MSGS", ".NDX"), "C:\\PCB.15\\MAIN\\MSGS.NDX");
  EXPECT_EQ(indexFileName("/srv/pcb.d/msgs", ".NDX"), "/srv/pcb.d/msgs.NDX");
}

TEST_F(MsgPostTest, BaseThatIsMissingShortOrNumberedBackwardsIsNotTouched) {
  bbs.put("C:\\WORK\\UTILS.MSG", "x\r\n");
  expectUntouched(basic_error::kFileNotFound, "");
  const std::string shortBase = baseHeader(3, 1, 3).substr(0, 100);
  bbs.put("C:\\PCB\\MSGS", shortBase);
  expectUntouched(basic_error::kFileNotFound, shortBase);
  // Message 4 would have its index entry before the start of the index.
  const std::string backwards = baseHeader(3, 10, 3) + std::string(128, 'x');
  bbs.put("C:\\PCB\\MSGS", backwards);
  expectUntouched(63, backwards);
  // A damaged header counting past the numbers a base can hold.
  for (int32_t highest : {1 << 24, std::numeric_limits<int32_t>::max()}) {
    const std::string damaged = baseHeader(highest, 1, 3) + std::string(128, 'x');
    bbs.put("C:\\PCB\\MSGS", damaged);
    expectUntouched(63, damaged);
  }
}

TEST_F(MsgPostTest, LargestMessageNumberIsStillPosted) {
  bbs.put("C:\\PCB\\MSGS", baseHeader((1 << 24) - 1, (1 << 24) - 2, 2) + std::string(256, ' '));
  bbs.put("C:\\WORK\\UTILS.MSG", "FILE1.ZIP  A file\r\n");
  post();
  const StoredBase stored = readBase();
  EXPECT_EQ(stored.highest, 1 << 24);
  EXPECT_EQ(bbs.get("C:\\PCB\\MSGS.NDX").size(), 12u);
}

TEST_F(MsgPostTest, BaseLockedByAnotherProgramIsNotTouched) {
  const std::string before = baseHeader(3, 1, 3) + std::string(3 * 128, 'x');
  bbs.put("C:\\PCB\\MSGS", before);
  bbs.put("C:\\WORK\\UTILS.MSG", "x\r\n");
  {
    // PCBoard holds bytes 16 to 21 of the header while it writes.
    auto holder = bbs.hostFs->open("C:\\PCB\\MSGS", OpenMode::kReadWrite);
    holder->lockRange(16, 6, std::chrono::milliseconds(0));
    expectUntouched(basic_error::kPermissionDenied, before);
  }
  post();
  EXPECT_EQ(readBase().messages.size(), 1u);
  // The lock is taken before the first byte is written.
  const auto& calls = bbs.fs.calls();
  auto isBase = [](FsOp op) {
    return [op](const testing::FsCall& c) { return c.op == op && c.path == "C:\\PCB\\MSGS"; };
  };
  EXPECT_LT(std::find_if(calls.begin(), calls.end(), isBase(FsOp::kLock)),
            std::find_if(calls.begin(), calls.end(), isBase(FsOp::kWrite)));
}

TEST_F(MsgPostTest, BaseWithAPartialLastBlockKeepsEveryByte) {
  std::string before = baseHeader(130, 1, 130);
  for (size_t i = 128; i < 130 * 128 + 17; ++i) before += static_cast<char>('a' + i % 26);
  bbs.put("C:\\PCB\\MSGS", before);
  bbs.put("C:\\WORK\\UTILS.MSG", "x\r\n");
  post();
  const std::string after = bbs.get("C:\\PCB\\MSGS");
  EXPECT_EQ(after.substr(12, before.size() - 12), before.substr(12));
  EXPECT_EQ(after.substr(before.size(), 131 * 128 - before.size()), std::string(131 * 128 - before.size(), '\0'));
  const StoredBase stored = readBase();
  ASSERT_EQ(stored.messages.size(), 1u);  // the index is new: only the added entry
  EXPECT_EQ(stored.messages.back().number, 131);
  EXPECT_EQ(stored.messages.back().block, 132u);
  EXPECT_EQ(stored.messages.back().lines[3], "x");
}

TEST_F(MsgPostTest, EmptyBaseIsNumberedFromOne) {
  bbs.put("C:\\PCB\\MSGS", baseHeader(0, 0, 0));
  bbs.put("C:\\WORK\\UTILS.MSG", "x\r\n");
  post();
  const StoredBase stored = readBase();
  EXPECT_EQ(stored.highest, 1);
  EXPECT_EQ(stored.lowest, 1);
  EXPECT_EQ(stored.active, 1);
  EXPECT_EQ(bbs.get("C:\\PCB\\MSGS.NDX"), mbf(2));
  ASSERT_EQ(stored.messages.size(), 1u);
  EXPECT_EQ(stored.messages[0].number, 1);
}

TEST_F(MsgPostTest, LongWorkFileIsPostedAsSeveralCompleteMessages) {
  bbs.put("C:\\PCB\\MSGS", baseHeader(0, 0, 0));
  std::vector<std::string> workLines;
  for (int i = 1; i <= 1000; ++i) {
    const std::string name = "FILE" + std::to_string(10000 + i).substr(1) + ".ZIP";
    workLines.push_back(listingLine(name, std::to_string(i * 7), "Entry " + std::to_string(i) + " of a long run"));
    workLines.push_back(std::string(31, ' ') + "| with a continuation line");
    workLines.push_back("");
  }
  std::string work;
  for (const std::string& line : workLines) work += line + "\r\n";
  bbs.put("C:\\WORK\\UTILS.MSG", work);
  post();

  const StoredBase stored = readBase();
  ASSERT_GT(stored.messages.size(), 1u);
  EXPECT_EQ(stored.highest, static_cast<int32_t>(stored.messages.size()));
  EXPECT_EQ(stored.active, stored.highest);
  std::vector<std::string> posted;
  for (const StoredMessage& m : stored.messages) {
    SCOPED_TRACE(m.number);
    EXPECT_LE(m.blocks, 255);
    EXPECT_EQ(m.number, m.indexNumber);
    ASSERT_GE(m.lines.size(), 9u);
    EXPECT_EQ(m.lines[0], "The following file(s) arrived at 1:234/5 on 01-22-93 From Area: UTILS");
    EXPECT_EQ(std::vector<std::string>(m.lines.end() - 3, m.lines.end()), (std::vector<std::string>{"", "", kClosing}));
    // Cut between entries: every message holds whole entries.
    EXPECT_EQ((m.lines.size() - 6) % 3, 0u);
    EXPECT_EQ(m.lines[3].substr(0, 4), "FILE");
    posted.insert(posted.end(), m.lines.begin() + 3, m.lines.end() - 3);
  }
  EXPECT_EQ(posted, workLines);
}

TEST(AnnouncementTexts, EntryLongerThanAMessageIsCutBetweenLinesAndWithinThem) {
  const std::string opening = std::string("Opening") + kE3;
  const std::string closing = std::string("Closing") + kE3;
  const std::vector<std::string> lines = {"short", std::string(20000, 'a'), std::string(70000, 'b'), "tail", ""};
  const std::vector<std::string> texts = announcementTexts(opening, lines, closing);
  ASSERT_GE(texts.size(), 4u);
  std::string body;
  for (const std::string& text : texts) {
    EXPECT_LE(text.size(), 254u * 128u);
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    body += text.substr(opening.size(), text.size() - opening.size() - closing.size());
  }
  // Nothing lost: the bodies hold the lines in order, a cut line with extra
  // line ends where it was cut.
  body.erase(std::remove(body.begin(), body.end(), kE3), body.end());
  EXPECT_EQ(body, "short" + lines[1] + lines[2] + "tail");
  // An empty work file still gives one message.
  EXPECT_EQ(announcementTexts(opening, {}, closing), std::vector<std::string>{opening + closing});
}

TEST_F(MsgPostTest, OnlyAreasWithAWorkFileAndABaseArePosted) {
  bbs.put("C:\\PCB\\MSGS", baseHeader(0, 0, 0));
  // UTILS has no work file; UNKNOWN has one but no base to post it to.
  bbs.put("C:\\WORK\\UNKNOWN.MSG", "x\r\n");
  post();
  EXPECT_EQ(bbs.get("C:\\PCB\\MSGS"), baseHeader(0, 0, 0));
  EXPECT_TRUE(bbs.has("C:\\WORK\\UNKNOWN.MSG"));  // deleting is the driver's part
}

// End to end through the driver.
class AnnouncementRunTest : public ::testing::Test {
 protected:
  AnnouncementRunTest() {
    config.header.setInteger(h::kCrcChecking, kFlagTrue);
    config.header.setInteger(h::kUnknownAreas, kFlagTrue);
    config.header.setText(h::kDefaultMsgBase, "C:\\PCB\\DEFAULT");
    config.areas.clear();
    config.areas.push_back(areaRecordFrom(
        {"FILEECHO1", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\ECHO1", "ALL", "*", kFlagFalse}));
    config.areas.push_back(areaRecordFrom(
        {"FILEECHO2", "C:\\FILES\\SECURE\\", "C:\\PCB\\SECURE.DIR", "", "C:\\PCB\\ECHO2", "ALL", " ", kFlagTrue}));
    config.areas.push_back(areaRecordFrom(
        {"LOCAL", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\LOCAL", "", " ", kFlagTrue}));
    config.areas.push_back(
        areaRecordFrom({"QUIET", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "", "ALL", " ", kFlagFalse}));
    config.header.setInteger(h::kAreaCount, static_cast<int16_t>(config.areas.size()));
    for (const char* base : {"C:\\PCB\\ECHO1", "C:\\PCB\\ECHO2", "C:\\PCB\\LOCAL", "C:\\PCB\\DEFAULT"}) {
      bbs.put(base, emptyBase());
    }
  }
  void deliver(const std::string& tick, const std::string& area, const std::string& file, const std::string& desc) {
    bbs.put("C:\\FIDO\\IN\\" + tick, "Area " + area + "\r\nFile " + file + "\r\nDesc " + desc + "\r\nCrc 1\r\n");
    bbs.put("C:\\FIDO\\IN\\" + file, "data");
  }
  int run() {
    current = bbs.makeRun();
    return runZeltran(parseArguments({bbs.writeConfig(config)}), *current);
  }
  // The one message of a base that held none, and its index.
  void expectOnlyMessage(const std::string& base, const std::string& header, const std::string& text) {
    SCOPED_TRACE(base);
    EXPECT_EQ(bbs.get(base), mbf(1) + mbf(1) + mbf(1) + emptyBase().substr(12) + header + text);
    EXPECT_EQ(bbs.get(base + ".NDX"), mbf(2));
  }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
};

TEST_F(AnnouncementRunTest, EachAreaGetsOneMessageAndTheWorkFilesGo) {
  for (const char* t : {"A.TIC", "B.TIC", "C.TIC", "D.TIC", "E.TIC"}) bbs.put(std::string("C:\\FIDO\\IN\\") + t, "");
  const std::vector<std::string> order = bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles);
  deliver(order[0], "FILEECHO1", "ONE.ZIP", "First file");
  deliver(order[1], "FILEECHO2", "TWO.ZIP", "Second file");
  deliver(order[2], "LOCAL", "THREE.ZIP", "Third file");
  deliver(order[3], "NOSUCH", "FOUR.ZIP", "Fourth file");
  deliver(order[4], "QUIET", "FIVE.ZIP", "Fifth file");
  ASSERT_EQ(run(), 0);

  // FILEECHO1 and FILEECHO2 share FILEECHO.MSG, so both post both entries.
  const std::vector<std::string> echoes = {listingLine("ONE.ZIP", "4", "First file"), "",
                                           listingLine("TWO.ZIP", "4", "Second file"), ""};
  const std::string echo1 = expectedText("FILEECHO1", echoes);
  expectOnlyMessage("C:\\PCB\\ECHO1", expectedHeader('*', 1, blocksOf(echo1), "ALL", '\0'), echo1);
  const std::string echo2 = expectedText("FILEECHO2", echoes);
  expectOnlyMessage("C:\\PCB\\ECHO2", expectedHeader(' ', 1, blocksOf(echo2), "ALL", 'E'), echo2);
  const std::string local = expectedText("LOCAL", {listingLine("THREE.ZIP", "4", "Third file"), ""});
  expectOnlyMessage("C:\\PCB\\LOCAL", expectedHeader('*', 1, blocksOf(local), "SYSOP", '\0'), local);
  const std::string unknown = expectedText("UNKNOWN", {listingLine("FOUR.ZIP", "4", "Fourth file"), ""});
  expectOnlyMessage("C:\\PCB\\DEFAULT", expectedHeader('*', 1, blocksOf(unknown), "SYSOP", '\0'), unknown);

  EXPECT_TRUE(bbs.fs.find("C:\\WORK\\*.MSG", kAttrFiles).empty());
  EXPECT_EQ(current->lastStatus, "5 file(s) processed and 5 imported in 0 seconds!");
}

TEST_F(AnnouncementRunTest, AbortedRunKeepsItsWorkFileForTheNextRun) {
  for (const char* t : {"A.TIC", "B.TIC"}) bbs.put(std::string("C:\\FIDO\\IN\\") + t, "");
  const std::vector<std::string> order = bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles);
  deliver(order[0], "LOCAL", "ONE.ZIP", "First run");
  deliver(order[1], "LOCAL", "TWO.ZIP", "Second run");
  bbs.console.keys = {'x', kKeyEsc};  // Esc before the second tick file
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(current->lastStatus, "Operation aborted from console!");
  EXPECT_EQ(bbs.get("C:\\PCB\\LOCAL"), emptyBase());
  EXPECT_TRUE(bbs.has("C:\\WORK\\LOCAL.MSG"));

  // The first tick file is read again and rejected (its file was moved);
  // the second one is imported and posted with the entry kept from before.
  ASSERT_EQ(run(), 0);
  const StoredBase stored = testing::readMessageBase(bbs.host("C:\\PCB\\LOCAL"), bbs.host("C:\\PCB\\LOCAL.NDX"));
  ASSERT_EQ(stored.messages.size(), 1u);
  EXPECT_EQ(stored.messages[0].text, expectedText("LOCAL", {listingLine("ONE.ZIP", "4", "First run"), "",
                                                            listingLine("TWO.ZIP", "4", "Second run"), ""}));
  EXPECT_FALSE(bbs.has("C:\\WORK\\LOCAL.MSG"));
}

TEST_F(AnnouncementRunTest, MissingBaseIsARunTimeErrorAndKeepsTheWorkFile) {
  deliver("A.TIC", "LOCAL", "ONE.ZIP", "First file");
  // The base goes after the start-up check found it (which holds the tick
  // files of an area without one).
  const std::string base = bbs.host("C:\\PCB\\LOCAL");
  bbs.fs.onCall = [&base](const testing::FsCall& call) {
    if (call.path.find("ONE.ZIP") != std::string::npos) std::remove(base.c_str());
  };
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(bbs.get("C:\\WORK\\ZELTRAN.ERR"), "C:\\PCB\\LOCAL not found! - Location: 23 \r\n");
  EXPECT_FALSE(bbs.has("C:\\PCB\\LOCAL"));
  EXPECT_FALSE(bbs.has("C:\\PCB\\LOCAL.NDX"));
  EXPECT_TRUE(bbs.has("C:\\WORK\\LOCAL.MSG"));
}

TEST_F(AnnouncementRunTest, RealBaseReadsBackWithItsOldMessagesAndTheNewOne) {
  for (const char* name : {"test", "test.ndx", "test.idx"}) {
    bbs.put(std::string("C:\\PCB\\") + name, testing::readHostFile(std::string(ZEL_FIXTURES_DIR "/pcboard/") + name));
  }
  const std::string fixture = bbs.get("C:\\PCB\\TEST");
  const std::string fixtureNdx = bbs.get("C:\\PCB\\TEST.NDX");
  const StoredBase before = testing::readMessageBase(bbs.host("C:\\PCB\\TEST"), bbs.host("C:\\PCB\\TEST.NDX"));
  EXPECT_EQ(before.highest, 4);
  EXPECT_EQ(before.lowest, 1);
  EXPECT_EQ(before.active, 4);
  ASSERT_EQ(before.messages.size(), 4u);
  const StoredMessage& first = before.messages[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.to, "SYSOP");
  EXPECT_EQ(first.from, "SYSOP");
  EXPECT_EQ(first.subject, "Test");
  EXPECT_EQ(first.date + " " + first.time, "04-05-24 22:20");
  EXPECT_EQ(first.header.substr(108, 12), "SECRET      ");
  EXPECT_EQ(first.lines, std::vector<std::string>{"Test Message"});
  std::vector<std::string> texts;
  for (const StoredMessage& m : before.messages) {
    EXPECT_EQ(m.number, m.indexNumber);
    EXPECT_EQ(m.activeFlag, 0xE1);
    texts.push_back(m.lines.at(0));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Test Message", "Hello World!", "GroupPW needed.", "Reply Msg"}));
  const std::vector<testing::IdxRecord> idxBefore = testing::readIdx(bbs.host("C:\\PCB\\TEST.IDX"));
  ASSERT_EQ(idxBefore.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(idxBefore[i].offset, static_cast<int32_t>((before.messages[i].block - 1) * 128));
    EXPECT_EQ(idxBefore[i].number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(idxBefore[i].status, before.messages[i].status);
    EXPECT_EQ(idxBefore[i].date, 45386);  // 04-05-24
  }

  config.areas[2] = areaRecordFrom(
      {"LOCAL", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\TEST", "All", " ", kFlagFalse});
  deliver("A.TIC", "LOCAL", "ONE.ZIP", "First file");
  ASSERT_EQ(run(), 0);

  const std::string after = bbs.get("C:\\PCB\\TEST");
  EXPECT_EQ(after.substr(0, 12), mbf(5) + mbf(1) + mbf(5));
  EXPECT_EQ(after.substr(12, fixture.size() - 12), fixture.substr(12));
  const StoredBase stored = testing::readMessageBase(bbs.host("C:\\PCB\\TEST"), bbs.host("C:\\PCB\\TEST.NDX"));
  ASSERT_EQ(stored.messages.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stored.messages[i].header, before.messages[i].header);
    EXPECT_EQ(stored.messages[i].text, before.messages[i].text);
  }
  const StoredMessage& added = stored.messages[4];
  EXPECT_EQ(added.block, 10u);
  const std::string text = expectedText("LOCAL", {listingLine("ONE.ZIP", "4", "First file"), ""});
  EXPECT_EQ(added.header, expectedHeader(' ', 5, blocksOf(text), "All", '\0'));
  EXPECT_EQ(added.text, text);
  const std::string ndx = bbs.get("C:\\PCB\\TEST.NDX");
  EXPECT_EQ(ndx, fixtureNdx.substr(0, 16) + std::string("\x00\x00\x20\x84", 4) + fixtureNdx.substr(20));

  const std::vector<testing::IdxRecord> idx = testing::readIdx(bbs.host("C:\\PCB\\TEST.IDX"));
  ASSERT_EQ(idx.size(), 5u);
  EXPECT_EQ(bbs.get("C:\\PCB\\TEST.IDX").substr(0, 256), testing::readHostFile(ZEL_FIXTURES_DIR "/pcboard/test.idx"));
  EXPECT_EQ(idx[4].offset, 9 * 128);
  EXPECT_EQ(idx[4].number, 5);
  EXPECT_EQ(idx[4].to, padded("ALL", 25));  // upper case in the index
  EXPECT_EQ(idx[4].from, padded("ZELTRAN 1:234/5", 25));
  EXPECT_EQ(idx[4].status, ' ');
  EXPECT_EQ(idx[4].date, 33990);  // 01-22-93
  EXPECT_EQ(idx[4].reserved, std::string(3, '\0'));
}

// Areas FILEECHO1 (the real base TEST, four messages) and FILEECHO2 (an
// empty base) share the work file FILEECHO.MSG that an earlier run left,
// long enough for three messages in each base.
struct SharedWorkFile {
  SharedWorkFile() {
    for (const char* name : {"test", "test.ndx", "test.idx"}) {
      bbs.put(std::string("C:\\PCB\\") + name, testing::readHostFile(std::string(ZEL_FIXTURES_DIR "/pcboard/") + name));
    }
    bbs.put("C:\\PCB\\ECHO2", emptyBase());
    config.header.setInteger(h::kCrcChecking, kFlagTrue);
    config.areas = {areaRecordFrom({"FILEECHO1", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\TEST", "ALL",
                                    "*", kFlagFalse}),
                    areaRecordFrom({"FILEECHO2", "C:\\FILES\\SECURE\\", "C:\\PCB\\SECURE.DIR", "", "C:\\PCB\\ECHO2",
                                    "ALL", " ", kFlagTrue})};
    for (int i = 1; i <= 700; ++i) {
      const std::string name = "FILE" + std::to_string(1000 + i).substr(1) + ".ZIP";
      workLines.push_back(listingLine(name, std::to_string(i * 7), "Entry " + std::to_string(i) + " of a long run"));
      workLines.push_back(std::string(31, ' ') + "| and a line that continues its description");
      workLines.push_back("");
    }
    std::string work;
    for (const std::string& line : workLines) work += line + "\r\n";
    bbs.put("C:\\WORK\\FILEECHO.MSG", work);
  }
  int run() {
    current = bbs.makeRun();
    return runZeltran(parseArguments({bbs.writeConfig(config)}), *current);
  }
  // The run fails at the nth operation op on exactly this path: the files
  // are left as a kill at that moment leaves them.
  void stopAt(FsOp op, const std::string& path, int nth) {
    bbs.fs.onCall = [=, count = 0](const testing::FsCall& call) mutable {
      if (call.op == op && call.path == path && ++count == nth) {
        throw FileError(basic_error::kDeviceIoError, "stopped at " + path);
      }
    };
  }
  // The base's messages by its index, after the fixture's four; checks that
  // every index entry leads to its message, in .NDX and .IDX alike.
  std::vector<StoredMessage> posted(const std::string& base) {
    SCOPED_TRACE(base);
    const StoredBase stored = testing::readMessageBase(bbs.host(base), bbs.host(base + ".NDX"));
    EXPECT_EQ(stored.active, stored.highest);
    // No entry past the highest number (PCBoard's own .NDX is longer, zero-filled).
    const std::string ndx = bbs.get(base + ".NDX");
    const auto used = 4u * static_cast<size_t>(stored.highest - stored.lowest + 1);
    EXPECT_GE(ndx.size(), used);
    EXPECT_EQ(ndx.find_first_not_of('\0', used), std::string::npos);
    for (const StoredMessage& m : stored.messages) EXPECT_EQ(m.number, m.indexNumber);
    if (bbs.has(base + ".IDX")) {
      const std::vector<testing::IdxRecord> idx = testing::readIdx(bbs.host(base + ".IDX"));
      EXPECT_EQ(idx.size(), stored.messages.size());
      for (size_t i = 0; i < std::min(idx.size(), stored.messages.size()); ++i) {
        EXPECT_EQ(idx[i].offset, static_cast<int32_t>((stored.messages[i].block - 1) * 128));
        EXPECT_EQ(idx[i].number, stored.messages[i].number);
      }
    }
    const size_t skip = std::min<size_t>(base == "C:\\PCB\\TEST" ? 4 : 0, stored.messages.size());
    return std::vector<StoredMessage>(stored.messages.begin() + static_cast<ptrdiff_t>(skip), stored.messages.end());
  }
  // The work file's lines as the messages carry them, between opening and closing.
  static std::vector<std::string> bodies(const std::vector<StoredMessage>& messages) {
    std::vector<std::string> lines;
    for (const StoredMessage& m : messages) {
      if (m.lines.size() < 6) {
        ADD_FAILURE() << "message " << m.number << " has no body";
        continue;
      }
      lines.insert(lines.end(), m.lines.begin() + 3, m.lines.end() - 3);
    }
    return lines;
  }
  void expectNothingLeft() {
    EXPECT_FALSE(bbs.has("C:\\WORK\\FILEECHO.MSG"));
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.PST"));
    EXPECT_TRUE(bbs.fs.find("C:\\WORK\\ZELTRAN.PS*", kAttrFiles).empty());
  }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
  std::vector<std::string> workLines;
};

// A message, its dates written as those of the first day.
std::string onFirstDay(const StoredMessage& m) {
  std::string bytes = m.header + m.text;
  for (size_t at = bytes.find("01-23-93"); at != std::string::npos; at = bytes.find("01-23-93", at)) {
    bytes.replace(at, 8, "01-22-93");
  }
  return bytes;
}

// A run stopped anywhere in posting a work file of several messages, then a
// run the next day: each base holds every message once, in order, numbered
// and indexed as one uninterrupted run would have left it.
TEST(StoppedPostTest, NextRunPostsExactlyTheMessagesNotYetPosted) {
  SharedWorkFile reference;
  ASSERT_EQ(reference.run(), 0);
  const std::vector<StoredMessage> whole1 = reference.posted("C:\\PCB\\TEST");
  const std::vector<StoredMessage> whole2 = reference.posted("C:\\PCB\\ECHO2");
  ASSERT_EQ(whole1.size(), 3u);
  ASSERT_EQ(whole2.size(), 3u);
  EXPECT_EQ(SharedWorkFile::bodies(whole1), reference.workLines);
  EXPECT_EQ(SharedWorkFile::bodies(whole2), reference.workLines);

  struct Case {
    const char* name;
    FsOp op;
    const char* path;
    int nth;
  };
  // Each message is two writes to its base: its header and text blocks,
  // then (after its index entries) the base header.
  const Case cases[] = {
      {"before the first message", FsOp::kWrite, "C:\\PCB\\TEST", 1},
      {"after one message", FsOp::kWrite, "C:\\PCB\\TEST", 3},
      {"inside the second message, its base header not written", FsOp::kWrite, "C:\\PCB\\TEST", 4},
      {"after two of three", FsOp::kWrite, "C:\\PCB\\TEST", 5},
      {"after the first base, before the second", FsOp::kWrite, "C:\\PCB\\ECHO2", 1},
      {"after one message of the second base", FsOp::kWrite, "C:\\PCB\\ECHO2", 3},
      {"inside the last message of the second base", FsOp::kWrite, "C:\\PCB\\ECHO2", 6},
      {"after every message, before the work file goes", FsOp::kRemove, "FILEECHO.MSG", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedWorkFile s;
    s.stopAt(c.op, c.path, c.nth);
    EXPECT_EQ(s.run(), 2);
    EXPECT_TRUE(s.bbs.has("C:\\WORK\\FILEECHO.MSG"));
    s.bbs.fs.onCall = nullptr;
    LocalDateTime nextDay = testing::testTime();
    ++nextDay.day;
    s.bbs.clock.set(nextDay);
    EXPECT_EQ(s.run(), 0);

    for (const auto& [base, whole] : {std::pair{"C:\\PCB\\TEST", &whole1}, std::pair{"C:\\PCB\\ECHO2", &whole2}}) {
      const std::vector<StoredMessage> now = s.posted(base);
      EXPECT_EQ(now.size(), whole->size()) << base;
      if (now.size() != whole->size()) continue;
      for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(onFirstDay(now[i]), onFirstDay((*whole)[i])) << base << " message " << now[i].number;
      }
    }
    s.expectNothingLeft();
  }
}

// Entries that the next run adds to a work file whose post was stopped are
// announced as well, once; so is a new work file after a post whose marker
// outlived its work file.
TEST(StoppedPostTest, EntriesOfTheNextRunAreAnnouncedToo) {
  struct Case {
    const char* name;
    FsOp op;
    const char* path;
    bool shortWork;  // one short entry: the next run's work file is longer
  };
  const Case cases[] = {
      {"after one message", FsOp::kWrite, "C:\\PCB\\TEST", false},
      {"after every message, before the work file goes", FsOp::kRemove, "FILEECHO.MSG", false},
      {"after the work file went, before the marker", FsOp::kRemove, "ZELTRAN.PST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedWorkFile s;
    if (c.shortWork) {
      s.workLines = {"OLD.ZIP  A file", ""};
      s.bbs.put("C:\\WORK\\FILEECHO.MSG", "OLD.ZIP  A file\r\n\r\n");
    }
    s.stopAt(c.op, c.path, c.op == FsOp::kWrite ? 3 : 1);
    EXPECT_EQ(s.run(), 2);
    s.bbs.fs.onCall = nullptr;
    s.bbs.put("C:\\FIDO\\IN\\NEW.TIC", "Area FILEECHO1\r\nFile NEW.ZIP\r\nDesc Arrived later\r\nCrc 1\r\n");
    s.bbs.put("C:\\FIDO\\IN\\NEW.ZIP", "data");
    EXPECT_EQ(s.run(), 0);

    std::vector<std::string> expected = s.workLines;
    expected.push_back(listingLine("NEW.ZIP", "4", "Arrived later"));
    expected.push_back("");
    for (const char* base : {"C:\\PCB\\TEST", "C:\\PCB\\ECHO2"}) {
      EXPECT_EQ(SharedWorkFile::bodies(s.posted(base)), expected) << base;
    }
    s.expectNothingLeft();
  }
}

// A stopped post waits in the marker while the next run posts another work
// file first, into the same base: its messages are not counted as the
// stopped one's, and the stopped one goes on where it stopped.
TEST(StoppedPostTest, AnotherWorkFilePostedMeanwhileIsToldApart) {
  SharedWorkFile s;
  s.config.areas.insert(s.config.areas.begin(), areaRecordFrom({"AAA", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "",
                                                                "C:\\PCB\\TEST", "ALL", " ", kFlagFalse}));
  s.stopAt(FsOp::kWrite, "C:\\PCB\\TEST", 3);  // after one message
  EXPECT_EQ(s.run(), 2);
  s.bbs.fs.onCall = nullptr;
  s.bbs.put("C:\\FIDO\\IN\\NEW.TIC", "Area AAA\r\nFile NEW.ZIP\r\nDesc Arrived later\r\nCrc 1\r\n");
  s.bbs.put("C:\\FIDO\\IN\\NEW.ZIP", "data");
  EXPECT_EQ(s.run(), 0);

  std::vector<StoredMessage> echo;
  std::vector<StoredMessage> other;
  for (const StoredMessage& m : s.posted("C:\\PCB\\TEST")) {
    (m.lines.at(0).ends_with("From Area: FILEECHO1") ? echo : other).push_back(m);
  }
  EXPECT_EQ(SharedWorkFile::bodies(echo), s.workLines);
  EXPECT_EQ(SharedWorkFile::bodies(other),
            (std::vector<std::string>{listingLine("NEW.ZIP", "4", "Arrived later"), ""}));
  EXPECT_EQ(SharedWorkFile::bodies(s.posted("C:\\PCB\\ECHO2")), s.workLines);
  s.expectNothingLeft();
}

}  // namespace
}  // namespace zel
