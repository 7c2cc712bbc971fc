#include "common/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::readHostFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeHostFile;

TEST(ProcessRunnerTest, ParsesWordsAndRedirection) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    const char* redirect;
  };
  const Case cases[] = {
      {"PKUNZIP -E C:\\IN\\A.ZIP FILE_ID.DIZ > ZELDIZ.TMP", {"PKUNZIP", "-E", "C:\\IN\\A.ZIP", "FILE_ID.DIZ"},
       "ZELDIZ.TMP"},
      {"ARJ E -e X.ARJ DESC.SDI >ZELDIZ.TMP", {"ARJ", "E", "-e", "X.ARJ", "DESC.SDI"}, "ZELDIZ.TMP"},
      {"  run.sh\targ  ", {"run.sh", "arg"}, ""},
      {"a;rm -rf /", {"a;rm", "-rf", "/"}, ""},
  };
  for (const Case& c : cases) {
    ParsedCommand p = parseCommandLine(c.line);
    EXPECT_EQ(p.words, c.words) << c.line;
    EXPECT_EQ(p.redirectTo, c.redirect) << c.line;
  }
}

TEST(ProcessRunnerTest, RunsWithoutShellPassingHostPathsAndRedirecting) {
  TempDir dir;
  ScopedEnv drive("ZEL_DRIVE_C", dir.path());
  testing::makeHostDir(dir / "files");
  writeHostFile(dir / "files/a.zip", "");
  const std::string script = dir / "record.sh";
  writeHostFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
  ::chmod(script.c_str(), 0755);

  // A shell would run the second command; here ";" is just part of a word.
  RunResult r = hostProcessRunner().run("C:\\RECORD.SH C:\\FILES\\A.ZIP x;touch" + std::string(" > C:\\OUT.TXT"));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(readHostFile(dir / "OUT.TXT"), "[" + dir / "files/a.zip" + "]\n[x;touch]\n");
}

TEST(ProcessRunnerTest, MissingProgramIsReportedNotStarted) {
  RunResult r = hostProcessRunner().run("/nonexistent/zeltran-nothing arg");
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  r = hostProcessRunner().run("zeltran-no-such-program-on-path");
  EXPECT_FALSE(r.started);
}

}  // namespace
}  // namespace zel
