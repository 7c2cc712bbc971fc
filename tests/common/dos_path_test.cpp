#include "common/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/file_system.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(DosPathTest, DriveMapsToItsFolderAndMatchesExistingNamesIgnoringCase) {
  TempDir dir;
  testing::makeHostDir(dir / "fido/in");
  testing::writeHostFile(dir / "fido/in/file1.zip", "x");
  ScopedEnv drive("ZEL_DRIVE_C", dir.path());

  EXPECT_EQ(hostPath("C:\\FIDO\\IN\\FILE1.ZIP"), dir / "fido/in/file1.zip");
  EXPECT_EQ(hostPath("c:/Fido/In/File1.Zip"), dir / "fido/in/file1.zip");
  // A name that does not exist yet is created as written.
  EXPECT_EQ(hostPath("C:\\FIDO\\IN\\NEW.ZIP"), dir / "fido/in/NEW.ZIP");
  EXPECT_EQ(hostPath("C:\\MISSING\\SUB\\X"), dir / "MISSING/SUB/X");
  EXPECT_EQ(hostPath("C:\\FIDO\\IN\\"), dir / "fido/in/");
}

TEST(DosPathTest, FolderReadOnceStillSeesLaterChanges) {
  TempDir dir;
  ScopedEnv drive("ZEL_DRIVE_C", dir.path());
  testing::makeHostDir(dir / "area");
  // Not there yet: the folder is read and remembered.
  EXPECT_EQ(hostPath("C:\\AREA\\FILE1.ZIP"), dir / "area/FILE1.ZIP");
  // Another program adds it in mixed case: the folder changed, so it is found.
  testing::writeHostFile(dir / "area/File1.Zip", "x");
  EXPECT_EQ(hostPath("C:\\AREA\\FILE1.ZIP"), dir / "area/File1.Zip");
  // A name removed behind our back is not reported.
  std::filesystem::remove(dir / "area/File1.Zip");
  EXPECT_EQ(hostPath("C:\\AREA\\FILE1.ZIP"), dir / "area/FILE1.ZIP");
  // Changes made through the file services keep the folder's names current.
  appendText(hostFileSystem(), "C:\\AREA\\Mixed.Case", "y");
  EXPECT_EQ(hostPath("C:\\AREA\\MIXED.CASE"), dir / "area/Mixed.Case");
  hostFileSystem().rename("C:\\AREA\\MIXED.CASE", "C:\\AREA\\Other.Name");
  EXPECT_EQ(hostPath("C:\\AREA\\OTHER.NAME"), dir / "area/Other.Name");
  EXPECT_EQ(hostPath("C:\\AREA\\MIXED.CASE"), dir / "area/MIXED.CASE");
}

TEST(DosPathTest, RememberedFolderRenamedBehindOurBackIsResolvedAgain) {
  TempDir dir;
  ScopedEnv drive("ZEL_DRIVE_C", dir.path());
  testing::makeHostDir(dir / "files/area");
  testing::writeHostFile(dir / "files/area/file1.zip", "x");
  EXPECT_EQ(hostPath("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "files/area/file1.zip");

  std::filesystem::rename(dir / "files/area", dir / "files/Area");
  EXPECT_EQ(hostPath("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "files/Area/file1.zip");
  std::filesystem::rename(dir / "files/Area", dir / "files/aREA");
  EXPECT_EQ(hostPath("C:\\FILES\\AREA\\NEW.ZIP"), dir / "files/aREA/NEW.ZIP");
  std::filesystem::rename(dir / "files/aREA", dir / "files/AreA");
  EXPECT_EQ(hostPath("C:\\FILES\\AREA\\"), dir / "files/AreA/");
  std::filesystem::rename(dir / "files", dir / "Files");
  EXPECT_EQ(hostPath("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "Files/AreA/file1.zip");
  std::filesystem::remove_all(dir / "Files");
  EXPECT_EQ(hostPath("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "FILES/AREA/FILE1.ZIP");
}

TEST(DosPathTest, RememberedFileNamesStayCurrent) {
  TempDir dir;
  ScopedEnv drive("ZEL_DRIVE_C", dir.path());
  testing::makeHostDir(dir / "in");
  testing::writeHostFile(dir / "in/file1.zip", "x");
  EXPECT_EQ(hostPath("C:\\IN\\FILE1.ZIP"), dir / "in/file1.zip");
  // Replaced behind our back by another spelling.
  std::filesystem::remove(dir / "in/file1.zip");
  testing::writeHostFile(dir / "in/File1.Zip", "x");
  EXPECT_EQ(hostPath("C:\\IN\\FILE1.ZIP"), dir / "in/File1.Zip");
  appendText(hostFileSystem(), "C:\\IN\\FILE1.ZIP", "y");
  EXPECT_EQ(testing::readHostFile(dir / "in/File1.Zip"), "xy");
  hostFileSystem().remove("C:\\IN\\FILE1.ZIP");
  EXPECT_FALSE(EXISTS(hostFileSystem(), "C:\\IN\\FILE1.ZIP", kAttrFiles));
  EXPECT_EQ(hostPath("C:\\IN\\FILE1.ZIP"), dir / "in/FILE1.ZIP");
  // Made anew as written, and in lower case once more.
  appendText(hostFileSystem(), "C:\\IN\\FILE1.ZIP", "z");
  EXPECT_EQ(hostPath("C:\\IN\\file1.zip"), dir / "in/FILE1.ZIP");
  hostFileSystem().rename("C:\\IN\\FILE1.ZIP", "C:\\IN\\FILE2.ZIP");
  testing::writeHostFile(dir / "in/file1.zip", "x");
  EXPECT_EQ(hostPath("C:\\IN\\FILE1.ZIP"), dir / "in/file1.zip");
  EXPECT_EQ(hostPath("C:\\IN\\file2.zip"), dir / "in/FILE2.ZIP");
}

TEST(DosPathTest, ListedAndOpenedNamesStayCurrent) {
  TempDir dir;
  ScopedEnv drive("ZEL_DRIVE_C", dir.path());
  FileSystem& fs = hostFileSystem();
  testing::makeHostDir(dir / "in");
  for (const char* name : {"t1.tic", "t2.tic", "T2.TIC", "f1.zip", "f2.zip"}) {
    testing::writeHostFile(dir / (std::string("in/") + name), name);
  }
  ASSERT_EQ(fs.find("C:\\IN\\*.TIC", kAttrFiles).size(), 3u);
  EXPECT_EQ(hostPath("C:\\IN\\T2.TIC"), dir / "in/T2.TIC");
  EXPECT_EQ(hostPath("C:\\IN\\F1.ZIP"), dir / "in/f1.zip");
  EXPECT_EQ(readWholeFile(fs, "C:\\IN\\F2.ZIP"), "f2.zip");

  // Replaced or deleted behind our back after the listing or an open.
  std::filesystem::remove(dir / "in/t1.tic");
  testing::writeHostFile(dir / "in/T1.tic", "new");
  EXPECT_EQ(readWholeFile(fs, "C:\\IN\\T1.TIC"), "new");
  std::filesystem::remove(dir / "in/f2.zip");
  testing::writeHostFile(dir / "in/F2.Zip", "new");
  EXPECT_EQ(readWholeFile(fs, "C:\\IN\\F2.ZIP"), "new");
  std::filesystem::remove(dir / "in/f1.zip");
  appendText(fs, "C:\\IN\\F1.ZIP", "made");
  EXPECT_EQ(testing::readHostFile(dir / "in/F1.ZIP"), "made");
  EXPECT_FALSE(testing::hostFileExists(dir / "in/f1.zip"));
}

TEST(DosPathTest, ExactMatchWinsOverCaseInsensitiveOne) {
  TempDir dir;
  testing::writeHostFile(dir / "readme", "lower");
  testing::writeHostFile(dir / "README", "upper");
  ScopedEnv drive("ZEL_DRIVE_D", dir.path());
  EXPECT_EQ(hostPath("D:\\README"), dir / "README");
  EXPECT_EQ(hostPath("D:\\readme"), dir / "readme");
}

TEST(DosPathTest, DotDotNeverClimbsAboveADrivesRoot) {
  TempDir dir;
  ScopedEnv drive("ZEL_DRIVE_C", dir.path() + "/c");
  testing::makeHostDir(dir / "c/in");
  testing::writeHostFile(dir / "c/in/file1.zip", "x");
  const struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\..\\..\\X", dir / "c/X"},
      {"C:\\IN\\..\\..\\..\\TMP\\X", dir / "c/TMP/X"},
      {"C:..\\IN\\FILE1.ZIP", dir / "c/in/file1.zip"},
      {"c:/./in/./sub/../FILE1.ZIP", dir / "c/in/file1.zip"},
      {"C:\\IN\\..", dir / "c/"},
      {"C:\\..\\IN\\.", dir / "c/in/"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostPath(c.dos), c.host) << c.dos;
  // What is remembered of a file agrees.
  EXPECT_EQ(rememberedHostPath("C:\\..\\IN\\X\\..\\FILE1.ZIP"), dir / "c/in/file1.zip");
  appendText(hostFileSystem(), "C:\\..\\ESCAPED.TXT", "x");
  EXPECT_EQ(testing::readHostFile(dir / "c/ESCAPED.TXT"), "x");
  EXPECT_FALSE(testing::hostFileExists(dir / "ESCAPED.TXT"));
  // A host path is the host's to read.
  EXPECT_EQ(hostPath(dir.path() + "/c/../c/in/file1.zip"), dir / "c/../c/in/file1.zip");
}

TEST(DosPathTest, PathsWithoutDriveAreHostPaths) {
  EXPECT_EQ(hostPath("/tmp"), "/tmp");
  EXPECT_EQ(hostPath("\\tmp\\"), "/tmp/");
  EXPECT_EQ(hostPath("ZELTRAN.LOG").substr(0, 7), "ZELTRAN");
}

TEST(DosPathTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("ZEL_DRIVE_Q");
  EXPECT_EQ(unmappedDrive("Q:\\X"), 'Q');
  EXPECT_EQ(unmappedDrive("/tmp/x"), std::nullopt);
  try {
    hostPath("Q:\\X");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.basicError(), basic_error::kPathNotFound);
    EXPECT_NE(std::string(e.what()).find("ZEL_DRIVE_Q"), std::string::npos);
  }
}

TEST(DosPathTest, WildcardsFollowDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.TIC", "FILE1.TIC", true},   {"*.TIC", "file1.tic", true},   {"*.TIC", "FILE1.TICK", false},
      {"*.TIC", "TIC", false},        {"*.TIC", "A.B.TIC", true},     {"*.MSG", "UTILS.MSG", true},
      {"FILE?.ZIP", "FILE1.ZIP", true}, {"FILE?.ZIP", "FILE.ZIP", true}, {"FILE?.ZIP", "FILE12.ZIP", false},
      {"*.*", "NOEXT", true},         {"*", "ANY.THING", true},       {"*.TIC", ".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosPathTest, PlainFileNames) {
  for (const char* good : {"FILE1.ZIP", "a b.txt", "X"}) EXPECT_TRUE(isPlainFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "..\\X", "A/B", "C:X", "A\tB", "A\x1b[2J"}) {
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  }
}

TEST(DosPathTest, SplitPath) {
  EXPECT_EQ(splitPath("C:\\FIDO\\IN\\*.TIC").directory, "C:\\FIDO\\IN\\");
  EXPECT_EQ(splitPath("C:\\FIDO\\IN\\*.TIC").name, "*.TIC");
  EXPECT_EQ(splitPath("*.MSG").directory, "");
  EXPECT_EQ(splitPath("C:X.TIC").directory, "C:");
}

}  // namespace
}  // namespace zel
