// Kills the built program with SIGKILL (every third moment stops it with
// SIGTERM) at seeded moments of a run over a few hundred tick files, runs it
// again to completion and checks that no delivered file was lost, cut short
// or imported twice: each one once in its area, once in its listing, once in
// DOWNLOAD.TXT, no false ".FIL", the batch file run for it once (twice at
// most for the tick file in hand at the stop), and no temporary file left in
// an area folder. ZEL_CRASH_MOMENTS sets the number of moments (default 8),
// ZEL_CRASH_SEED the seed (default 1).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "common/coding.h"
#include "common/text.h"
#include "processor/filecrc.h"
#include "processor/zeltran.h"
#include "tests/support/msgbase_reader.h"
#include "tests/support/processes.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;
using Clock = std::chrono::steady_clock;

constexpr int kTickFiles = 300;

uint32_t crcOf(std::string_view data) { return ~CRC32UPD(0xFFFFFFFFu, data.data(), data.size()); }

std::string hex(uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%X", crc);
  return text;
}

int environmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

struct Delivery {
  std::string tick;
  std::string file;
  std::string dosDir;   // the area folder it belongs in
  std::string dirFile;  // its area's listing
  uint32_t crc = 0;
  std::string old;  // content already in the area under that name, if any
};

struct Settings {
  bool copy;
  int16_t duplicates;
};

// Three areas and the unknown one; every twelfth file is a duplicate of one
// the area already holds, and a few files of a megabyte keep a copy in flight
// long enough for a kill to land in it.
std::vector<Delivery> buildTree(TestBbs& bbs, const Settings& settings) {
  testing::makeHostDir(bbs.host("C:\\FILES\\GAMES"));
  testing::writeHostFile(bbs.host("C:\\PCB\\GAMES.DIR"), "");
  bbs.put("C:\\PCB\\DOWNLOAD.TXT", "");
  bbs.put("C:\\BIN\\AFTER.SH", "#!/bin/sh\necho \"$1\" >> batch.txt\n");
  ::chmod(bbs.host("C:\\BIN\\AFTER.SH").c_str(), 0755);
  ConfigFile config = bbs.standardConfig();
  config.areas.push_back(TestBbs::areaRecord({"GAMES", "C:\\FILES\\GAMES\\", "C:\\PCB\\GAMES.DIR", "", ""}));
  config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
  config.header.setText(h::kBatchFile, "C:\\BIN\\AFTER.SH");
  config.header.setInteger(h::kUnknownAreas, kFlagTrue);
  config.header.setInteger(h::kImportType, settings.copy ? kFlagTrue : kFlagFalse);
  config.header.setInteger(h::kDuplicates, settings.duplicates);
  bbs.writeConfig(config);

  struct Area {
    const char* name;
    const char* dosDir;
    const char* password;
    const char* dirFile;
  };
  const Area areas[] = {{"UTILS", "C:\\FILES\\UTILS\\", "", "C:\\PCB\\UTILS.DIR"},
                        {"SECURE", "C:\\FILES\\SECURE\\", "SECRET", "C:\\PCB\\SECURE.DIR"},
                        {"GAMES", "C:\\FILES\\GAMES\\", "", "C:\\PCB\\GAMES.DIR"},
                        {"NOSUCH", "C:\\FILES\\DEFAULT\\", "", "C:\\PCB\\DEFAULT.DIR"}};
  std::mt19937 bytes(12345);
  std::vector<Delivery> deliveries;
  for (int i = 0; i < kTickFiles; ++i) {
    const Area& area = areas[i % 4];
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.ZIP", i);
    const size_t size = i % 50 == 7 ? (1u << 20) + static_cast<size_t>(i) : 300 + static_cast<size_t>(i * 997 % 16384);
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(bytes() & 0xFF);
    Delivery d{"T" + std::string(name).substr(1, 4) + ".TIC", name, area.dosDir, area.dirFile, crcOf(content), ""};
    std::string tick = std::string("Area ") + area.name + "\r\nFile " + name + "\r\nDesc File number " +
                       std::to_string(i) + "\r\nCrc " + hex(d.crc) + "\r\n";
    if (*area.password != '\0') tick += std::string("Pw ") + area.password + "\r\n";
    testing::writeHostFile(bbs.host("C:\\FIDO\\IN\\" + d.tick), tick);
    testing::writeHostFile(bbs.host("C:\\FIDO\\IN\\" + d.file), content);
    if (i % 12 == 5) {
      d.old = "an older " + d.file + " already in the area";
      testing::writeHostFile(bbs.host(d.dosDir + d.file), d.old);
    }
    deliveries.push_back(d);
  }
  return deliveries;
}

// A run with nothing on its standard streams.
testing::ChildRequest zeltranRun() {
  return {.argv = {std::string(ZEL_BINARY_DIR) + "/zeltran", "C:\\WORK\\ZEL.CFG", "/BELL"},
          .out = testing::Out::kDiscard,
          .err = testing::Err::kDiscard};
}

int runToCompletion() { return testing::runChild(zeltranRun()).exitCode; }

std::vector<std::string> hostNames(const std::string& hostDir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostDir.c_str()), ::closedir);
  if (!dir) return names;
  while (dirent* e = ::readdir(dir.get())) names.emplace_back(e->d_name);
  return names;
}

std::string lastErrorLine(const TestBbs& bbs) {
  if (!bbs.has("C:\\WORK\\ZELTRAN.ERR")) return "";
  std::string text = bbs.get("C:\\WORK\\ZELTRAN.ERR");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

struct Outcome {
  int inArea = 0;
  int leftInInbound = 0;
  int keptOld = 0;
  int batchRepeats = 0;  // files the batch file saw twice
};

std::string textOf(const TestBbs& bbs, const std::string& path) { return bbs.has(path) ? bbs.get(path) : ""; }

// Checks every delivery after the finishing run; failures name the file.
Outcome checkDeliveries(const TestBbs& bbs, const std::vector<Delivery>& deliveries, const Settings& settings) {
  Outcome outcome;
  const std::string downloads = textOf(bbs, "C:\\PCB\\DOWNLOAD.TXT");
  // A file that replaced one in the area keeps the old file's spelling.
  const std::string batch = upperAscii(textOf(bbs, "C:\\WORK\\BATCH.TXT"));
  std::map<std::string, std::string> listings;
  for (const Delivery& d : deliveries) {
    if (!listings.count(d.dirFile)) listings[d.dirFile] = "\n" + textOf(bbs, d.dirFile);
    EXPECT_EQ(testing::occurrences(listings[d.dirFile], "\n" + d.file + " "), 1u) << d.file << " in " << d.dirFile;
    EXPECT_EQ(testing::occurrences(downloads, "," + d.file + ","), 1u) << d.file << " in DOWNLOAD.TXT";
    const size_t runs = testing::occurrences(batch, "/" + d.file + "\n");
    EXPECT_TRUE(runs == 1 || runs == 2) << "the batch file ran " << runs << " time(s) for " << d.file;
    outcome.batchRepeats += runs > 1;
    EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\" + d.tick.substr(0, d.tick.size() - 4) + ".FIL")) << d.tick;
    const std::string placed = bbs.has(d.dosDir + d.file) ? bbs.get(d.dosDir + d.file) : "";
    const bool placedWhole = bbs.has(d.dosDir + d.file) && crcOf(placed) == d.crc;
    const bool placedOld = !d.old.empty() && placed == d.old;
    // Whatever the area holds under that name is a whole file, never a truncated one.
    if (bbs.has(d.dosDir + d.file)) {
      EXPECT_TRUE(placedWhole || placedOld) << d.dosDir << d.file << " holds " << placed.size() << " bytes";
    }
    const bool waiting = bbs.has("C:\\FIDO\\IN\\" + d.file) && crcOf(bbs.get("C:\\FIDO\\IN\\" + d.file)) == d.crc &&
                         bbs.has("C:\\FIDO\\IN\\" + d.tick);
    if (placedWhole) {
      ++outcome.inArea;
    } else if (waiting) {
      ++outcome.leftInInbound;
    } else if (placedOld && settings.duplicates == stored(Duplicates::kKill)) {
      ++outcome.keptOld;
    } else {
      ADD_FAILURE() << d.file << " for " << d.dosDir << " was lost";
    }
  }
  for (const char* dir : {"C:\\FILES\\UTILS", "C:\\FILES\\SECURE", "C:\\FILES\\GAMES", "C:\\FILES\\DEFAULT"}) {
    for (const std::string& name : hostNames(bbs.host(dir))) {
      EXPECT_NE(name.rfind(".zeltran-", 0), 0u) << "temporary file " << name << " left in " << dir;
    }
  }
  return outcome;
}

Settings settingsFor(int moment) {
  return Settings{moment % 2 == 0, (moment / 2) % 2 == 0 ? stored(Duplicates::kOverwrite) : stored(Duplicates::kKill)};
}

TEST(CrashTest, KilledRunsLoseNoDeliveredFile) {
  const int moments = environmentNumber("ZEL_CRASH_MOMENTS", 8);
  const int seed = environmentNumber("ZEL_CRASH_SEED", 1);
  ASSERT_GT(moments, 0);

  // The length of a whole run, the longer of the two modes, bounds the moments.
  Clock::duration fullRun{};
  for (int moment : {0, 1}) {
    TestBbs bbs;
    const Settings settings = settingsFor(moment);
    const std::vector<Delivery> deliveries = buildTree(bbs, settings);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(runToCompletion(), 0);
    fullRun = std::max(fullRun, Clock::now() - start);
    const Outcome outcome = checkDeliveries(bbs, deliveries, settings);
    EXPECT_EQ(outcome.inArea, kTickFiles);
  }
  const auto fullMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(fullRun).count();

  int killed = 0;
  int stopped = 0;  // by SIGTERM before the run's end
  int lockedOut = 0;
  int checked = 0;
  Outcome total;
  for (int moment = 0; moment < moments; ++moment) {
    std::mt19937_64 random(static_cast<uint64_t>(seed) * 1000003u + static_cast<uint64_t>(moment));
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, fullMicroseconds)(random));
    const Settings settings = settingsFor(moment);
    const int signal = moment % 3 == 2 ? SIGTERM : SIGKILL;
    SCOPED_TRACE("moment " + std::to_string(moment) + ": " + (signal == SIGTERM ? "SIGTERM" : "SIGKILL") + " after " +
                 std::to_string(delay.count()) + " us, " + (settings.copy ? "copy" : "move") +
                 (settings.duplicates == stored(Duplicates::kKill) ? ", kill duplicates" : ", overwrite duplicates"));
    TestBbs bbs;
    const std::vector<Delivery> deliveries = buildTree(bbs, settings);

    testing::Child run(zeltranRun());
    ASSERT_GT(run.pid(), 0);
    std::this_thread::sleep_for(delay);
    ::kill(run.pid(), signal);
    const testing::ChildResult ended = run.wait();
    if (ended.signal == SIGKILL) ++killed;
    if (signal == SIGTERM && ended.signal == 0 && !bbs.fs.find("C:\\FIDO\\IN\\*.TIC", kAttrFiles).empty()) ++stopped;

    // Should the next run still find the folder locks held (seen now and
    // then in the past, cause not found), it stops at once, as it must;
    // like the next cron run, try again. The count is printed below.
    int code = runToCompletion();
    for (int retry = 0; retry < 5 && code == kExitAnotherRunActive; ++retry) {
      ++lockedOut;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      code = runToCompletion();
    }
    EXPECT_EQ(code, 0) << lastErrorLine(bbs);
    const Outcome outcome = checkDeliveries(bbs, deliveries, settings);
    total.inArea += outcome.inArea;
    total.leftInInbound += outcome.leftInInbound;
    total.keptOld += outcome.keptOld;
    total.batchRepeats += outcome.batchRepeats;
    checked += static_cast<int>(deliveries.size());
    // Every tick file is done after the completing run; only the one in
    // hand at the stop may have run the batch file twice.
    EXPECT_EQ(outcome.leftInInbound, 0);
    EXPECT_LE(outcome.batchRepeats, 1);
  }
  std::printf(
      "crash test: %d moments (seed %d) over a run of %lld us, %d killed mid-run, %d stopped mid-run; %d files "
      "checked: in their area %d, in the inbound %d, duplicates killed %d, batch file run twice %d; next run found "
      "the lock held %d time(s)\n",
      moments, seed, static_cast<long long>(fullMicroseconds), killed, stopped, checked, total.inArea,
      total.leftInInbound, total.keptOld, total.batchRepeats, lockedOut);
  // A stop that always came after the run ended would have tested nothing.
  EXPECT_GT(killed + stopped, 0);
}

// Two areas that share a work file left by an earlier run, long enough for
// many messages in each of their (empty) message bases.
std::vector<std::string> buildPostingTree(TestBbs& bbs) {
  ConfigFile config = bbs.standardConfig();
  config.areas = {TestBbs::areaRecord({"ANNOUNCE1", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\ONE"}),
                  TestBbs::areaRecord({"ANNOUNCE2", "C:\\FILES\\SECURE\\", "C:\\PCB\\SECURE.DIR", "", "C:\\PCB\\TWO"})};
  bbs.writeConfig(config);
  for (const char* base : {"C:\\PCB\\ONE", "C:\\PCB\\TWO"}) bbs.put(base, std::string(128, '\0'));
  std::vector<std::string> lines;
  std::string work;
  for (int i = 0; i < 12000; ++i) {
    lines.push_back("F" + std::to_string(100000 + i) + ".ZIP     4321  01-22-93  Entry " + std::to_string(i));
    lines.push_back(std::string(31, ' ') + "| with a second line of description");
    lines.emplace_back();
  }
  for (const std::string& line : lines) work += line + "\r\n";
  bbs.put("C:\\WORK\\ANNOUNCE.MSG", work);
  return lines;
}

// Checks a base after the finishing run: its index leads to every message,
// numbered from 1, and their texts hold the work file's lines once, in order.
// Returns the number of messages.
size_t checkPostedBase(const TestBbs& bbs, const std::string& base, const std::vector<std::string>& lines) {
  SCOPED_TRACE(base);
  const testing::StoredBase stored = testing::readMessageBase(bbs.host(base), bbs.host(base + ".NDX"));
  EXPECT_EQ(stored.highest, static_cast<int32_t>(stored.messages.size()));
  EXPECT_EQ(stored.active, stored.highest);
  EXPECT_EQ(bbs.get(base + ".NDX").size(), 4 * stored.messages.size());
  std::vector<std::string> posted;
  for (const testing::StoredMessage& m : stored.messages) {
    EXPECT_EQ(m.number, m.indexNumber);
    if (m.lines.size() < 6) {
      ADD_FAILURE() << "message " << m.number << " has no body";
      continue;
    }
    posted.insert(posted.end(), m.lines.begin() + 3, m.lines.end() - 3);
  }
  EXPECT_TRUE(posted == lines) << "the messages hold " << posted.size() << " lines of " << lines.size();
  return stored.messages.size();
}

// Kills the run as soon as the file at hostPath has grown past size bytes
// (unless the run ends first or 10 s pass); how it ended.
testing::ChildResult killOnceGrown(testing::Child& run, const std::string& hostPath, off_t size) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  siginfo_t info{};
  struct stat st {};
  // No sleep between looks: a message is written in some microseconds.
  while (Clock::now() < deadline) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
      break;
    }
    if (::stat(hostPath.c_str(), &st) == 0 && st.st_size > size) {
      ::kill(run.pid(), SIGKILL);
      break;
    }
  }
  return run.wait();
}

// Kills the program at seeded moments while it posts that work file, each
// moment a length the base being posted has just passed; the next run
// continues the post: each base holds every message once.
TEST(CrashTest, KilledPostLosesAndRepeatsNoMessage) {
  const int moments = environmentNumber("ZEL_CRASH_MOMENTS", 8);
  const int seed = environmentNumber("ZEL_CRASH_SEED", 1);
  ASSERT_GT(moments, 0);
  const char* const bases[] = {"C:\\PCB\\ONE", "C:\\PCB\\TWO"};

  size_t messages = 0;
  off_t postedLength = 0;  // of each base after the post
  {
    TestBbs bbs;
    const std::vector<std::string> lines = buildPostingTree(bbs);
    ASSERT_EQ(runToCompletion(), 0);
    messages = checkPostedBase(bbs, bases[0], lines);
    EXPECT_EQ(checkPostedBase(bbs, bases[1], lines), messages);
    ASSERT_GT(messages, 5u);
    postedLength = static_cast<off_t>(bbs.get(bases[0]).size());
  }

  int killed = 0;
  int midPost = 0;  // kills that left a base partly posted
  int moment = 0;
  // A busy machine can let a kill land late: more moments until one landed inside.
  for (; moment < moments || (midPost == 0 && moment < 5 * moments); ++moment) {
    std::mt19937_64 random(static_cast<uint64_t>(seed) * 1000003u + static_cast<uint64_t>(moment));
    const char* target = bases[moment % 2];
    const off_t length = std::uniform_int_distribution<off_t>(128, postedLength - 1)(random);
    SCOPED_TRACE("moment " + std::to_string(moment) + ": SIGKILL once " + target + " has passed " +
                 std::to_string(length) + " bytes");
    TestBbs bbs;
    const std::vector<std::string> lines = buildPostingTree(bbs);
    testing::Child run(zeltranRun());
    ASSERT_GT(run.pid(), 0);
    killed += killOnceGrown(run, bbs.host(target), length).signal == SIGKILL;
    for (const char* base : bases) {
      const std::string header = bbs.get(base);
      const int32_t highest = decodeMbf(reinterpret_cast<const uint8_t*>(header.data()));
      if (highest > 0 && static_cast<size_t>(highest) < messages) {
        ++midPost;
        break;
      }
    }

    int code = runToCompletion();
    for (int retry = 0; retry < 5 && code == kExitAnotherRunActive; ++retry) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      code = runToCompletion();
    }
    EXPECT_EQ(code, 0) << lastErrorLine(bbs);
    for (const char* base : bases) EXPECT_EQ(checkPostedBase(bbs, base, lines), messages);
    EXPECT_FALSE(bbs.has("C:\\WORK\\ANNOUNCE.MSG"));
    EXPECT_FALSE(bbs.has("C:\\WORK\\ZELTRAN.PST"));
  }
  std::printf(
      "killed post: %d moments (seed %d), %zu messages per base; %d killed, %d of them with a base partly "
      "posted\n",
      moment, seed, messages, killed, midPost);
  // Kills that all came after the post would have tested nothing.
  EXPECT_GT(midPost, 0);
}

// A copy killed before its rename leaves its temporary behind; the next file
// placed in that folder removes it, but never the locked one of a copy still
// running in another process.
TEST(CrashTest, NextPlacingRemovesLeftoverTemporariesButNotALiveOne) {
  TestBbs bbs;
  const std::string utils = bbs.host("C:\\FILES\\UTILS");
  const std::string secure = bbs.host("C:\\FILES\\SECURE");
  testing::writeHostFile(utils + "/.zeltran-AbC123", "half a fi");
  testing::writeHostFile(secure + "/.zeltran-XyZ789", "half");
  const std::string live = utils + "/.zeltran-LiVe00";
  const int liveFd = ::open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  bbs.put("C:\\FIDO\\IN\\A.ZIP", "copied");
  bbs.put("C:\\FIDO\\IN\\B.ZIP", "moved");

  bbs.hostFs->copyFile("C:\\FIDO\\IN\\A.ZIP", "C:\\FILES\\UTILS\\A.ZIP", false, std::nullopt);
  bbs.hostFs->moveFile("C:\\FIDO\\IN\\B.ZIP", "C:\\FILES\\SECURE\\B.ZIP", false);
  ::close(liveFd);

  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\A.ZIP"), "copied");
  EXPECT_EQ(bbs.get("C:\\FILES\\SECURE\\B.ZIP"), "moved");
  EXPECT_FALSE(testing::hostFileExists(utils + "/.zeltran-AbC123"));
  EXPECT_FALSE(testing::hostFileExists(secure + "/.zeltran-XyZ789"));
  EXPECT_TRUE(testing::hostFileExists(live));
}

}  // namespace
}  // namespace zel
