#include "common/dos_name.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(DosNameTest, WildcardsFollowDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.TIC", "FILE1.TIC", true},     {"*.TIC", "file1.tic", true},    {"*.TIC", "FILE1.TICK", false},
      {"*.TIC", "TIC", false},          {"*.TIC", "A.B.TIC", true},      {"*.MSG", "UTILS.MSG", true},
      {"FILE?.ZIP", "FILE1.ZIP", true}, {"FILE?.ZIP", "FILE.ZIP", true}, {"FILE?.ZIP", "FILE12.ZIP", false},
      {"*.*", "NOEXT", true},           {"*", "ANY.THING", true},        {"*.TIC", ".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosNameTest, PlainFileNames) {
  for (const char* good : {"FILE1.ZIP", "a b.txt", "X"}) EXPECT_TRUE(isPlainFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "..\\X", "A/B", "C:X", "A\tB", "A\x1b[2J"}) {
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  }
}

TEST(DosNameTest, SplitPath) {
  EXPECT_EQ(splitPath("C:\\FIDO\\IN\\*.TIC").directory, "C:\\FIDO\\IN\\");
  EXPECT_EQ(splitPath("C:\\FIDO\\IN\\*.TIC").name, "*.TIC");
  EXPECT_EQ(splitPath("*.MSG").directory, "");
  EXPECT_EQ(splitPath("C:X.TIC").directory, "C:");
}

}  // namespace
}  // namespace zel
