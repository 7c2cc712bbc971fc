#include "processor/setup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::TestBbs;

std::vector<std::string> texts(const std::vector<SetupProblem>& problems) {
  std::vector<std::string> lines;
  for (const SetupProblem& p : problems) lines.push_back(p.text());
  return lines;
}

class SetupCheckTest : public ::testing::Test {
 protected:
  SetupCheckTest() {
    bbs.put("C:\\PCB\\DOWNLOAD.TXT", "");
    bbs.put("C:\\PCB\\MSGS", "base");
    bbs.put("C:\\BIN\\RUN.SH", "#!/bin/sh\n");
    ::chmod(bbs.host("C:\\BIN\\RUN.SH").c_str(), 0755);
    config.header.setText(h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT");
    config.header.setText(h::kBatchFile, "@C:\\BIN\\RUN.SH");
    config.header.setText(h::kDefaultMsgBase, "C:\\PCB\\MSGS");
    config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\UTILS\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB\\MSGS"});
  }

  std::vector<std::string> check() { return texts(checkSetup(bbs.fs, configurationFrom(config))); }
  // Where the host looks for a path, as the check names it.
  std::string at(const std::string& dosPath) { return dosPath + " (" + bbs.fs.hostPathFor(dosPath) + ")"; }

  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
};

TEST_F(SetupCheckTest, ASoundTreeHasNoProblems) {
  EXPECT_EQ(check(), std::vector<std::string>{});
  // A drive's root is a folder too.
  config.areas[1] = TestBbs::areaRecord({"SECURE", "D:\\", "C:\\PCB\\SECURE.DIR", "SECRET", ""});
  EXPECT_EQ(check(), std::vector<std::string>{});
}

TEST_F(SetupCheckTest, EachProblemNamesItsAreaAndTheHostPathLookedFor) {
  config.header.setText(h::kInboundDir, "C:\\FIDO\\NONE\\");
  config.header.setText(h::kDefaultPcbDir, "C:\\PCB\\NODEF.DIR");
  config.header.setText(h::kDownloadTxt, "C:\\PCB\\GONE.TXT");
  config.header.setText(h::kBatchFile, "@C:\\PCB\\DOWNLOAD.TXT");  // not executable
  // A file where a folder belongs, a folder where a file belongs, a path on
  // a drive nobody mapped, and fields left empty.
  bbs.put("C:\\FILES\\PLAIN", "x");
  config.areas[0] = TestBbs::areaRecord({"UTILS", "C:\\FILES\\PLAIN\\", "C:\\PCB\\UTILS.DIR", "", "C:\\PCB"});
  config.areas[1] = TestBbs::areaRecord({"SECURE", "C:\\FILES\\SECURE\\", "C:\\PCB\\LOST.DIR", "SECRET", ""});
  config.areas.push_back(TestBbs::areaRecord({"REMOTE", "Q:\\FILES\\", std::string(4, '\0'), "", ""}));
  ::unsetenv("ZEL_DRIVE_Q");

  EXPECT_EQ(check(), (std::vector<std::string>{
                         "Inbound: folder " + at("C:\\FIDO\\NONE") + " does not exist",
                         "Area UTILS: DOS folder " + at("C:\\FILES\\PLAIN") + " is a file, not a folder",
                         "Area UTILS: message base " + at("C:\\PCB") + " is a folder, not a file",
                         "Area SECURE: DIR file " + at("C:\\PCB\\LOST.DIR") + " does not exist",
                         "Area REMOTE: DOS folder Q:\\FILES: drive Q: is not mapped; set ZEL_DRIVE_Q to the "
                         "folder that holds it",
                         "Area REMOTE: DIR file is not set",
                         "Unknown areas: DIR file " + at("C:\\PCB\\NODEF.DIR") + " does not exist",
                         "DOWNLOAD.TXT: file " + at("C:\\PCB\\GONE.TXT") + " does not exist",
                         "Batch file: program " + at("C:\\PCB\\DOWNLOAD.TXT") + " is not executable",
                     }));
  // The host path is the one a file would be opened at: names found
  // whatever their case.
  EXPECT_EQ(bbs.fs.hostPathFor("C:\\FILES\\PLAIN"), bbs.dir.path() + "/files/plain");
}

// At start-up: one line per broken area, however much it lacks, and its
// index marked; the others stay usable.
TEST_F(SetupCheckTest, BrokenAreasAreMarkedByIndex) {
  config.areas[1] = TestBbs::areaRecord({"SECURE", "C:\\FILES\\GONE\\", "C:\\PCB\\LOST.DIR", "SECRET", ""});
  auto run = bbs.makeRun();
  Configuration c = configurationFrom(config);
  run->areas = c.areas;
  EXPECT_EQ(findBrokenAreas(*run),
            std::vector<std::string>{"Area SECURE: DOS folder " + at("C:\\FILES\\GONE") + " does not exist; DIR file " +
                                     at("C:\\PCB\\LOST.DIR") + " does not exist"});
  EXPECT_EQ(run->brokenAreas, (std::vector<bool>{false, false, true, false}));

  config = bbs.standardConfig();
  run->areas = configurationFrom(config).areas;
  EXPECT_EQ(findBrokenAreas(*run), std::vector<std::string>{});
  EXPECT_TRUE(run->brokenAreas.empty());
}

}  // namespace
}  // namespace zel
