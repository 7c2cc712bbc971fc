// The tests' own way of starting children: words reach them unchanged, the
// standard streams go where asked, and a child is never left behind.
#include "tests/support/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace zel::testing {
namespace {

// A script file named as argv[0].
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  writeHostFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(ProcessesTest, WordsReachTheChildUnchanged) {
  const std::vector<std::string> words = {"a b", "it's", "\"q\"", "$HOME", "$(id)", "; touch x", "*", "", "\\n"};
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), words.begin(), words.end());
  const ChildResult r = runChild({.argv = argv});
  std::string expected;
  for (const std::string& w : words) expected += "[" + w + "]\n";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(ProcessesTest, StandardStreamsGoWhereAsked) {
  TempDir dir;
  const std::string both = script(dir, "both.sh", "echo out1\necho err1 >&2\necho out2\nexit 3\n");
  const std::string inputFile = dir / "input";
  writeHostFile(inputFile, "from a file\n");
  // More than a pipe holds, both ways.
  const std::string big(1 << 20, 'x');
  ScopedEnv existing("ZEL_PROBE", "old");

  struct Case {
    const char* name;
    ChildRequest request;
    int exitCode;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"input from /dev/null", {.argv = {"cat"}}, 0, "", ""},
      {"input from a file", {.argv = {"cat"}, .input = InputFile{inputFile}}, 0, "from a file\n", ""},
      {"input through a pipe", {.argv = {"cat"}, .input = big}, 0, big, ""},
      {"input the child does not read", {.argv = {"true"}, .input = big}, 0, "", ""},
      {"outputs apart", {.argv = {both}}, 3, "out1\nout2\n", "err1\n"},
      {"error in order with output", {.argv = {both}, .err = Err::kWithOutput}, 3, "out1\nerr1\nout2\n", ""},
      {"error discarded", {.argv = {both}, .err = Err::kDiscard}, 3, "out1\nout2\n", ""},
      {"output discarded", {.argv = {both}, .out = Out::kDiscard}, 3, "", "err1\n"},
      // Read one after the other, the second would stall the child.
      {"both outputs full",
       {.argv = {script(dir, "full.sh", "head -c 1048576 /dev/zero\nhead -c 1048576 /dev/zero >&2\n")}},
       0,
       std::string(1 << 20, '\0'),
       std::string(1 << 20, '\0')},
      {"environment added and replaced",
       {.argv = {script(dir, "env.sh", "printf '%s|%s\\n' \"$ZEL_PROBE\" \"$ZEL_EXTRA\"\nenv | grep -c ^ZEL_PROBE=\n")},
        .env = {"ZEL_PROBE=new", "ZEL_EXTRA=a b"}},
       0,
       "new|a b\n1\n",
       ""},
      {"working folder",
       {.argv = {"pwd", "-P"}, .dir = dir.path()},
       0,
       std::filesystem::canonical(dir.path()).string() + "\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult r = runChild(c.request);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.signal, 0);
    // A megabyte is not printed when it differs.
    auto shown = [](const std::string& s) { return s.size() < 100 ? s : std::to_string(s.size()) + " bytes"; };
    EXPECT_TRUE(r.out == c.out) << shown(r.out);
    EXPECT_TRUE(r.err == c.err) << shown(r.err);
  }
}

// Even when the test ignores SIGPIPE, the child starts with it at its
// default, and a closed pipe ends it as it would under a shell.
TEST(ProcessesTest, ClosedPipeEndsAWriterWithSigpipe) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old = {};
  ::sigaction(SIGPIPE, &ignore, &old);
  const ChildResult r = runChild({.argv = {"echo", "nobody reads this"}, .out = Out::kClosedPipe});
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.exitCode, -1);
}

TEST(ProcessesTest, WaitingEndsAndNoChildIsLeftBehind) {
  const ChildResult missing = runChild({.argv = {"/nonexistent/program", "x"}});
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_EQ(missing.err, "cannot start /nonexistent/program: No such file or directory\n");

  Child slow({.argv = {"sleep", "30"}});
  ASSERT_GT(slow.pid(), 0);
  EXPECT_FALSE(slow.waitFor(std::chrono::milliseconds(100)));
  ::kill(slow.pid(), SIGTERM);
  const std::optional<ChildResult> ended = slow.waitFor(std::chrono::seconds(20));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGTERM);
  EXPECT_EQ(slow.wait().signal, SIGTERM);  // asked again: the same

  pid_t forgotten = 0;
  {
    Child left({.argv = {"sleep", "30"}});
    forgotten = left.pid();
  }
  ASSERT_GT(forgotten, 0);
  EXPECT_TRUE(processEndsSoon(forgotten));
  EXPECT_NE(::kill(forgotten, 0), 0);  // reaped, not a zombie
}

}  // namespace
}  // namespace zel::testing
