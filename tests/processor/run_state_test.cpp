// Runs that stop part way, tick files that wait, and the next run that
// continues: the journal of the tick in hand, the marks of kept and waiting
// tick files, announcements that wait for their base, and files told apart
// by identity rather than by name.
#include "processor/run_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "common/file_error.h"
#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::FsOp;
using testing::TestBbs;

// REQUIRES: hours < 48.
LocalDateTime hoursBeforeTestTime(int hours) {
  LocalDateTime t = testing::testTime();  // 22 January 1993, 02:15:07
  t.hour -= hours;
  while (t.hour < 0) {
    t.hour += 24;
    --t.day;
  }
  return t;
}

// A BBS with DOWNLOAD.TXT, and helpers to deliver and run.
struct Site {
  Site() {
    config.header.setInteger(h::kCrcChecking, kFlagTrue);  // no CRC needed in these tick files
    config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
    bbs.put("C:\\PCB\\DOWNLOAD.TXT", "");
  }
  void addTick(const std::string& name, bool withFile = true, const std::string& area = "UTILS") {
    bbs.put("C:\\FIDO\\IN\\" + name + ".TIC", "Area " + area + "\r\nFile " + name + ".ZIP\r\nDesc A file\r\nCrc 1\r\n");
    if (withFile) bbs.put("C:\\FIDO\\IN\\" + name + ".ZIP", "data of " + name);
  }
  void stampTick(const std::string& name, int hoursOld) {
    bbs.hostFs->setStamp("C:\\FIDO\\IN\\" + name + ".TIC", hoursBeforeTestTime(hoursOld));
  }
  int run(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), bbs.writeConfig(config));
    current = bbs.makeRun();
    return runZeltran(parseArguments(extra), *current);
  }
  void set(layout::Field f, int16_t v) { config.header.setInteger(f, v); }
  std::string text(const std::string& path) { return bbs.has(path) ? bbs.get(path) : ""; }
  std::string log() { return text("C:\\WORK\\ZELTRAN.LOG"); }
  std::string listing() { return text("C:\\PCB\\UTILS.DIR"); }
  std::string downloads() { return text("C:\\PCB\\DOWNLOAD.TXT"); }
  std::vector<std::string> inbound(const std::string& pattern = "*.*") {
    std::vector<std::string> names = bbs.fs.find("C:\\FIDO\\IN\\" + pattern, kAttrFiles);
    std::sort(names.begin(), names.end());
    return names;
  }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
};

// A run that fails at a moment inside a tick file leaves that tick to the
// next run, which completes it once: the file once in its area, one entry,
// one DOWNLOAD.TXT line, one log line, and no false ".FIL" for a file that
// was moved already. Tick files done with wait for the end of the run to
// be deleted; one whose deletion failed is not taken again.
TEST(RunStateTest, NextRunCompletesTheTickInHandOnce) {
  struct Case {
    const char* name;
    bool copy;
    FsOp op;
    const char* path;
    bool journalLeft;
  };
  const Case cases[] = {
      {"before the listing entry", false, FsOp::kOpen, "UTILS.DIR", true},
      {"before the move", false, FsOp::kMove, "A.ZIP", true},
      {"after the move, before DOWNLOAD.TXT", false, FsOp::kOpen, "DOWNLOAD.TXT", true},
      {"after the copy, before DOWNLOAD.TXT", true, FsOp::kOpen, "DOWNLOAD.TXT", true},
      {"after everything but marking the tick file done, move", false, FsOp::kOpen, "ZELTRAN.TIX", true},
      {"after everything but marking the tick file done, copy", true, FsOp::kOpen, "ZELTRAN.TIX", true},
      // The journal still holds the finished tick's record then.
      {"after the tick file was marked done", false, FsOp::kRemoveFiles, "ZELTRAN.JNL", true},
      {"at the tick files' deletion, move", false, FsOp::kRemoveFiles, "A.TIC", false},
      {"at the tick files' deletion, copy", true, FsOp::kRemoveFiles, "A.TIC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    s.set(h::kImportType, c.copy ? kFlagTrue : kFlagFalse);
    s.addTick("A");
    s.bbs.fs.failOn(c.op, basic_error::kDiskFull, c.path);
    EXPECT_EQ(s.run({"--hold", "0"}), 2);
    // An emptied journal reads as none.
    EXPECT_EQ(!s.text("C:\\WORK\\ZELTRAN.JNL").empty(), c.journalLeft);
    EXPECT_TRUE(s.bbs.has("C:\\FIDO\\IN\\A.TIC"));

    EXPECT_EQ(s.run({"--hold", "0"}), 0);
    EXPECT_EQ(s.bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "data of A");
    EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 1u) << s.listing();
    EXPECT_EQ(testing::occurrences(s.downloads(), ",A.ZIP,"), 1u) << s.downloads();
    EXPECT_EQ(testing::occurrences(s.log(), " - File A.ZIP received from UTILS."), 1u) << s.log();
    EXPECT_EQ(testing::occurrences(s.log(), "F - "), 0u) << s.log();
    EXPECT_EQ(s.inbound(), c.copy ? std::vector<std::string>{"A.ZIP"} : std::vector<std::string>{});
    EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
    EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.TIX"));
  }
}

// A run that ends after its last tick file leaves that tick's record in
// the journal; the next run must not take it for a tick to complete, or it
// would cut the log back to where that tick began.
TEST(RunStateTest, AFinishedTicksRecordLeftInTheJournalIsNotCompletedAgain) {
  Site s;
  s.set(h::kTicFiles, kFlagTrue);
  s.addTick("A");
  s.bbs.fs.failOn(FsOp::kRemoveFiles, basic_error::kDiskFull, "ZELTRAN.JNL");
  EXPECT_EQ(s.run(), 2);
  ASSERT_FALSE(s.text("C:\\WORK\\ZELTRAN.JNL").empty());
  EXPECT_EQ(testing::occurrences(s.log(), "Process complete"), 1u) << s.log();

  const std::string log = s.log();
  EXPECT_EQ(s.run(), 0);  // the kept tick file is done: nothing to process
  EXPECT_EQ(s.log(), log);
  EXPECT_EQ(testing::occurrences(s.log(), " - File A.ZIP received from UTILS."), 1u) << s.log();
  EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 1u) << s.listing();
  EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
}

// A peer chooses the tick file's name, control bytes included.
TEST(RunStateTest, TickFileWithAnOddNameIsCompletedToo) {
  Site s;
  testing::writeHostFile(s.bbs.dir / "fido/in/a\x01b.tic", "Area UTILS\r\nFile A.ZIP\r\nDesc A file\r\nCrc 1\r\n");
  s.bbs.put("C:\\FIDO\\IN\\A.ZIP", "data of A");
  s.bbs.fs.failOn(FsOp::kOpen, basic_error::kDiskFull, "DOWNLOAD.TXT");
  EXPECT_EQ(s.run(), 2);  // after the move
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "data of A");
  EXPECT_EQ(testing::occurrences(s.downloads(), ",A.ZIP,"), 1u);
  EXPECT_EQ(testing::occurrences(s.log(), "F - "), 0u) << s.log();
  EXPECT_TRUE(s.inbound().empty());
}

// The journal carries what today's tick files add: the DOS name of a long
// name, a description of several lines and the files it replaces.
TEST(RunStateTest, TickOfALongNameIsCompletedUnderItsDosName) {
  const std::string bar = std::string(31, ' ') + "| ";
  for (const char* failing : {"DOWNLOAD.TXT", "SECURE.DIR"}) {
    SCOPED_TRACE(failing);
    Site s;
    s.bbs.put("C:\\FILES\\SECURE\\ADVERT07.ZIP", "july");
    s.bbs.put("C:\\PCB\\SECURE.DIR", "ADVERT07.ZIP        4  01-01-93  July\r\n" + bar + "more\r\n");
    s.bbs.put("C:\\FIDO\\IN\\A.TIC",
              "Area SECURE\r\nPw SECRET\r\nFile Adverts-2026-08.zip\r\nLDesc August\r\n"
              "LDesc   adverts\r\nReplaces ADVERT*.ZIP\r\nCrc 1\r\n");
    s.bbs.put("C:\\FIDO\\IN\\Adverts-2026-08.zip", "august");
    s.bbs.fs.failOn(FsOp::kOpen, basic_error::kDiskFull, failing, std::string(failing) == "SECURE.DIR" ? 2 : 1);
    EXPECT_EQ(s.run(), 2);
    EXPECT_TRUE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.bbs.get("C:\\FILES\\SECURE\\ADVERT~1.ZIP"), "august");
    EXPECT_FALSE(s.bbs.has("C:\\FILES\\SECURE\\ADVERT07.ZIP"));
    EXPECT_EQ(s.bbs.get("C:\\PCB\\SECURE.DIR"), "ADVERT~1.ZIP        6  01-22-93  August\r\n" + bar + "  adverts\r\n" +
                                                    bar + "Long name: Adverts-2026-08.zip\r\n" + bar +
                                                    "Received by: Zeltran 01-22-93 From:SECURE\r\n");
    EXPECT_EQ(testing::occurrences(s.downloads(), ",ADVERT~1.ZIP,"), 1u) << s.downloads();
    EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
  }
}

// A journal cut short was written before the tick's first change: it is
// dropped and the tick file is processed as if nothing had happened.
TEST(RunStateTest, TornJournalIsDropped) {
  Site s;
  s.addTick("A");
  s.bbs.put("C:\\WORK\\ZELTRAN.JNL", "5A454C5452414E204A4F55524E414C2031\n41");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 1u);
  EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
}

// The working folder is open to local users: a journal that names files
// this configuration would not write is not followed, nor kept to wait.
TEST(RunStateTest, PlantedJournalCutsAndMovesNothing) {
  struct Case {
    const char* name;
    std::function<void(TickJournal&)> change;
  };
  const Case cases[] = {
      {"a mark on another file",
       [](TickJournal& j) {
         j.marks.push_back({"C:\\PCB\\PRECIOUS.DAT", 0, true});
       }},
      {"a source outside the inbound", [](TickJournal& j) { j.plan.tick.sourcePath = "C:\\PCB\\PRECIOUS.DAT"; }},
      {"another destination", [](TickJournal& j) { j.plan.destination = "C:\\FILES\\UTILS\\OTHER.ZIP"; }},
      {"control bytes for the listing", [](TickJournal& j) { j.plan.listing.description = "\x1b[2J"; }},
  };
  for (const bool waiting : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(waiting ? "waiting for its area, " : "") + c.name);
      Site s;
      s.bbs.put("C:\\PCB\\PRECIOUS.DAT", "keep me");
      s.bbs.put("C:\\FIDO\\IN\\A.ZIP", "data of A");
      auto run = s.bbs.makeRun();
      TickJournal j;
      j.plan.tickPath = "C:\\FIDO\\IN\\A.TIC";
      j.plan.tick = Tick{"UTILS", "A.ZIP", "A file", "1", "9", "C:\\FIDO\\IN\\A.ZIP", "A.ZIP", {"A file"}, {}};
      j.plan.listing.fileName = "A.ZIP";
      j.plan.areaIndex = 1;
      j.plan.destination = "C:\\FILES\\UTILS\\A.ZIP";
      j.source = s.bbs.fs.identity("C:\\FIDO\\IN\\A.ZIP", false);
      c.change(j);
      if (waiting) {
        writeDeferredJournals(*run, {j});
      } else {
        writeJournal(*run, j);
      }
      run.reset();
      EXPECT_EQ(s.run(), 0);
      EXPECT_EQ(s.bbs.get("C:\\PCB\\PRECIOUS.DAT"), "keep me");
      EXPECT_FALSE(s.bbs.has("C:\\FILES\\UTILS\\A.ZIP"));
      EXPECT_FALSE(s.bbs.has("C:\\FILES\\UTILS\\OTHER.ZIP"));
      EXPECT_EQ(s.listing(), "");
      EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
      EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.DFR"));
    }
  }
}

// With Tick files = Keep a tick file stays in the inbound for the sysop's
// tools, but no later run imports it again; a new tick file under the same
// name is a new one.
TEST(RunStateTest, KeptTickFilesAreNotProcessedAgain) {
  Site s;
  s.set(h::kTicFiles, kFlagTrue);
  s.set(h::kImportType, kFlagTrue);  // copy: the file stays for a second look
  s.addTick("A");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\");
  EXPECT_TRUE(s.bbs.has("C:\\FIDO\\IN\\A.TIC"));
  EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 1u);
  EXPECT_EQ(testing::occurrences(s.downloads(), ",A.ZIP,"), 1u);

  // The sysop's tools take the tick file away; another arrives by that name
  // (its stamp differs even should it get the old inode).
  s.bbs.fs.remove("C:\\FIDO\\IN\\A.TIC");
  s.addTick("A");
  s.stampTick("A", 1);
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(testing::occurrences(s.downloads(), ",A.ZIP,"), 2u);
  // Sent again with Overwrite, the file keeps one listing entry.
  EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 1u);
  // The marks of tick files that are gone are forgotten.
  EXPECT_EQ(testing::occurrences(s.text("C:\\WORK\\ZELTRAN.TIX"), "\n"), 1u);
}

// The list of kept tick files is rewritten through a temporary; a failure
// there names the list, and the old list stays.
TEST(RunStateTest, AFailedRewriteOfTheKeptListNamesTheList) {
  Site s;
  s.set(h::kTicFiles, kFlagTrue);
  s.addTick("A");
  s.addTick("B");
  EXPECT_EQ(s.run(), 0);
  const std::string marks = s.text("C:\\WORK\\ZELTRAN.TIX");
  EXPECT_EQ(testing::occurrences(marks, "\n"), 2u);
  s.bbs.fs.remove("C:\\FIDO\\IN\\A.TIC");
  s.bbs.fs.failOn(FsOp::kWrite, basic_error::kDiskFull, "ZELTRAN.TX-");
  EXPECT_EQ(s.run(), 2);
  EXPECT_EQ(s.text("C:\\WORK\\ZELTRAN.ERR"), "ZELTRAN.TIXDisk Full - Location: 2 \r\n");
  EXPECT_EQ(s.text("C:\\WORK\\ZELTRAN.TIX"), marks);
}

// A tick file that comes before its file stays as it is and waits, with one
// log line over its whole wait; once the file is there it is imported, and
// after the hold time it is rejected as before.
TEST(RunStateTest, TickFileWaitsForItsFile) {
  Site s;
  s.addTick("A", false);
  s.stampTick("A", 1);
  s.addTick("B");
  EXPECT_EQ(s.run({"--dry-run"}), 0);
  EXPECT_NE(std::find(s.bbs.console.lines.begin(), s.bbs.console.lines.end(),
                      "A.TIC: wait, file C:\\FIDO\\IN\\A.ZIP does not exist yet; leave the tick file as it is"),
            s.bbs.console.lines.end());
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.inbound("A.*"), std::vector<std::string>{"A.TIC"});
  EXPECT_EQ(s.current->lastStatus, "2 file(s) processed and 1 imported in 0 seconds! 1 waiting.");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.inbound("A.*"), std::vector<std::string>{"A.TIC"});
  EXPECT_EQ(testing::occurrences(s.log(),
                                 "H - C:\\FIDO\\IN\\A.ZIP has not arrived; C:\\FIDO\\IN\\A.TIC waits up to 48 hours"),
            1u)
      << s.log();
  EXPECT_EQ(testing::occurrences(s.log(), "F - "), 0u);

  s.bbs.put("C:\\FIDO\\IN\\A.ZIP", "data of A");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "data of A");
  EXPECT_TRUE(s.inbound("A.*").empty());
}

TEST(RunStateTest, HoldTimeDecidesWhenAMissingFileRejects) {
  struct Case {
    const char* name;
    int hoursOld;
    std::vector<std::string> args;
    const char* left;
  };
  const Case cases[] = {
      {"younger than the default 48 hours", 47, {}, "A.TIC"},    {"older than the default 48 hours", 49, {}, "A.FIL"},
      {"older than --hold 2", 3, {"--hold", "2"}, "A.FIL"},      {"younger than --hold 2", 1, {"--hold", "2"}, "A.TIC"},
      {"--hold 0 rejects at once", 0, {"--hold", "0"}, "A.FIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    s.addTick("A", false);
    s.bbs.hostFs->setStamp("C:\\FIDO\\IN\\A.TIC",
                           c.hoursOld < 48 ? hoursBeforeTestTime(c.hoursOld) : LocalDateTime{1993, 1, 20, 1, 15, 7});
    EXPECT_EQ(s.run(c.args), 0);
    EXPECT_EQ(s.inbound(), std::vector<std::string>{c.left});
  }
}

// The tick files of an area that cannot take files wait as for a missing
// file; the other areas go on.
TEST(RunStateTest, TickFilesOfABrokenAreaWait) {
  Site s;
  s.addTick("A");
  s.addTick("S", true, "SECURE");
  s.bbs.put("C:\\FIDO\\IN\\S.TIC", "Area SECURE\r\nFile S.ZIP\r\nDesc d\r\nCrc 1\r\nPw SECRET\r\n");
  // The start-up check finds SECURE's folder missing.
  std::filesystem::remove(s.bbs.host("C:\\FILES\\SECURE"));
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.current->brokenAreas, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(s.inbound(), (std::vector<std::string>{"S.TIC", "S.ZIP"}));
  EXPECT_TRUE(s.bbs.has("C:\\FILES\\UTILS\\A.ZIP"));
  EXPECT_EQ(testing::occurrences(s.log(), "H - Area SECURE cannot take files"), 1u) << s.log();

  testing::makeHostDir(s.bbs.dir / "files/secure");  // repaired
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.bbs.has("C:\\FILES\\SECURE\\S.ZIP"));
}

// A DIR file that is there but refuses writes (read-only, a read-only
// mount) breaks its area at start-up too, instead of ending the run at the
// area's first entry.
TEST(RunStateTest, AnAreaWhoseListingCannotBeWrittenWaitsAndTheOthersRun) {
  Site s;
  s.addTick("S", true, "SECURE");
  s.bbs.put("C:\\FIDO\\IN\\S.TIC", "Area SECURE\r\nFile S.ZIP\r\nDesc d\r\nCrc 1\r\nPw SECRET\r\n");
  s.addTick("A");
  s.bbs.fs.refuseWritesTo("SECURE.DIR");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.current->brokenAreas, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(s.inbound(), (std::vector<std::string>{"S.TIC", "S.ZIP"}));
  EXPECT_TRUE(s.bbs.has("C:\\FILES\\UTILS\\A.ZIP"));
  EXPECT_EQ(testing::occurrences(s.log(), "X - Area SECURE: DIR file C:\\PCB\\SECURE.DIR"), 1u) << s.log();
  EXPECT_EQ(testing::occurrences(s.log(), "cannot be written"), 1u) << s.log();

  s.bbs.fs.refuseWritesTo("");  // writable again
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.bbs.has("C:\\FILES\\SECURE\\S.ZIP"));
  EXPECT_EQ(testing::occurrences(s.text("C:\\PCB\\SECURE.DIR"), "S.ZIP"), 1u);
}

// A site whose UTILS area announces into a message base, with a tick file
// for UTILS that a run failed inside of after its file was placed.
struct SiteWithJournaledTick : Site {
  explicit SiteWithJournaledTick(bool copy) {
    config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
    bbs.put("C:\\PCB\\MSGS", std::string(128, '\0'));
    set(h::kImportType, copy ? kFlagTrue : kFlagFalse);
    addTick("A");
    bbs.fs.failOn(FsOp::kOpen, basic_error::kDiskFull, "DOWNLOAD.TXT");
    EXPECT_EQ(run(), 2);
    EXPECT_TRUE(bbs.has("C:\\WORK\\ZELTRAN.JNL"));
    ticks["A"] = bbs.get("C:\\FIDO\\IN\\A.TIC");
  }
  void addSecureTick(const std::string& name) {
    ticks[name] = "Area SECURE\r\nFile " + name + ".ZIP\r\nDesc d\r\nCrc 1\r\nPw SECRET\r\n";
    bbs.put("C:\\FIDO\\IN\\" + name + ".TIC", ticks[name]);
    bbs.put("C:\\FIDO\\IN\\" + name + ".ZIP", "data of " + name);
  }
  // Takes a host path under the BBS away, or brings it back.
  void breakArea(const std::string& part) { std::filesystem::rename(bbs.dir / part, bbs.dir / (part + ".away")); }
  void repairArea(const std::string& part) { std::filesystem::rename(bbs.dir / (part + ".away"), bbs.dir / part); }
  // The tick file waits untouched, and nothing of it is listed or logged.
  void expectWaiting(const std::string& name, const std::string& area) {
    EXPECT_EQ(text("C:\\FIDO\\IN\\" + name + ".TIC"), ticks[name]);
    EXPECT_EQ(testing::occurrences(log(), " - File " + name + ".ZIP received from " + area + "."), 0u) << log();
    EXPECT_EQ(testing::occurrences(downloads(), "," + name + ".ZIP,"), 0u) << downloads();
    EXPECT_EQ(testing::occurrences(log(), "F - "), 0u) << log();
  }
  // Imported once, whatever runs it waited through.
  void expectImportedOnce(const std::string& name, const std::string& area, const std::string& listingPath) {
    EXPECT_EQ(bbs.get("C:\\FILES\\" + area + "\\" + name + ".ZIP"), "data of " + name);
    EXPECT_EQ(testing::occurrences(text(listingPath), name + ".ZIP"), 1u) << text(listingPath);
    EXPECT_EQ(testing::occurrences(downloads(), "," + name + ".ZIP,"), 1u) << downloads();
    EXPECT_EQ(testing::occurrences(log(), " - File " + name + ".ZIP received from " + area + "."), 1u) << log();
    EXPECT_EQ(testing::occurrences(log(), "F - "), 0u) << log();
    EXPECT_TRUE(inbound(name + ".TIC").empty());
    EXPECT_EQ(inbound(name + ".ZIP").empty(), !importCopies());
  }
  bool importCopies() const { return config.header.integer(h::kImportType) == kFlagTrue; }

  // The tick files as delivered, by name.
  std::map<std::string, std::string> ticks;
};

// A tick that a run ended inside of waits, when its area has broken since,
// with that area's other tick files: the other areas run and the tick file
// is not taken afresh (with Move its file is in the area already, with
// Copy it would be imported twice). The run that finds the area repaired
// completes it once.
TEST(RunStateTest, JournaledTickWaitsForItsBrokenArea) {
  for (const bool copy : {true, false}) {
    for (const char* missing : {"files/utils", "pcb/utils.dir", "pcb/msgs"}) {
      SCOPED_TRACE(std::string(copy ? "copy, " : "move, ") + missing);
      SiteWithJournaledTick s(copy);
      s.breakArea(missing);
      s.addSecureTick("S");
      EXPECT_EQ(s.run(), 0);
      EXPECT_EQ(s.current->lastStatus, "1 file(s) processed and 1 imported in 0 seconds! 1 waiting.");
      s.expectWaiting("A", "UTILS");
      s.expectImportedOnce("S", "SECURE", "C:\\PCB\\SECURE.DIR");
      EXPECT_EQ(s.run(), 0);
      EXPECT_EQ(s.current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\ 1 waiting.");
      s.expectWaiting("A", "UTILS");

      s.repairArea(missing);
      EXPECT_EQ(s.run(), 0);
      EXPECT_EQ(s.current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\");
      s.expectImportedOnce("A", "UTILS", "C:\\PCB\\UTILS.DIR");
      // Lines written while it waited stay.
      s.expectImportedOnce("S", "SECURE", "C:\\PCB\\SECURE.DIR");
      EXPECT_EQ(testing::occurrences(s.bbs.get("C:\\PCB\\MSGS"), "arrived at"), 1u);
      EXPECT_EQ(testing::occurrences(s.bbs.get("C:\\PCB\\MSGS"), "A.ZIP"), 1u);
      EXPECT_EQ(s.inbound("*.TIC"), std::vector<std::string>{});
      EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
      EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.DFR"));
    }
  }
}

// Waiting ticks of several areas pile up over runs; each is completed by
// the first run that finds its own area repaired.
TEST(RunStateTest, WaitingTicksOfSeveralAreasAreCompletedAsTheirAreasAreRepaired) {
  SiteWithJournaledTick s(false);
  s.breakArea("files/utils");
  s.addSecureTick("S");
  s.bbs.fs.failOn(FsOp::kOpen, basic_error::kDiskFull, "DOWNLOAD.TXT");
  EXPECT_EQ(s.run(), 2);  // A waits; the run fails inside S
  s.breakArea("files/secure");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\ 2 waiting.");
  s.expectWaiting("A", "UTILS");
  s.expectWaiting("S", "SECURE");

  s.repairArea("files/utils");
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\ 1 waiting.");
  s.expectImportedOnce("A", "UTILS", "C:\\PCB\\UTILS.DIR");
  s.expectWaiting("S", "SECURE");

  s.repairArea("files/secure");
  EXPECT_EQ(s.run(), 0);
  s.expectImportedOnce("S", "SECURE", "C:\\PCB\\SECURE.DIR");
  s.expectImportedOnce("A", "UTILS", "C:\\PCB\\UTILS.DIR");
  EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.DFR"));
}

// A waiting tick whose delivered file went meanwhile is taken afresh once
// its area is repaired; the journal of a later tick in that run is still
// there for the next run when this one fails.
TEST(RunStateTest, WaitingTickWhoseFileWentLeavesTheJournalToLaterTicks) {
  SiteWithJournaledTick s(true);
  s.breakArea("pcb/utils.dir");
  EXPECT_EQ(s.run(), 0);
  s.bbs.fs.remove("C:\\FIDO\\IN\\A.ZIP");
  s.bbs.fs.remove("C:\\FILES\\UTILS\\A.ZIP");
  s.repairArea("pcb/utils.dir");
  s.addSecureTick("S");
  s.bbs.fs.failOn(FsOp::kOpen, basic_error::kDiskFull, "DOWNLOAD.TXT");
  EXPECT_EQ(s.run(), 2);
  EXPECT_TRUE(s.bbs.has("C:\\WORK\\ZELTRAN.JNL"));
  EXPECT_EQ(s.run(), 0);
  s.expectImportedOnce("S", "SECURE", "C:\\PCB\\SECURE.DIR");
  s.expectWaiting("A", "UTILS");
  EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 0u) << s.listing();
}

// A run that ends at any moment while it sets a journaled tick aside for
// its broken area, or takes it back once the area is repaired, leaves what
// the next run continues.
TEST(RunStateTest, RunEndingWhileATickIsSetAsideOrTakenBackIsContinued) {
  struct Case {
    const char* name;
    bool repaired;  // the failing run is the one that finds the area repaired
    FsOp op;
    const char* path;
  };
  const Case cases[] = {
      {"cutting the log back", false, FsOp::kTruncate, "ZELTRAN.LOG"},
      {"removing the work file the tick began", false, FsOp::kRemoveFiles, "UTILS.MSG"},
      {"writing the waiting journals", false, FsOp::kWrite, "ZELTRAN.DF"},
      {"naming the waiting journals", false, FsOp::kReplace, "ZELTRAN.DF"},
      {"removing the journal", false, FsOp::kRemove, "ZELTRAN.JNL"},
      {"writing the journal again", true, FsOp::kOpen, "ZELTRAN.JNL"},
      {"removing the waiting journals", true, FsOp::kRemoveFiles, "ZELTRAN.DFR"},
  };
  for (const bool copy : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(copy ? "copy, " : "move, ") + c.name);
      SiteWithJournaledTick s(copy);
      s.breakArea("pcb/utils.dir");
      if (c.repaired) {
        EXPECT_EQ(s.run(), 0);
        s.repairArea("pcb/utils.dir");
      }
      s.bbs.fs.failOn(c.op, basic_error::kDeviceIoError, c.path);
      EXPECT_EQ(s.run(), 2);
      EXPECT_NE(s.text("C:\\WORK\\ZELTRAN.ERR").find(c.path), std::string::npos) << s.text("C:\\WORK\\ZELTRAN.ERR");
      if (!c.repaired) {
        EXPECT_EQ(s.run(), 0);
        s.expectWaiting("A", "UTILS");
        s.repairArea("pcb/utils.dir");
      }
      EXPECT_EQ(s.run(), 0);
      s.expectImportedOnce("A", "UTILS", "C:\\PCB\\UTILS.DIR");
      EXPECT_EQ(testing::occurrences(s.bbs.get("C:\\PCB\\MSGS"), "arrived at"), 1u);
    }
  }
}

// An announcement that cannot be posted waits in its work file for a run
// that can, also one without tick files; other programs' *.MSG stay.
TEST(RunStateTest, AnnouncementsWaitForTheirBase) {
  Site s;
  s.config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
  s.addTick("A");
  s.bbs.put("C:\\WORK\\OTHER.MSG", "another program's");
  s.bbs.put("C:\\WORK\\SECURE.MSG", "not ours either: SECURE has no base");
  s.bbs.put("C:\\PCB\\MSGS", std::string(128, '\0'));
  s.bbs.fs.failOn(FsOp::kOpen, basic_error::kPermissionDenied, "MSGS");  // locked by the BBS
  EXPECT_EQ(s.run(), 2);
  EXPECT_NE(s.text("C:\\WORK\\UTILS.MSG").find("A.ZIP"), std::string::npos);
  EXPECT_FALSE(s.bbs.has("C:\\FIDO\\IN\\A.TIC"));  // the import itself is done

  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.current->lastStatus, "No .TIC files to process in C:\\FIDO\\IN\\");
  EXPECT_FALSE(s.bbs.has("C:\\WORK\\UTILS.MSG"));
  EXPECT_EQ(testing::occurrences(s.bbs.get("C:\\PCB\\MSGS"), "A.ZIP"), 1u);
  EXPECT_EQ(s.bbs.get("C:\\WORK\\OTHER.MSG"), "another program's");
  EXPECT_TRUE(s.bbs.has("C:\\WORK\\SECURE.MSG"));
}

// A run stopped between posting a message and deleting its work file does
// not post it again; one stopped before the post does.
TEST(RunStateTest, AnnouncementIsPostedOnceWhereverTheRunStops) {
  for (const bool posted : {true, false}) {
    SCOPED_TRACE(posted ? "after the post" : "before the post");
    Site s;
    s.config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
    s.addTick("A");
    s.bbs.put("C:\\PCB\\MSGS", std::string(128, '\0'));
    if (posted) {
      s.bbs.fs.failOn(FsOp::kRemove, basic_error::kDeviceIoError, "UTILS.MSG");
    } else {
      s.bbs.fs.failOn(FsOp::kOpen, basic_error::kDeviceIoError, "C:\\PCB\\MSGS", 2);  // its read to post
    }
    EXPECT_EQ(s.run(), 2);
    EXPECT_TRUE(s.bbs.has("C:\\WORK\\UTILS.MSG"));
    EXPECT_EQ(testing::occurrences(s.bbs.get("C:\\PCB\\MSGS"), "A.ZIP"), posted ? 1u : 0u);
    EXPECT_EQ(s.run(), 0);
    EXPECT_FALSE(s.bbs.has("C:\\WORK\\UTILS.MSG"));
    EXPECT_FALSE(s.bbs.has("C:\\WORK\\ZELTRAN.PST"));
    EXPECT_EQ(testing::occurrences(s.bbs.get("C:\\PCB\\MSGS"), "A.ZIP"), 1u);
  }
}

// An area folder that is the inbound itself already holds the file: with
// Duplicates = Kill it must not be deleted as its own duplicate.
TEST(RunStateTest, FileIsNeverItsOwnDuplicate) {
  for (const int16_t duplicates :
       {stored(Duplicates::kKill), stored(Duplicates::kOverwrite), stored(Duplicates::kHold)}) {
    for (const bool copy : {true, false}) {
      SCOPED_TRACE(std::to_string(duplicates) + (copy ? " copy" : " move"));
      Site s;
      s.config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FIDO\\IN\\", "C:\\PCB\\UTILS.DIR", "", ""});
      s.set(h::kDuplicates, duplicates);
      s.set(h::kImportType, copy ? kFlagTrue : kFlagFalse);
      s.addTick("A");
      EXPECT_EQ(s.run(), 0);
      EXPECT_EQ(s.bbs.get("C:\\FIDO\\IN\\A.ZIP"), "data of A");
      EXPECT_EQ(s.inbound(), std::vector<std::string>{"A.ZIP"});
      EXPECT_EQ(testing::occurrences(s.listing(), "A.ZIP"), 1u);
      EXPECT_EQ(testing::occurrences(s.log(), "D - "), 0u) << s.log();
    }
  }
}

// Only the tick file the run read is finished: one that takes its name
// during the run (after a rejection renamed the first, or in place of an
// accepted one) is left for the next run.
TEST(RunStateTest, NewcomerUnderAReusedNameIsLeftForTheNextRun) {
  for (const bool rejected : {true, false}) {
    SCOPED_TRACE(rejected ? "after a rejection" : "in place of an accepted one");
    Site s;
    s.addTick("A", !rejected);
    // The moment: the rejection's log lines, after its rename (the first
    // open of the log is the opening banner), or the accepted tick file's
    // listing entry.
    const std::string when = rejected ? "ZELTRAN.LOG" : "C:\\PCB\\UTILS.DIR";
    int opens = 0;
    bool arrived = false;
    s.bbs.fs.onCall = [&](const testing::FsCall& call) {
      if (arrived || call.op != FsOp::kOpen || call.path != when || ++opens < (rejected ? 2 : 1)) return;
      arrived = true;
      // Put in place by a rename, as a mailer does: the newcomer never
      // shares the old file's inode.
      const std::string tick = s.bbs.host("C:\\FIDO\\IN\\A.TIC");
      testing::writeHostFile(tick + ".new", "Area UTILS\r\nFile A2.ZIP\r\nDesc new\r\nCrc 1\r\n");
      ASSERT_EQ(::rename((tick + ".new").c_str(), tick.c_str()), 0);
    };
    s.bbs.put("C:\\FIDO\\IN\\A2.ZIP", "data of A2");
    EXPECT_EQ(s.run({"--hold", "0"}), 0);
    s.bbs.fs.onCall = nullptr;
    ASSERT_TRUE(arrived);
    EXPECT_NE(s.text("C:\\FIDO\\IN\\A.TIC").find("A2.ZIP"), std::string::npos);
    EXPECT_EQ(s.run({"--hold", "0"}), 0);
    EXPECT_EQ(s.bbs.get("C:\\FILES\\UTILS\\A2.ZIP"), "data of A2");
  }
}

}  // namespace
}  // namespace zel
