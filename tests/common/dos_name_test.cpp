/*
 * Checks the DOS name helpers. It covers case-insensitive wildcard matching with * and ?, telling
 * a plain file name apart from paths and control bytes, splitting a path into its directory and
 * name, testing for an 8.3 name, and making a numbered ~n short name from a long one. Every short
 * name produced is also checked with isDosName, so those two helpers must agree.
 */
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
  // ? also matches no character at all, so FILE?.ZIP takes FILE.ZIP. The extension is compared as
  // a whole, so FILE1.TICK fails *.TIC while A.B.TIC matches it. *.* matches a name that has no
  // extension.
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
  // A drive letter with no backslash still counts as the directory part.
  EXPECT_EQ(splitPath("C:X.TIC").directory, "C:");
}

TEST(DosNameTest, NamesDosCanHoldAsTheyAre) {
  for (const char* good : {"FILE1.ZIP", "file1.zip", "A", "ABCDEFGH.ABC", "NOEXT", "\x80\x99.ZIP", "A-B_C!.$$$"}) {
    EXPECT_TRUE(isDosName(good)) << good;
  }
  // Rejected names include a base or extension that is too long, a second dot, an empty base or
  // extension, a space, control bytes and the listed punctuation. Bytes 0x80 and above are
  // accepted.
  for (const char* bad : {"", "ABCDEFGHI.ZIP", "FILE.ZIPX", "A.B.C", "A B.ZIP", "FILE.", ".ZIP", "A+B.ZIP", "A[1].ZIP",
                          "A;B", "A\x1b.ZIP", "A,B.ZIP", "A=B", "A\"B"}) {
    EXPECT_FALSE(isDosName(bad)) << bad;
  }
}

TEST(DosNameTest, ShortNamesForLongOnes) {
  // Illegal characters are dropped and the rest is upper-cased. The base is cut so that it, the
  // '~' and n fit in eight characters: n=1 keeps six letters and n=10 keeps five. A base with
  // nothing left becomes FILE, and an extension with nothing left is dropped along with its dot.
  const struct {
    const char* name;
    int n;
    const char* expected;
  } cases[] = {
      {"LovlyNet-Adverts-2026-08.zip", 1, "LOVLYN~1.ZIP"},
      {"LovlyNet-Adverts-2026-08.zip", 2, "LOVLYN~2.ZIP"},
      {"LovlyNet-Adverts-2026-08.zip", 10, "LOVLY~10.ZIP"},
      {"mbsebbs-1.0.8.4.tar.bz2", 1, "MBSEBB~1.BZ2"},
      {"my file.jpeg", 1, "MYFILE~1.JPE"},
      {"a b+c.z[p", 1, "ABC~1.ZP"},
      {".profile", 1, "PROFIL~1"},
      {"+++.zip", 3, "FILE~3.ZIP"},
      {"archive.+", 1, "ARCHIV~1"},
  };
  for (const auto& c : cases) {
    const std::string got = shortDosName(c.name, c.n);
    EXPECT_EQ(got, c.expected) << c.name << " " << c.n;
    EXPECT_TRUE(isDosName(got)) << got;
  }
}

}  // namespace
}  // namespace zel
