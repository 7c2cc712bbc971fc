// The built zeltran on a real terminal under tmux: what the status screen
// shows while the run is busy, in which colours, at which size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/test_bbs.h"
#include "tests/support/tmux_session.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::haveTmux;
using testing::shellQuote;
using testing::TestBbs;
using testing::TmuxSession;

std::vector<std::string> rows(const std::string& capture) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < capture.size();) {
    size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    lines.push_back(capture.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A run whose archiver takes three seconds: a PKUNZIP of the sysop's own on
// PATH that marks when it starts and ends. The screen is read while it
// sleeps, as a sysop sees it during any long step.
class ZeltranTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
    ConfigFile config = bbs.standardConfig();
    config.header.setInteger(h::kCrcChecking, kFlagTrue);
    bbs.writeConfig(config);
    bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 1\r\n");
    bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", std::string("PK\x03\x04", 4) + std::string(100, 'z'));
    ::mkdir((bbs.dir / "bin").c_str(), 0755);
    testing::writeHostFile(bbs.dir / "bin/PKUNZIP",
                           "#!/bin/sh\ntouch " + shellQuote(started) + "\nsleep 3\ntouch " + shellQuote(ended) + "\n");
    ::chmod((bbs.dir / "bin/PKUNZIP").c_str(), 0755);
  }

  std::unique_ptr<TmuxSession> start(const std::string& term, int cols, int rowCount) {
    return std::make_unique<TmuxSession>(
        bbs, "zeltran", term, std::vector<std::string>{"C:\\WORK\\ZEL.CFG"}, cols, rowCount,
        std::vector<std::string>{"PATH=" + (bbs.dir / "bin") + ":" + std::getenv("PATH")});
  }

  // Waits until the archiver runs, then for the frame of its step.
  bool busyInArchiver(const TmuxSession& t) {
    for (int i = 0; i < 600 && !testing::hostFileExists(started); ++i) ::usleep(50000);
    return testing::hostFileExists(started) && t.waitFor("Archive type is ZIP");
  }

  TestBbs bbs;
  const std::string started = bbs.dir / "archiver.started";
  const std::string ended = bbs.dir / "archiver.ended";
};

// The step's status line and the archiver's command went to the screen
// within moments of each other and right before the long step: both are
// shown while it runs, not only after.
TEST_F(ZeltranTmuxTest, LatestFrameIsShownDuringALongStep) {
  std::unique_ptr<TmuxSession> t = start("xterm-256color", 80, 25);
  ASSERT_TRUE(busyInArchiver(*t)) << t->screen();
  const std::vector<std::string> shown = rows(t->screen());
  EXPECT_FALSE(testing::hostFileExists(ended)) << "the frame came only after the step";
  ASSERT_GE(shown.size(), 22u);
  EXPECT_NE(shown[9].find("PKUNZIP -E"), std::string::npos) << t->screen();
  EXPECT_NE(shown[21].find("Checking for FILE_ID.DIZ or DESC.SDI...  Archive type is ZIP"), std::string::npos);
  EXPECT_EQ(t->exitCode(), 0) << t->screen();
}

// Nothing is cut off in 80 x 24: the banner, both frames and the Esc hint on
// row 24.
TEST_F(ZeltranTmuxTest, WholeScreenFitsEightyByTwentyFour) {
  std::unique_ptr<TmuxSession> t = start("xterm-256color", 80, 24);
  ASSERT_TRUE(busyInArchiver(*t)) << t->screen();
  const std::vector<std::string> shown = rows(t->screen());
  ASSERT_EQ(shown.size(), 24u) << t->screen();
  EXPECT_EQ(shown[0].find(" Zeltran v"), 0u) << t->screen();
  EXPECT_EQ(shown[1].find("\u250c\u2500"), 0u) << t->screen();
  EXPECT_NE(shown[20].find(" Import Status "), std::string::npos) << t->screen();
  EXPECT_EQ(shown[22].find("\u2514\u2500"), 0u) << t->screen();
  EXPECT_NE(shown[23].find("Press <ESC> to abort"), std::string::npos) << t->screen();
  EXPECT_EQ(t->exitCode(), 0) << t->screen();
  EXPECT_EQ(bbs.get("C:\\FILES\\UTILS\\FILE1.ZIP").substr(0, 2), "PK");
}

// The foreground and background in force where text starts in a pane
// captured with its colours ("33", "38;5;130", "47", ...; "" the default).
std::pair<std::string, std::string> coloursAt(const std::string& capture, const std::string& text) {
  const size_t end = capture.find(text);
  if (end == std::string::npos) return {"?", "?"};
  std::string fg;
  std::string bg;
  for (size_t at = capture.find("\x1b[");; at = capture.find("\x1b[", at + 1)) {
    if (at == std::string::npos || at > end) break;
    const size_t m = capture.find('m', at);
    std::vector<std::string> params;
    for (size_t p = at + 2; p <= m;) {
      const size_t stop = std::min(capture.find(';', p), m);
      params.push_back(capture.substr(p, stop - p));
      p = stop + 1;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      const int n = params[i].empty() ? 0 : std::stoi(params[i]);
      std::string* target = (n >= 30 && n <= 39) || (n >= 90 && n <= 97) ? &fg : &bg;
      if (n == 0) {
        fg.clear();
        bg.clear();
      } else if ((n == 38 || n == 48) && i + 2 < params.size() && params[i + 1] == "5") {
        *target = params[i] + ";5;" + params[i + 2];
        i += 2;
      } else if ((n == 38 || n == 48) && i + 4 < params.size() && params[i + 1] == "2") {
        *target = params[i] + ";2;" + params[i + 2] + ";" + params[i + 3] + ";" + params[i + 4];
        i += 4;
      } else if (n == 39 || n == 49) {
        target->clear();
      } else if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107)) {
        *target = params[i];
      }
    }
  }
  return {fg, bg};
}

// The status text is brown (#AA5500) on light grey (#AAAAAA) as on the PC:
// on a 256-colour terminal the nearest indexed colours 130 and 248, with
// direct colour the values themselves, on an 8-colour terminal its own
// yellow (3) and white (7) as before.
TEST_F(ZeltranTmuxTest, StatusColoursFollowTheTerminalsDepth) {
  struct Case {
    const char* term;
    std::string fg;
    std::string bg;
  };
  const Case cases[] = {
      {"xterm-256color", "38;5;130", "48;5;248"},
      {"xterm-direct", "38;2;170;85;0", "48;2;170;170;170"},
      {"xterm", "33", "47"},
  };
  for (const Case& c : cases) {
    if (testing::runQuietly({"infocmp", c.term}) != 0) {
      ADD_FAILURE() << "no terminfo entry for " << c.term << " (scripts/deps.sh installs ncurses-term)";
      continue;
    }
    if (testing::hostFileExists(started)) std::remove(started.c_str());
    std::unique_ptr<TmuxSession> t = start(c.term, 80, 25);
    ASSERT_TRUE(busyInArchiver(*t)) << c.term << "\n" << t->screen();
    const std::string coloured = t->screenWithColours();
    EXPECT_EQ(coloursAt(coloured, "Checking for FILE_ID.DIZ"), std::pair(c.fg, c.bg)) << c.term << "\n" << coloured;
    EXPECT_EQ(t->exitCode(), 0) << c.term;
    bbs.put("C:\\FIDO\\IN\\A.TIC", "Area UTILS\r\nFile FILE1.ZIP\r\nDesc First file\r\nCrc 1\r\n");
    bbs.put("C:\\FIDO\\IN\\FILE1.ZIP", std::string("PK\x03\x04", 4) + std::string(100, 'z'));
  }
}

}  // namespace
}  // namespace zel
