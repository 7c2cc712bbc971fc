#include "common/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/file_system.h"
#include "common/host_file_system.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::TempDir;

TEST(DosPathTest, DriveMapsToItsFolderAndMatchesExistingNamesIgnoringCase) {
  TempDir dir;
  testing::makeHostDir(dir / "fido/in");
  testing::writeHostFile(dir / "fido/in/file1.zip", "x");
  auto host = makeHostFileSystem({{'C', dir.path()}});

  EXPECT_EQ(host->hostPathFor("C:\\FIDO\\IN\\FILE1.ZIP"), dir / "fido/in/file1.zip");
  EXPECT_EQ(host->hostPathFor("c:/Fido/In/File1.Zip"), dir / "fido/in/file1.zip");
  // A name that does not exist yet is created as written.
  EXPECT_EQ(host->hostPathFor("C:\\FIDO\\IN\\NEW.ZIP"), dir / "fido/in/NEW.ZIP");
  EXPECT_EQ(host->hostPathFor("C:\\MISSING\\SUB\\X"), dir / "MISSING/SUB/X");
  EXPECT_EQ(host->hostPathFor("C:\\FIDO\\IN\\"), dir / "fido/in/");
}

TEST(DosPathTest, FolderReadOnceStillSeesLaterChanges) {
  TempDir dir;
  auto host = makeHostFileSystem({{'C', dir.path()}});
  testing::makeHostDir(dir / "area");
  // Not there yet: the folder is read and remembered.
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\FILE1.ZIP"), dir / "area/FILE1.ZIP");
  // Another program adds it in mixed case: the folder changed, so it is found.
  testing::writeHostFile(dir / "area/File1.Zip", "x");
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\FILE1.ZIP"), dir / "area/File1.Zip");
  // A name removed behind our back is not reported.
  std::filesystem::remove(dir / "area/File1.Zip");
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\FILE1.ZIP"), dir / "area/FILE1.ZIP");
  // Changes made through the file services keep the folder's names current.
  appendText(*host, "C:\\AREA\\Mixed.Case", "y");
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\MIXED.CASE"), dir / "area/Mixed.Case");
  host->rename("C:\\AREA\\MIXED.CASE", "C:\\AREA\\Other.Name");
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\OTHER.NAME"), dir / "area/Other.Name");
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\MIXED.CASE"), dir / "area/MIXED.CASE");
}

// A folder's time moves only every few milliseconds: a name added in the
// same tick as a reading of the folder leaves the time as the reading saw
// it. Here the time says the folder changed no earlier than it was read.
TEST(DosPathTest, NameAddedInTheTickOfAReadingIsFound) {
  TempDir dir;
  testing::makeHostDir(dir / "area");
  auto host = makeHostFileSystem({{'C', dir.path()}});
  timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[1]), 0);
  times[1].tv_sec += 60;
  times[0] = times[1];
  const std::string area = dir / "area";
  ASSERT_EQ(::utimensat(AT_FDCWD, area.c_str(), times, 0), 0);
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\FILE1.ZIP"), dir / "area/FILE1.ZIP");

  testing::writeHostFile(dir / "area/File1.Zip", "x");
  ASSERT_EQ(::utimensat(AT_FDCWD, area.c_str(), times, 0), 0);
  EXPECT_EQ(host->hostPathFor("C:\\AREA\\FILE1.ZIP"), dir / "area/File1.Zip");
  EXPECT_EQ(readWholeFile(*host, "C:\\AREA\\FILE1.ZIP"), "x");
}

// Each object has its own drives, read when it was made, and its own
// memory of names: what one resolved or made never leaks into another.
TEST(DosPathTest, FileSystemsWithDifferentDrivesResolveIndependently) {
  TempDir a;
  TempDir b;
  testing::makeHostDir(a / "in");
  testing::makeHostDir(b / "IN");
  testing::writeHostFile(a / "in/file1.zip", "a");
  testing::writeHostFile(b / "IN/File1.Zip", "b");
  auto first = makeHostFileSystem({{'C', a.path()}});
  auto second = makeHostFileSystem({{'C', b.path()}, {'D', a.path()}});
  testing::ScopedEnv later("ZEL_DRIVE_C", b.path());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(first->hostPathFor("C:\\IN\\FILE1.ZIP"), a / "in/file1.zip");
    EXPECT_EQ(second->hostPathFor("C:\\IN\\FILE1.ZIP"), b / "IN/File1.Zip");
    EXPECT_EQ(readWholeFile(*first, "C:\\IN\\FILE1.ZIP", OpenMode::kReadRegular), "a");
    EXPECT_EQ(readWholeFile(*second, "C:\\IN\\FILE1.ZIP", OpenMode::kReadRegular), "b");
    EXPECT_EQ(readWholeFile(*second, "D:\\IN\\FILE1.ZIP"), "a");
  }
  appendText(*first, "C:\\IN\\New.Txt", "a");
  EXPECT_EQ(second->hostPathFor("C:\\IN\\NEW.TXT"), b / "IN/NEW.TXT");
  EXPECT_EQ(second->find("C:\\IN\\*.TXT", kAttrFiles), std::vector<std::string>{});
  EXPECT_EQ(first->unmappedDrive("D:\\X"), 'D');
  EXPECT_EQ(second->unmappedDrive("D:\\X"), std::nullopt);
}

// A file still open when its file system goes hands its descriptor back
// safely, and nothing the file system kept open outlives both.
TEST(DosPathTest, FilesOutliveTheirFileSystemAndNoDescriptorIsLeft) {
  auto openDescriptors = [] {
    int n = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir("/proc/self/fd"), ::closedir);
    while (d && ::readdir(d.get()) != nullptr) ++n;
    return n;
  };
  TempDir dir;
  testing::writeHostFile(dir / "log", "");
  testing::writeHostFile(dir / "tick", "tick");
  const int before = openDescriptors();
  {
    auto host = makeHostFileSystem({{'C', dir.path()}});
    // Closed while the file system lives: kept for the next open.
    appendText(*host, "C:\\LOG", "a");
    EXPECT_EQ(readWholeFile(*host, "C:\\TICK", OpenMode::kReadRegular), "tick");
    ASSERT_EQ(host->spellings("C:\\TICK"), std::vector<std::string>{"tick"});
    auto reader = host->open("C:\\TICK", OpenMode::kRead);
    auto appender = host->open("C:\\LOG", OpenMode::kAppend);
    host.reset();
    appender->write("b");
    char c;
    EXPECT_EQ(reader->read(&c, 1), 1u);
    reader->close();
  }
  EXPECT_EQ(testing::readHostFile(dir / "log"), "ab");
  EXPECT_EQ(openDescriptors(), before);
}

// A deleted file that was read is let go while the run goes on (its blocks
// are only freed when the last descriptor closes), also from the threads
// that close such files in the background.
TEST(DosPathTest, ADeletedFileIsLetGoWhileTheFileSystemLives) {
  TempDir dir;
  auto openOnDeleted = [&] {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      n += !error && target.starts_with(dir.path()) && target.ends_with("(deleted)");
    }
    return n;
  };
  auto host = makeHostFileSystem({{'C', dir.path()}});
  for (const char* name : {"a.tic", "b.tic", "c.tic"}) testing::writeHostFile(dir / name, "tick");
  for (const char* name : {"C:\\A.TIC", "C:\\B.TIC", "C:\\C.TIC"}) {
    EXPECT_EQ(readWholeFile(*host, name, OpenMode::kReadRegular), "tick");
  }
  host->remove("C:\\B.TIC");
  host->removeFiles({"C:\\C.TIC"});
  int left = openOnDeleted();
  for (int i = 0; left != 0 && i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = openOnDeleted();
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(readWholeFile(*host, "C:\\A.TIC", OpenMode::kReadRegular), "tick");
}

TEST(DosPathTest, RememberedFolderRenamedBehindOurBackIsResolvedAgain) {
  TempDir dir;
  auto host = makeHostFileSystem({{'C', dir.path()}});
  testing::makeHostDir(dir / "files/area");
  testing::writeHostFile(dir / "files/area/file1.zip", "x");
  EXPECT_EQ(host->hostPathFor("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "files/area/file1.zip");

  std::filesystem::rename(dir / "files/area", dir / "files/Area");
  EXPECT_EQ(host->hostPathFor("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "files/Area/file1.zip");
  std::filesystem::rename(dir / "files/Area", dir / "files/aREA");
  EXPECT_EQ(host->hostPathFor("C:\\FILES\\AREA\\NEW.ZIP"), dir / "files/aREA/NEW.ZIP");
  std::filesystem::rename(dir / "files/aREA", dir / "files/AreA");
  EXPECT_EQ(host->hostPathFor("C:\\FILES\\AREA\\"), dir / "files/AreA/");
  std::filesystem::rename(dir / "files", dir / "Files");
  EXPECT_EQ(host->hostPathFor("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "Files/AreA/file1.zip");
  std::filesystem::remove_all(dir / "Files");
  EXPECT_EQ(host->hostPathFor("C:\\FILES\\AREA\\FILE1.ZIP"), dir / "FILES/AREA/FILE1.ZIP");
}

TEST(DosPathTest, RememberedFileNamesStayCurrent) {
  TempDir dir;
  auto host = makeHostFileSystem({{'C', dir.path()}});
  testing::makeHostDir(dir / "in");
  testing::writeHostFile(dir / "in/file1.zip", "x");
  EXPECT_EQ(host->hostPathFor("C:\\IN\\FILE1.ZIP"), dir / "in/file1.zip");
  // Replaced behind our back by another spelling.
  std::filesystem::remove(dir / "in/file1.zip");
  testing::writeHostFile(dir / "in/File1.Zip", "x");
  EXPECT_EQ(host->hostPathFor("C:\\IN\\FILE1.ZIP"), dir / "in/File1.Zip");
  appendText(*host, "C:\\IN\\FILE1.ZIP", "y");
  EXPECT_EQ(testing::readHostFile(dir / "in/File1.Zip"), "xy");
  host->remove("C:\\IN\\FILE1.ZIP");
  EXPECT_FALSE(EXISTS(*host, "C:\\IN\\FILE1.ZIP", kAttrFiles));
  EXPECT_EQ(host->hostPathFor("C:\\IN\\FILE1.ZIP"), dir / "in/FILE1.ZIP");
  // Made anew as written, and in lower case once more.
  appendText(*host, "C:\\IN\\FILE1.ZIP", "z");
  EXPECT_EQ(host->hostPathFor("C:\\IN\\file1.zip"), dir / "in/FILE1.ZIP");
  host->rename("C:\\IN\\FILE1.ZIP", "C:\\IN\\FILE2.ZIP");
  testing::writeHostFile(dir / "in/file1.zip", "x");
  EXPECT_EQ(host->hostPathFor("C:\\IN\\FILE1.ZIP"), dir / "in/file1.zip");
  EXPECT_EQ(host->hostPathFor("C:\\IN\\file2.zip"), dir / "in/FILE2.ZIP");
}

TEST(DosPathTest, ListedAndOpenedNamesStayCurrent) {
  TempDir dir;
  auto host = makeHostFileSystem({{'C', dir.path()}});
  FileSystem& fs = *host;
  testing::makeHostDir(dir / "in");
  for (const char* name : {"t1.tic", "t2.tic", "T2.TIC", "f1.zip", "f2.zip"}) {
    testing::writeHostFile(dir / (std::string("in/") + name), name);
  }
  ASSERT_EQ(fs.find("C:\\IN\\*.TIC", kAttrFiles).size(), 3u);
  EXPECT_EQ(host->hostPathFor("C:\\IN\\T2.TIC"), dir / "in/T2.TIC");
  EXPECT_EQ(host->hostPathFor("C:\\IN\\F1.ZIP"), dir / "in/f1.zip");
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
  auto host = makeHostFileSystem({{'D', dir.path()}});
  EXPECT_EQ(host->hostPathFor("D:\\README"), dir / "README");
  EXPECT_EQ(host->hostPathFor("D:\\readme"), dir / "readme");
}

TEST(DosPathTest, DotDotNeverClimbsAboveADrivesRoot) {
  TempDir dir;
  auto host = makeHostFileSystem({{'C', dir.path() + "/c"}});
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
  for (const auto& c : cases) EXPECT_EQ(host->hostPathFor(c.dos), c.host) << c.dos;
  // What is remembered of a file agrees.
  EXPECT_EQ(host->rememberedHostPath("C:\\..\\IN\\X\\..\\FILE1.ZIP"), dir / "c/in/file1.zip");
  appendText(*host, "C:\\..\\ESCAPED.TXT", "x");
  EXPECT_EQ(testing::readHostFile(dir / "c/ESCAPED.TXT"), "x");
  EXPECT_FALSE(testing::hostFileExists(dir / "ESCAPED.TXT"));
  // A host path is the host's to read.
  EXPECT_EQ(host->hostPathFor(dir.path() + "/c/../c/in/file1.zip"), dir / "c/../c/in/file1.zip");
}

TEST(DosPathTest, PathsWithoutDriveAreHostPaths) {
  auto host = makeHostFileSystem({});
  EXPECT_EQ(host->hostPathFor("/tmp"), "/tmp");
  EXPECT_EQ(host->hostPathFor("\\tmp\\"), "/tmp/");
  EXPECT_EQ(host->hostPathFor("ZELTRAN.LOG").substr(0, 7), "ZELTRAN");
}

TEST(DosPathTest, UnmappedDriveIsPathNotFound) {
  auto host = makeHostFileSystem({{'C', "/tmp"}});
  EXPECT_EQ(host->unmappedDrive("Q:\\X"), 'Q');
  EXPECT_EQ(host->unmappedDrive("C:\\X"), std::nullopt);
  EXPECT_EQ(host->unmappedDrive("/tmp/x"), std::nullopt);
  try {
    host->hostPathFor("Q:\\X");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.basicError(), basic_error::kPathNotFound);
    EXPECT_NE(std::string(e.what()).find("ZEL_DRIVE_Q"), std::string::npos);
  }
}

}  // namespace
}  // namespace zel
