// Whole runs against what a peer or a local user can put into the inbound
// and the working folder: links, FIFOs, devices, and names that collide.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "processor/zeltran.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;

// A file outside every area that no run may publish, change or post.
constexpr char kSecret[] = "secret: root password";

class HostileInputTest : public ::testing::Test {
 protected:
  HostileInputTest() {
    config.header.setInteger(h::kCrcChecking, kFlagTrue);  // off: nothing else would stop a swapped file
    secret = bbs.dir / "secret.txt";
    testing::writeHostFile(secret, kSecret);
    // A FIFO that nobody writes: a blocking open or read would hang the test.
    ::alarm(60);
  }
  ~HostileInputTest() override { ::alarm(0); }

  void tick(const std::string& tickHost, const std::string& fileName) {
    testing::writeHostFile(bbs.dir / ("fido/in/" + tickHost),
                           "Area UTILS\r\nFile " + fileName + "\r\nDesc d\r\nCrc 0\r\n");
  }
  int runConfig() {
    current = bbs.makeRun();
    return runZeltran(parseArguments({bbs.writeConfig(config)}), *current);
  }
  std::string log() { return bbs.has("C:\\WORK\\ZELTRAN.LOG") ? bbs.get("C:\\WORK\\ZELTRAN.LOG") : ""; }
  bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  std::unique_ptr<zel::Run> current;
  std::string secret;
};

struct PlantedCase {
  const char* name;
  std::function<void(const std::string& hostPath, const std::string& secret)> plant;
};

const PlantedCase kNotRegular[] = {
    {"link to a secret",
     [](const std::string& p, const std::string& s) { ASSERT_EQ(::symlink(s.c_str(), p.c_str()), 0); }},
    {"link to /dev/zero",
     [](const std::string& p, const std::string&) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
    {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"folder", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
};

// Copy would publish the link's target; Move would place the link.
TEST_F(HostileInputTest, DeliveredFileThatIsNotARegularFileCountsAsMissing) {
  for (const bool copy : {true, false}) {
    for (const PlantedCase& c : kNotRegular) {
      SCOPED_TRACE(std::string(c.name) + (copy ? ", copy" : ", move"));
      TestBbs b;
      ConfigFile cfg = b.standardConfig();
      cfg.header.setInteger(h::kCrcChecking, kFlagTrue);
      cfg.header.setInteger(h::kImportType, copy ? kFlagTrue : kFlagFalse);
      testing::writeHostFile(b.dir / "fido/in/a.tic", "Area UTILS\r\nFile S.ZIP\r\nDesc d\r\nCrc 0\r\n");
      c.plant(b.dir / "fido/in/s.zip", secret);

      auto run = b.makeRun();
      EXPECT_EQ(runZeltran(parseArguments({b.writeConfig(cfg), "--hold", "0"}), *run), 0);
      const std::string text = b.get("C:\\WORK\\ZELTRAN.LOG");
      EXPECT_TRUE(b.has("C:\\FIDO\\IN\\A.FIL"));
      EXPECT_FALSE(b.has("C:\\FILES\\UTILS\\S.ZIP"));
      EXPECT_TRUE(contains(text, "F - File C:\\FIDO\\IN\\S.ZIP does not exist.")) << text;
      EXPECT_EQ(testing::readHostFile(secret), kSecret);
      struct stat st {};
      EXPECT_EQ(::lstat((b.dir / "fido/in/s.zip").c_str(), &st), 0) << "the planted entry stays where it was";
    }
  }
}

TEST_F(HostileInputTest, TickFileThatIsNotARegularFileIsLeftAloneWithOneLogLine) {
  const std::string elsewhere = bbs.dir / "elsewhere.tic";
  testing::writeHostFile(elsewhere, "Area UTILS\r\nFile B.ZIP\r\nDesc d\r\nCrc 0\r\n");
  testing::writeHostFile(bbs.dir / "fido/in/b.zip", "b");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (bbs.dir / "fido/in/link.tic").c_str()), 0);
  ASSERT_EQ(::mkfifo((bbs.dir / "fido/in/fifo.tic").c_str(), 0600), 0);
  tick("good.tic", "G.ZIP");
  testing::writeHostFile(bbs.dir / "fido/in/g.zip", "g");

  EXPECT_EQ(runConfig(), 0);
  const std::string text = log();
  EXPECT_TRUE(contains(text, "E - C:\\FIDO\\IN\\LINK.TIC is a link or not a regular file - left alone.\r\n")) << text;
  EXPECT_TRUE(contains(text, "E - C:\\FIDO\\IN\\FIFO.TIC is a link or not a regular file - left alone.\r\n"));
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\G.ZIP"), "g");
  EXPECT_FALSE(bbs.has("C:\\FILES\\UTILS\\B.ZIP"));
  // Neither renamed nor deleted with the processed tick files.
  struct stat st {};
  EXPECT_EQ(::lstat((bbs.dir / "fido/in/link.tic").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(::lstat((bbs.dir / "fido/in/fifo.tic").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(testing::readHostFile(elsewhere), "Area UTILS\r\nFile B.ZIP\r\nDesc d\r\nCrc 0\r\n");
  EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\GOOD.TIC"));
}

// Files whose names the run chooses, planted as links in the working folder:
// the run stops with its own message instead of writing through them.
TEST_F(HostileInputTest, OwnFilePlantedAsALinkIsNeverWrittenThrough) {
  const struct {
    const char* name;
    const char* host;
    std::function<void(ConfigFile&)> change;
  } cases[] = {
      {"log", "work/ZELTRAN.LOG", nullptr},
      {"list file", "work/ZELTRAN.LST",
       [](ConfigFile& c) {
         c.header.setText(h::kBatchFile, "@C:\\BIN\\AFTER.SH");
         c.header.setInteger(h::kListFileMode, kFlagTrue);
       }},
      {"message work file", "work/UTILS.MSG",
       [](ConfigFile& c) {
         c.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
       }},
  };
  for (const auto& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling link" : ", link to a file"));
      TestBbs b;
      ConfigFile cfg = b.standardConfig();
      cfg.header.setInteger(h::kCrcChecking, kFlagTrue);
      if (c.change) c.change(cfg);
      b.put("C:\\BIN\\AFTER.SH", "#!/bin/sh\n");
      b.put("C:\\PCB\\MSGS", "");  // the base is never reached, but an area without it waits
      testing::writeHostFile(b.dir / "fido/in/a.tic", "Area UTILS\r\nFile A.ZIP\r\nDesc d\r\nCrc 0\r\n");
      testing::writeHostFile(b.dir / "fido/in/a.zip", "a");
      const std::string target = b.dir / "target.txt";
      if (!dangling) testing::writeHostFile(target, kSecret);
      ASSERT_EQ(::symlink(target.c_str(), (b.dir / c.host).c_str()), 0);

      auto run = b.makeRun();
      EXPECT_EQ(runZeltran(parseArguments({b.writeConfig(cfg)}), *run), 2);
      if (dangling) {
        EXPECT_FALSE(testing::hostFileExists(target));
      } else {
        EXPECT_EQ(testing::readHostFile(target), kSecret);
      }
      const std::string err = b.get("C:\\WORK\\ZELTRAN.ERR");
      EXPECT_TRUE(contains(err, " is a link or not a regular file! - Location:")) << err;
    }
  }
}

// A peer's FILE.ZIP beside the hub's file.zip: the hub's tick names its own.
TEST_F(HostileInputTest, TheTicksOwnSpellingWinsThenTheMatchingCrc) {
  config.header.setInteger(h::kCrcChecking, kFlagFalse);  // on
  // "123456789" has the CRC-32 CBF43926.
  testing::writeHostFile(bbs.dir / "fido/in/FILE.ZIP", "peer's bytes");
  testing::writeHostFile(bbs.dir / "fido/in/file.zip", "123456789");
  testing::writeHostFile(bbs.dir / "fido/in/a.tic", "Area UTILS\r\nFile file.zip\r\nDesc d\r\nCrc CBF43926\r\n");
  EXPECT_EQ(runConfig(), 0);
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE.ZIP"), "123456789");
  EXPECT_EQ(testing::readHostFile(bbs.dir / "fido/in/FILE.ZIP"), "peer's bytes");

  // Neither spelling as written: the one whose CRC-32 is the tick's.
  TestBbs other;
  testing::writeHostFile(other.dir / "fido/in/Two.Zip", "123456789");
  testing::writeHostFile(other.dir / "fido/in/TWO.zip", "peer's bytes");
  testing::writeHostFile(other.dir / "fido/in/a.tic", "Area UTILS\r\nFile two.zip\r\nDesc d\r\nCrc CBF43926\r\n");
  ConfigFile cfg = other.standardConfig();
  auto run = other.makeRun();
  EXPECT_EQ(runZeltran(parseArguments({other.writeConfig(cfg)}), *run), 0);
  EXPECT_EQ(other.get("C:\\FILES\\UTILS\\TWO.ZIP"), "123456789");
  EXPECT_EQ(testing::readHostFile(other.dir / "fido/in/TWO.zip"), "peer's bytes");
}

}  // namespace
}  // namespace zel
