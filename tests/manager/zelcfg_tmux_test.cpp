// The built zelcfg in a real terminal under tmux, driven as a user would
// type, and a processor run on the configuration it saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "manager/manager.h"
#include "manager/zelcfg.h"
#include "tests/support/processes.h"
#include "tests/support/test_bbs.h"
#include "tests/support/tmux_session.h"

namespace zel {
namespace {

namespace a = layout::area;
namespace h = layout::header;
using testing::TestBbs;

using testing::haveTmux;

// zelcfg in the session; the call sites name only the terminal.
class TmuxSession : public testing::TmuxSession {
 public:
  TmuxSession(const TestBbs& bbs, const std::string& term, const std::vector<std::string>& args, int cols = 80,
              int rows = 25)
      : testing::TmuxSession(bbs, "zelcfg", term, args, cols, rows) {}
};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(ZelcfgTmuxTest, ConfigurationTypedInTheManagerDrivesAProcessorRun) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  TestBbs bbs;
  TmuxSession t(bbs, "tmux-256color", {"C:\\WORK\\E2E.CFG"});

  ASSERT_TRUE(t.waitFor("does not exist.  Create it now?")) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();
  EXPECT_TRUE(testing::hostFileExists(bbs.dir / "work/E2E.CFG"));

  // Defaults, with the F1 help on the first row.
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("NodeNumber:")) << t.screen();
  t.keys("F1");
  ASSERT_TRUE(t.waitFor("Enter your Zone:Net/Node number")) << t.screen();
  t.keys("Space");
  t.type("2:280/1");
  t.keys("Down", "Down");
  t.type("c:\\fido\\in");
  t.keys("Down");
  t.type("c:\\files\\default");
  t.keys("Down");
  t.type("c:\\pcb\\default.dir");
  ASSERT_TRUE(t.waitFor("c:\\pcb\\default.dir")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();

  // Switches: Import type to Copy, CRC checking to Off.
  t.keys("Down", "Enter");
  ASSERT_TRUE(t.waitFor("Import type:")) << t.screen();
  t.keys("Down", "Enter", "Down", "Down", "Down", "Down", "Down", "Down", "Enter");
  ASSERT_TRUE(t.waitFor("Copy")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();

  // Three areas; the first name is mended with Home, Right, Del, Ins and End,
  // the list is paged with PgDn and PgUp.
  t.keys("Down", "Enter");
  ASSERT_TRUE(t.waitFor("Press F1 for help")) << t.screen();
  t.keys("NPage");
  ASSERT_TRUE(t.waitFor("41)")) << t.screen();
  t.keys("PPage");
  ASSERT_TRUE(t.waitFor("  1)")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Area Name:")) << t.screen();
  t.type("uxils");
  t.keys("Home", "Right", "DC", "IC");
  t.type("t");
  t.keys("End", "Down");
  t.type("c:\\files\\utils");
  t.keys("Down");
  t.type("c:\\pcb\\utils.dir");
  ASSERT_TRUE(t.waitFor("c:\\pcb\\utils.dir")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("  1) UTILS")) << t.screen();
  t.keys("Down", "Enter");
  ASSERT_TRUE(t.waitFor("Area Name:")) << t.screen();
  t.type("secure");
  t.keys("Down");
  t.type("c:\\files\\secure");
  t.keys("Down");
  t.type("c:\\pcb\\secure.dir");
  t.keys("Down");
  t.type("secret");
  ASSERT_TRUE(t.waitFor("secret")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("  2) SECURE")) << t.screen();
  t.keys("Down", "Enter");
  ASSERT_TRUE(t.waitFor("Area Name:")) << t.screen();
  t.type("third");
  t.keys("Down");
  t.type("c:\\files\\third");
  t.keys("Down");
  ASSERT_TRUE(t.waitFor("C:\\FILES\\THIRD\\ directory doesn't exist!  Create it now?")) << t.screen();
  t.keys("y");
  t.type("c:\\pcb\\default.dir");
  ASSERT_TRUE(t.waitFor("c:\\pcb\\default.dir")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("  3) THIRD")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();

  // Quit & Save: the remembered item is Area definitions, two below it.
  t.keys("Down", "Down", "Enter");
  ASSERT_EQ(t.exitCode(), 0) << t.screen();
  EXPECT_TRUE(testing::hostFileExists(bbs.dir / "files/THIRD"));

  ConfigReadResult saved = readConfigFile(*bbs.hostFs, "C:\\WORK\\E2E.CFG");
  ASSERT_EQ(saved.status, ConfigReadStatus::kOk);
  const ConfigHeader& header = saved.config.header;
  EXPECT_EQ(trimmed(header.text(h::kNodeNumber)), "2:280/1");
  EXPECT_EQ(trimmed(header.text(h::kInboundDir)), "C:\\FIDO\\IN\\");
  EXPECT_EQ(trimmed(header.text(h::kDefaultDosDir)), "C:\\FILES\\DEFAULT\\");
  EXPECT_EQ(trimmed(header.text(h::kDefaultPcbDir)), "C:\\PCB\\DEFAULT.DIR");
  EXPECT_EQ(header.integer(h::kImportType), kFlagTrue);
  EXPECT_EQ(header.integer(h::kCrcChecking), kFlagTrue);
  EXPECT_EQ(header.integer(h::kDuplicates), 0);
  ASSERT_EQ(saved.config.areas.size(), 3u);
  EXPECT_EQ(saved.config.areas[0].text(a::kAreaName), "UTILS     ");
  EXPECT_EQ(saved.config.areas[1].text(a::kAreaPassword), "SECRET  ");
  EXPECT_EQ(trimmed(saved.config.areas[2].text(a::kDosDir)), "C:\\FILES\\THIRD\\");
  EXPECT_EQ(bbs.get("C:\\WORK\\E2E.CFG").size(), 313u + 3 * 142);

  // The processor, headless, on a real inbound.
  bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 12345678\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", "one");
  bbs.put("C:\\FIDO\\IN\\B.TIC", "Area SECURE\r\nFile FILE2.ZIP\r\nDesc Second\r\nCrc 1\r\nPw SECRET\r\n");
  bbs.put("C:\\FIDO\\IN\\FILE2.ZIP", "two");
  const std::string out = testing::runChild({.argv = {std::string(ZEL_BINARY_DIR) + "/zeltran", "C:\\WORK\\E2E.CFG"},
                                             .err = testing::Err::kDiscard})
                              .out;
  ASSERT_NE(out.find("2 file(s) processed and 2 imported"), std::string::npos)
      << out << (bbs.has("C:\\WORK\\ZELTRAN.LOG") ? bbs.get("C:\\WORK\\ZELTRAN.LOG") : "");
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE1.ZIP"), "one");
  EXPECT_EQ(bbs.get("C:\\FILES\\SECURE\\FILE2.ZIP"), "two");
  EXPECT_TRUE(bbs.has("C:\\FIDO\\IN\\FILE1.ZIP"));  // copied, not moved
  EXPECT_FALSE(bbs.has("C:\\FIDO\\IN\\A.TIC"));     // tick files killed
  EXPECT_NE(bbs.get("C:\\PCB\\UTILS.DIR").find("FILE1.ZIP"), std::string::npos);
  EXPECT_NE(bbs.get("C:\\PCB\\SECURE.DIR").find("FILE2.ZIP"), std::string::npos);
}

// The keys a user presses reach the screens through each common terminal
// type: the editor's keys, F1 and Esc alone.
TEST(ZelcfgTmuxTest, KeysWorkUnderEachTerminalType) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
    TestBbs bbs;
    TmuxSession t(bbs, term, {"C:\\WORK\\K.CFG", "/m"});
    ASSERT_TRUE(t.waitFor("Create it now?")) << term << "\n" << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.waitFor("Main Menu")) << term << "\n" << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("Key not configured!")) << term << "\n" << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("NodeNumber:")) << term << "\n" << t.screen();
    // A new file's field holds NUL bytes up to its end; Enter stores it as
    // blanks first, so End goes to the end of the text.
    t.keys("Enter");
    // "12/3", then Home, Right, Ins, Del, End and Left: "1:2/3", "9:2/3",
    // "9:2/".
    t.type("12/3");
    t.keys("Home", "Right", "IC");
    t.type(":");
    t.keys("Home", "DC");
    t.type("9");
    t.keys("IC", "End", "Left", "DC");
    t.keys("F1");
    ASSERT_TRUE(t.waitFor("Enter your Zone:Net/Node number")) << term << "\n" << t.screen();
    t.keys("Space");
    t.keys("Up");
    ASSERT_TRUE(t.waitFor("9:2/")) << term << "\n" << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("Main Menu")) << term << "\n" << t.screen();
    t.keys("Down", "Down", "Down", "Down", "Enter");
    ASSERT_EQ(t.exitCode(), 0) << term << "\n" << t.screen();
    EXPECT_EQ(bbs.get("C:\\WORK\\K.CFG").substr(0, 13), "9:2/         ") << term << "\n" << t.screen();
  }
}

TEST(ZelcfgTmuxTest, TerminalSmallerThan80By24GetsAMessage) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  for (const auto& [cols, rows] : {std::pair{70, 20}, std::pair{80, 23}, std::pair{79, 24}}) {
    TestBbs bbs;
    TmuxSession t(bbs, "xterm-256color", {"C:\\WORK\\S.CFG"}, cols, rows);
    EXPECT_EQ(t.exitCode(), 1) << cols << "x" << rows;
    EXPECT_NE(testing::readHostFile(bbs.dir / "zelcfg.err").find("smaller than 80 columns x 24 rows"),
              std::string::npos)
        << cols << "x" << rows;
    EXPECT_FALSE(bbs.has("C:\\WORK\\S.CFG"));
  }
}

// Row 25 is never written: in 80 x 24 every screen is whole, down to the
// help and warning row 24 under the area form.
TEST(ZelcfgTmuxTest, WorksInAnEightyByTwentyFourTerminal) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  TestBbs bbs;
  TmuxSession t(bbs, "xterm-256color", {"C:\\WORK\\T.CFG"}, 80, 24);
  ASSERT_TRUE(t.waitFor("Create it now?")) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.waitFor("Quit & Save")) << t.screen();
  t.keys("Down", "Down", "Enter");
  ASSERT_TRUE(t.waitFor("Press F1 for help")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("Area Name:")) << t.screen();
  t.keys("F1");
  ASSERT_TRUE(t.waitFor("Enter an AREA name you receive files from")) << t.screen();
  std::vector<std::string> lines;
  const std::string capture = t.screen();
  for (size_t start = 0; start < capture.size();) {
    size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    lines.push_back(capture.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 24u) << capture;
  EXPECT_NE(lines[13].find("Area definitions"), std::string::npos) << capture;  // the form's top, row 14
  EXPECT_NE(lines[22].find("\u255a"), std::string::npos) << capture;            // its bottom, row 23
  EXPECT_NE(lines[23].find("Enter an AREA name you receive files from"), std::string::npos) << capture;
  EXPECT_EQ(testing::readHostFile(bbs.dir / "zelcfg.err"), "");
  t.keys("Space", "Escape", "Escape");
  ASSERT_TRUE(t.waitFor("Quit & Save")) << t.screen();
}

// The pane's lines without trailing blanks, and without the blank lines
// at the end.
std::vector<std::string> shownLines(const std::string& capture) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < capture.size()) {
    size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    lines.push_back(trimmed(capture.substr(start, end - start)));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(ZelcfgTmuxTest, ATerminalMadeTooSmallAsksToBeEnlargedAndGetsTheWholeScreenBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  TestBbs bbs;
  TmuxSession t(bbs, "xterm-256color", {"C:\\WORK\\R.CFG"});
  ASSERT_TRUE(t.waitFor("Create it now?")) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.waitFor("Quit & Save")) << t.screen();
  // The menu as it stands, once it has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string menu = t.screen();
  ASSERT_NE(menu.find("Main Menu"), std::string::npos) << menu;

  const std::string notice = "Please enlarge the terminal to at least 80 x 24";
  t.resize(79, 25);
  ASSERT_TRUE(t.waitFor(notice)) << t.screen();
  EXPECT_EQ(shownLines(t.screen()), std::vector<std::string>{notice}) << t.screen();
  // Narrower than the notice: still one line, cut to the width.
  t.resize(30, 10);
  ASSERT_TRUE(t.waitFor(notice.substr(0, 30) + "\n")) << t.screen();
  EXPECT_EQ(shownLines(t.screen()), std::vector<std::string>{notice.substr(0, 30)}) << t.screen();
  // Keys typed meanwhile do nothing: Enter would open the Defaults.
  t.keys("Enter");
  t.resize(80, 23);
  ASSERT_TRUE(t.waitFor(notice + "\n")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Large enough again: the whole screen, as it was.
  t.resize(80, 25);
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.screen(), menu);
  EXPECT_EQ(t.screen().find("NodeNumber:"), std::string::npos);
  // And it goes on as before: Quit - No save is three below Default information.
  t.keys("Down", "Down", "Down", "Enter");
  EXPECT_EQ(t.exitCode(), 0) << t.screen();
}

TEST(ZelcfgTmuxTest, UnreadableFileIsReportedOnTheScreenAndOnStandardError) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  TestBbs bbs;
  bbs.put("C:\\WORK\\BAD.CFG", "short");
  TmuxSession t(bbs, "xterm-256color", {"C:\\WORK\\BAD.CFG"});
  ASSERT_TRUE(t.waitFor("shorter than 313 bytes")) << t.screen();
  t.keys("Enter");
  EXPECT_EQ(t.exitCode(), 1);
  EXPECT_EQ(testing::readHostFile(bbs.dir / "zelcfg.err"),
            "C:\\WORK\\BAD.CFG is not a configuration file: shorter than 313 bytes.\n");
  EXPECT_EQ(bbs.get("C:\\WORK\\BAD.CFG"), "short");
}

TEST(ZelcfgTmuxTest, UnknownAreasSwitchShowsWhatItDoesAndQuittingUnsavedAsks) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  TestBbs bbs;
  TmuxSession t(bbs, "xterm-256color", {"C:\\WORK\\U.CFG"});
  ASSERT_TRUE(t.waitFor("Create it now?")) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();
  t.keys("Down", "Enter");
  ASSERT_TRUE(t.waitFor("Unknown Areas: Reject")) << t.screen();
  t.keys("Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "F1");
  ASSERT_TRUE(t.waitFor("Import files of UNKNOWN areas to your BBS, or Reject them (.UNK).")) << t.screen();
  EXPECT_TRUE(t.waitFor("WARNING: No password checks will be made for imported AREA's!")) << t.screen();
  t.keys("Space", "Enter");
  ASSERT_TRUE(t.waitFor("Unknown Areas: Import")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Main Menu")) << t.screen();
  // Quit - No save, two below Switches, asks; "n" stays in the menu.
  t.keys("Down", "Down", "Enter");
  ASSERT_TRUE(t.waitFor("Your changes are not saved!  Quit anyway?")) << t.screen();
  t.keys("n");
  // Quit & Save.
  t.keys("Down", "Enter");
  ASSERT_EQ(t.exitCode(), 0) << t.screen();
  ConfigReadResult saved = readConfigFile(*bbs.hostFs, "C:\\WORK\\U.CFG");
  ASSERT_EQ(saved.status, ConfigReadStatus::kOk);
  EXPECT_EQ(saved.config.header.integer(h::kUnknownAreas), kFlagTrue);
}

// The commands that need no terminal, as a script runs them.
TEST(ZelcfgCliTest, HelpVersionAndTextRoundTripWithoutATerminal) {
  TestBbs bbs;
  ConfigFile config = bbs.standardConfig();
  config.header.setInteger(h::kLogging, 3);
  bbs.writeConfig(config);
  const std::string file = bbs.get("C:\\WORK\\ZEL.CFG") + std::string("\0\xFFtail", 6);
  bbs.put("C:\\WORK\\ZEL.CFG", file);
  const std::string zelcfg = std::string(ZEL_BINARY_DIR) + "/zelcfg";
  // As a script in the work folder runs it: standard error in order with
  // standard output.
  auto run = [&](std::vector<std::string> args, testing::Input input = {}) {
    args.insert(args.begin(), zelcfg);
    testing::ChildResult r = testing::runChild(
        {.argv = args, .dir = bbs.dir / "work", .input = std::move(input), .err = testing::Err::kWithOutput});
    return r.out + "rc=" + std::to_string(r.exitCode) + "\n";
  };
  EXPECT_EQ(run({"--help"}), managerUsage() + "rc=0\n");
  EXPECT_EQ(run({"--version"}), bannerText(2) + "\nrc=0\n");
  EXPECT_EQ(run({"--frobnicate", "zel.cfg"}), "zelcfg: unknown option --frobnicate\n" + managerUsage() + "rc=1\n");
  // Exported, piped through, imported into a copy: the same bytes.
  const testing::ChildResult exported = testing::runChild({.argv = {zelcfg, "--export", "C:\\WORK\\ZEL.CFG"}});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(run({"--import", "-", "C:\\WORK\\COPY.CFG"}, exported.out), "rc=0\n");
  EXPECT_EQ(bbs.get("C:\\WORK\\COPY.CFG"), file);
  // Refused, from a file on standard input: the copy stays as it was.
  const std::string loud = bbs.dir / "loud.txt";
  testing::writeHostFile(loud, "logging = loud\n");
  EXPECT_EQ(run({"--import", "-", "C:\\WORK\\COPY.CFG"}, testing::InputFile{loud}),
            "-:1: 'loud' is no value for logging: on, off, or a stored number from -32768 to 32767\nrc=1\n");
  EXPECT_EQ(bbs.get("C:\\WORK\\COPY.CFG"), file);
}

TEST(ZelcfgCliTest, WithoutATerminalSaysSoAndExitsWithOne) {
  TestBbs bbs;
  const testing::ChildResult r = testing::runChild(
      {.argv = {std::string(ZEL_BINARY_DIR) + "/zelcfg", "C:\\WORK\\X.CFG"}, .err = testing::Err::kWithOutput});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "zelcfg: needs a terminal; run it in a terminal window of at least 80 x 24\n");
  EXPECT_FALSE(bbs.has("C:\\WORK\\X.CFG"));
}

}  // namespace
}  // namespace zel
