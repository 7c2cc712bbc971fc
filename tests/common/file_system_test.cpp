/*
 * Exercises the host file system behind the FileSystem interface, on a temporary folder mapped as
 * drive C. It covers the open modes, errors reported as BASIC error numbers that name the caller's
 * path, wildcard finds, locks, copies, moves, deletions and unique creation. Many tests change
 * files behind the object's back with direct host calls, because the object keeps descriptors and
 * names from earlier opens and must still act on what a name holds now. Actions that could block,
 * or that change process limits, run in forked children whose exit status carries the result.
 * FaultFileSystem wraps fs where a failure has to be forced.
 */
#include "common/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/dos_path.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "common/host_file_system.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::hostFileExists;
using testing::readHostFile;
using testing::TempDir;
using testing::writeHostFile;

// Each test gets a fresh temporary folder with an in subfolder, a HostFileSystem mapping drive C
// to that folder, and fs as the plain interface view of it. Members are built in declaration
// order, so dir exists before hostFs is made from its path.
class FileSystemTest : public ::testing::Test {
 protected:
  FileSystemTest() { testing::makeHostDir(dir / "in"); }
  TempDir dir;
  std::unique_ptr<HostFileSystem> hostFs = makeHostFileSystem({{'C', dir.path()}});
  FileSystem& fs = *hostFs;
};

// Returns the BASIC error number of a FileError the action throws, or 0 when the action succeeds.
// Any other exception passes through to the caller.
int errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& e) {
    return e.basicError();
  }
  return 0;
}

// errorOf in a child process, for actions that a FIFO could block: -1 when
// the child has not ended within five seconds.
int errorWithinSeconds(const std::function<void()>& action) {
  // The child's five-second alarm kills it by default, so a blocked open ends by a signal:
  // WIFEXITED is then false and the result is -1. A failed fork or wait gives -2. An exit status
  // keeps only eight bits, so an error number must fit in them to come back intact.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    ::_exit(errorOf(action));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a classic record lock of another program gets on the whole file: 0
// when it is free, 1 when someone holds it.
int otherProgramLocks(const std::string& hostPath) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child opens the file on its own and asks, without waiting, for a write lock over the
    // whole file (l_start and l_len left at zero). A lock held by the parent process conflicts
    // with it. Exit 2 means the child could not even open the file.
    const int fd = ::open(hostPath.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ::_exit(fd < 0 ? 2 : ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Our lock must stay on a descriptor that our own later opens and closes leave alone. With a
// classic POSIX lock, any close of the same file in this process would drop it.
TEST_F(FileSystemTest, FileLockHoldsOffOtherProgramsAndSurvivesOurOwnCloses) {
  const std::string listing = dir / "in/UTILS.DIR";
  {
    const std::unique_ptr<FileLock> lock = fs.lockFile("C:\\IN\\UTILS.DIR");
    EXPECT_TRUE(hostFileExists(listing));  // created to be locked
    EXPECT_EQ(otherProgramLocks(listing), 1);
    // Appending opens and closes the file: a classic lock would be gone.
    appendText(fs, "C:\\IN\\UTILS.DIR", "entry\r\n");
    EXPECT_EQ(otherProgramLocks(listing), 1);
  }
  // Leaving the scope releases the lock, and the text appended while the lock was held is in the
  // file.
  EXPECT_EQ(otherProgramLocks(listing), 0);
  EXPECT_EQ(readHostFile(listing), "entry\r\n");

  // Locked again (through the descriptor kept from the first lock), and
  // again after another program renamed a new file into place.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "the same file");
    // Another program renames a new file over the name, so the lock must be taken on the file the
    // name holds now, not on the descriptor kept from before.
    if (replaced) {
      writeHostFile(dir / "in/utils.new", "rewritten\r\n");
      ASSERT_EQ(::rename((dir / "in/utils.new").c_str(), listing.c_str()), 0);
    }
    {
      const std::unique_ptr<FileLock> lock = fs.lockFile("C:\\IN\\UTILS.DIR");
      EXPECT_EQ(otherProgramLocks(listing), 1);
    }
    EXPECT_EQ(otherProgramLocks(listing), 0);
  }
}

// Files are deleted only while their names still lead to the files that
// were seen; one that took a name since stays. Few files are deleted one
// after the other, many by several threads: both ways are checked.
TEST_F(FileSystemTest, RemovingFilesStillTheSameLeavesOnesThatTookTheirNames) {
  // Each count uses fresh names, and each file's identity is recorded right after it is written,
  // before anything replaces it.
  for (const int count : {3, 200}) {
    SCOPED_TRACE(count);
    std::vector<std::string> paths;
    std::vector<FileIdentity> seen;
    for (int i = 0; i < count; ++i) {
      const std::string name = "T" + std::to_string(i) + ".TIC";
      writeHostFile(dir / ("in/" + name), "tick");
      paths.push_back("C:\\IN\\" + name);
      seen.push_back(*fs.identity(paths.back(), false));
    }
    // Every other one is replaced by a new file under its name, one is gone.
    for (int i = 1; i < count; i += 2) {
      writeHostFile(dir / "in/new", "another tick");
      ASSERT_EQ(::rename((dir / "in/new").c_str(), (dir / ("in/T" + std::to_string(i) + ".TIC")).c_str()), 0);
    }
    // T0 is gone before the call, so removeFilesStillSame must skip a missing name without
    // failing.
    ASSERT_EQ(::unlink((dir / "in/T0.TIC").c_str()), 0);
    fs.removeFilesStillSame(paths, seen);
    for (int i = 0; i < count; ++i) {
      const std::string host = dir / ("in/T" + std::to_string(i) + ".TIC");
      // Even-numbered names still held the files that were seen, so they are deleted. Odd ones now
      // hold a different file, which must stay with its new content.
      EXPECT_EQ(hostFileExists(host), i % 2 == 1) << host;
      if (i % 2 == 1) EXPECT_EQ(readHostFile(host), "another tick");
      ::unlink(host.c_str());
    }
  }
}

// Appends add to the end, and kWrite truncates. kReadWrite keeps the content and writes at the
// seek position without changing the length: "new" with an E at offset 1 gives "nEw", still 3
// bytes long.
TEST_F(FileSystemTest, OpenModes) {
  appendText(fs, "C:\\IN\\LOG.TXT", "one\r\n");
  appendText(fs, "C:\\IN\\LOG.TXT", "two\r\n");
  EXPECT_EQ(readHostFile(dir / "in/LOG.TXT"), "one\r\ntwo\r\n");
  {
    auto f = fs.open("C:\\IN\\LOG.TXT", OpenMode::kWrite);
    f->write("new");
  }
  // Read back through a lower-case DOS path: drive letters and names match without regard to case.
  EXPECT_EQ(readWholeFile(fs, "c:\\in\\log.txt"), "new");
  {
    auto f = fs.open("C:\\IN\\LOG.TXT", OpenMode::kReadWrite);
    f->seek(1);
    f->write("E");
    EXPECT_EQ(f->length(), 3u);
  }
  EXPECT_EQ(readHostFile(dir / "in/LOG.TXT"), "nEw");
}

// A missing file and a missing folder give different numbers. Opening a folder gives a path/file
// access error, and an unmapped drive counts as a missing path.
TEST_F(FileSystemTest, ErrorsCarryBasicNumbers) {
  EXPECT_EQ(errorOf([&] { fs.open("C:\\IN\\NONE.TXT", OpenMode::kRead); }), basic_error::kFileNotFound);
  EXPECT_EQ(errorOf([&] { fs.open("C:\\NODIR\\X.TXT", OpenMode::kAppend); }), basic_error::kPathNotFound);
  EXPECT_EQ(errorOf([&] { fs.open("C:\\IN", OpenMode::kRead); }), basic_error::kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { fs.open("Y:\\X.TXT", OpenMode::kRead); }), basic_error::kPathNotFound);
  writeHostFile(dir / "in/a", "a");
  writeHostFile(dir / "in/b", "b");
  // rename never overwrites, so B keeps its own content.
  EXPECT_EQ(errorOf([&] { fs.rename("C:\\IN\\A", "C:\\IN\\B"); }), basic_error::kFileAlreadyExists);
  EXPECT_EQ(readHostFile(dir / "in/b"), "b");
  EXPECT_EQ(errorOf([&] { fs.removeMatching("C:\\IN\\*.NONE"); }), basic_error::kFileNotFound);
  // Skipped when running as root, because permission bits do not stop root from writing.
  if (::geteuid() != 0) {
    ::chmod((dir / "in/a").c_str(), 0444);
    EXPECT_EQ(errorOf([&] { appendText(fs, "C:\\IN\\A", "x"); }), basic_error::kPathFileAccessError);
  }
}

// The error trap names the file of a failed operation: the path its caller
// gave, whatever host path, temporary or other file the operation failed
// on inside.
TEST_F(FileSystemTest, FailuresNameThePathTheCallerGave) {
  writeHostFile(dir / "in/a", "a");
  writeHostFile(dir / "in/b", "b");
  testing::makeHostDir(dir / "in/sub");
  struct Case {
    const char* name;
    std::function<void()> action;
    std::string path;
  };
  // Each action fails somewhere inside. The expected path is the caller's argument the failure
  // concerns: the source for copies and moves, the first failing entry of a list, and the file
  // being rewritten rather than its temporary.
  const Case cases[] = {
      {"open in a missing folder", [&] { fs.open("C:\\NODIR\\X.TXT", OpenMode::kAppend); }, "C:\\NODIR\\X.TXT"},
      {"open on an unmapped drive", [&] { fs.open("Y:\\X.TXT", OpenMode::kRead); }, "Y:\\X.TXT"},
      {"write to a file open for reading", [&] { fs.open("C:\\IN\\A", OpenMode::kRead)->write("x"); }, "C:\\IN\\A"},
      {"rename onto an existing file", [&] { fs.rename("C:\\IN\\A", "C:\\IN\\B"); }, "C:\\IN\\A"},
      {"delete a missing file", [&] { fs.remove("C:\\IN\\NONE"); }, "C:\\IN\\NONE"},
      {"delete by a pattern that matches none", [&] { fs.removeMatching("C:\\IN\\*.NONE"); }, "C:\\IN\\*.NONE"},
      {"delete a list",
       [&] {
         // NONE is skipped as already gone. SUB, a folder, is where the call fails, so B is never
         // reached and survives (checked after the loop).
         fs.removeFiles({"C:\\IN\\NONE", "C:\\IN\\SUB", "C:\\IN\\B"});
       },
       "C:\\IN\\SUB"},
      {"make an existing folder", [&] { fs.makeDirectory("C:\\IN"); }, "C:\\IN"},
      {"stamp a missing file",
       [&] {
         fs.setStamp("C:\\IN\\NONE", {2024, 1, 2, 3, 4, 6, 0});
       },
       "C:\\IN\\NONE"},
      {"cut a folder", [&] { fs.truncate("C:\\IN\\SUB", 0, false); }, "C:\\IN\\SUB"},
      {"copy into a missing folder", [&] { fs.copyFile("C:\\IN\\A", "C:\\NODIR\\A", false, std::nullopt); },
       "C:\\IN\\A"},
      {"replacing copy into a missing folder", [&] { fs.copyFile("C:\\IN\\A", "C:\\NODIR\\A", true, std::nullopt); },
       "C:\\IN\\A"},
      {"move into a missing folder", [&] { fs.moveFile("C:\\IN\\A", "C:\\NODIR\\A", false); }, "C:\\IN\\A"},
      {"replace from a missing file", [&] { fs.replaceFile("C:\\IN\\NONE", "C:\\IN\\B"); }, "C:\\IN\\NONE"},
      {"create in a missing folder",
       [&] {
         std::string name;
         fs.createUnique("C:\\NODIR\\T-XXXXXX", "C:\\NODIR\\T", &name);
       },
       "C:\\NODIR\\T-XXXXXX"},
      {"rewrite a file in a missing folder", [&] { replaceWholeFile(fs, "C:\\NODIR\\L.DIR", "x", ".ZEL-"); },
       "C:\\NODIR\\L.DIR"},
      {"rewrite whose new file cannot be written",
       [&] {
         // The wrapper fails writes to the temporary marked with the .ZEL- prefix that
         // replaceWholeFile is given. The error must still name C:\IN\B, not the temporary.
         testing::FaultFileSystem faulty(fs);
         faulty.failOn(testing::FsOp::kWrite, basic_error::kDiskFull, ".ZEL-");
         replaceWholeFile(faulty, "C:\\IN\\B", "x", ".ZEL-");
       },
       "C:\\IN\\B"},
      {"lock a file in a missing folder", [&] { fs.lockFile("C:\\NODIR\\L.DIR"); }, "C:\\NODIR\\L.DIR"},
      {"lock folders",
       [&] {
         // C:\IN can be locked, so C:\NODIR is the entry that fails.
         fs.tryLockDirectories({"C:\\IN", "C:\\NODIR"});
       },
       "C:\\NODIR"},
      {"spellings in a missing folder", [&] { fs.spellings("C:\\NODIR\\X"); }, "C:\\NODIR\\X"},
      {"identity on an unmapped drive", [&] { fs.identity("Y:\\X", false); }, "Y:\\X"},
      {"host path on an unmapped drive", [&] { fs.hostPathFor("Y:\\X"); }, "Y:\\X"},
      {"link target on an unmapped drive", [&] { fs.linkTarget("Y:\\X"); }, "Y:\\X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.action();
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
  // None of the failed actions changed a or b: not the refused rename, not the list deletion that
  // stopped at SUB, and not the failed rewrite.
  EXPECT_EQ(readHostFile(dir / "in/a"), "a");
  EXPECT_EQ(readHostFile(dir / "in/b"), "b");
}

TEST(BasicErrorTest, ErrnoMapping) {
  // errno values map onto BASIC errors, with ENOTDIR counted as a missing path. dosErrorFromBasic
  // then maps on to the DOS codes 2 and 3.
  EXPECT_EQ(basicErrorFromErrno(ENOSPC), basic_error::kDiskFull);
  EXPECT_EQ(basicErrorFromErrno(EEXIST), basic_error::kFileAlreadyExists);
  EXPECT_EQ(basicErrorFromErrno(EXDEV), basic_error::kRenameAcrossDisks);
  EXPECT_EQ(basicErrorFromErrno(EMFILE), basic_error::kTooManyFiles);
  EXPECT_EQ(basicErrorFromErrno(EIO), basic_error::kDeviceIoError);
  EXPECT_EQ(basicErrorFromErrno(ENOTDIR), basic_error::kPathNotFound);
  EXPECT_EQ(dosErrorFromBasic(basic_error::kFileNotFound), 2);
  EXPECT_EQ(dosErrorFromBasic(basic_error::kPathNotFound), 3);
}

TEST_F(FileSystemTest, FindListsUpperCaseNamesAndExistsFollowsAttributes) {
  writeHostFile(dir / "in/one.tic", "");
  writeHostFile(dir / "in/TWO.TIC", "");
  writeHostFile(dir / "in/three.zip", "");
  testing::makeHostDir(dir / "in/sub.tic");
  testing::makeHostDir(dir / "in/only.dir");
  // find matches names without regard to case and returns them upper-cased, so one.tic and TWO.TIC
  // both come back in upper case. kAttrFiles leaves out folders such as sub.tic.
  auto names = fs.find("C:\\IN\\*.TIC", kAttrFiles);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ONE.TIC", "TWO.TIC"}));

  EXPECT_TRUE(EXISTS(fs, "C:\\IN\\*.TIC", kAttrFiles));
  EXPECT_FALSE(EXISTS(fs, "C:\\IN\\*.MSG", kAttrFiles));
  EXPECT_FALSE(EXISTS(fs, "C:\\IN\\*.DIR", kAttrFiles));  // a folder is no file
  EXPECT_TRUE(EXISTS(fs, "C:\\IN\\*.DIR", kAttrDirectory));
  EXPECT_TRUE(EXISTS(fs, "C:\\IN\\ONE.TIC", kAttrFiles));
  EXPECT_TRUE(EXISTS(fs, "C:\\IN", kAttrDirectory));
  EXPECT_FALSE(EXISTS(fs, "C:\\IN", kAttrFiles));
  // As on DOS, a directory search also finds a plain file of that name.
  EXPECT_TRUE(EXISTS(fs, "C:\\IN\\THREE.ZIP", kAttrDirectory));
  // An empty path and a missing folder both give false rather than an error.
  EXPECT_FALSE(EXISTS(fs, "", kAttrFiles));
  EXPECT_FALSE(EXISTS(fs, "C:\\NOWHERE\\*.TIC", kAttrFiles));
  // A name with a NUL inside must not match the file named by the part before the NUL.
  EXPECT_FALSE(EXISTS(fs, std::string("C:\\IN\\ONE.TIC\0", 15), kAttrFiles));
}

// The type is read through links: a link to a file counts as a file and a link to a folder as a
// folder. A dangling link counts as neither, so it is never listed.
TEST_F(FileSystemTest, WildcardsFollowLinksAndRemoveOnlyFiles) {
  writeHostFile(dir / "in/one.tic", "");
  writeHostFile(dir / "in/TWO.TIC", "");
  writeHostFile(dir / "in/three.zip", "");
  testing::makeHostDir(dir / "in/sub.tic");
  std::filesystem::create_directory_symlink(dir / "in/sub.tic", dir / "in/folder.tic");
  std::filesystem::create_symlink(dir / "in/three.zip", dir / "in/four.tic");
  std::filesystem::create_symlink(dir / "in/gone", dir / "in/dangling.tic");
  auto names = fs.find("C:\\IN\\*.TIC", kAttrFiles);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FOUR.TIC", "ONE.TIC", "TWO.TIC"}));
  names = fs.find("C:\\IN\\*.TIC", kAttrDirectory);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FOLDER.TIC", "FOUR.TIC", "ONE.TIC", "SUB.TIC", "TWO.TIC"}));

  // removeMatching deletes the link four.tic itself, not its target three.zip, and leaves folders
  // and links to folders in place. With nothing left to match, a second call fails with file not
  // found.
  fs.removeMatching("C:\\IN\\*.TIC");
  EXPECT_FALSE(hostFileExists(dir / "in/one.tic"));
  EXPECT_FALSE(hostFileExists(dir / "in/TWO.TIC"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "in/four.tic"));
  EXPECT_TRUE(hostFileExists(dir / "in/three.zip"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "in/sub.tic"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "in/folder.tic"));
  EXPECT_EQ(errorOf([&] { fs.removeMatching("C:\\IN\\*.TIC"); }), basic_error::kFileNotFound);
}

TEST_F(FileSystemTest, RemovingManyFilesLeavesTheOthers) {
  // Enough names for the deletion to be shared out.
  for (int i = 0; i < 1000; ++i) {
    writeHostFile(dir / ("in/t" + std::to_string(i) + ".tic"), "");
    if (i % 100 == 0) writeHostFile(dir / ("in/f" + std::to_string(i) + ".zip"), "");
  }
  EXPECT_EQ(fs.find("C:\\IN\\T5.TIC", kAttrFiles), std::vector<std::string>{"T5.TIC"});
  fs.removeMatching("C:\\IN\\*.TIC");
  EXPECT_TRUE(fs.find("C:\\IN\\*.TIC", kAttrFiles).empty());
  EXPECT_EQ(fs.find("C:\\IN\\*.ZIP", kAttrFiles).size(), 10u);
  // The names are gone for the name resolution too.
  EXPECT_EQ(hostFs->hostPathFor("C:\\IN\\T5.TIC"), dir / "in/T5.TIC");
}

// Every listed name is deleted except those already gone: T7 was removed after the listing and
// NEVER.TIC never existed. Both are skipped, and T1000, which is not on the list, stays.
TEST_F(FileSystemTest, RemovingAListSkipsFilesAlreadyGoneAndStopsAtAFailure) {
  std::vector<std::string> list;
  for (int i = 0; i < 1000; ++i) {
    writeHostFile(dir / ("in/t" + std::to_string(i) + ".tic"), "");
    list.push_back("C:\\IN\\T" + std::to_string(i) + ".TIC");
  }
  writeHostFile(dir / "in/t1000.tic", "");  // not on the list
  ASSERT_EQ(fs.find("C:\\IN\\*.TIC", kAttrFiles).size(), 1001u);
  list.push_back("C:\\IN\\NEVER.TIC");
  std::filesystem::remove(dir / "in/t7.tic");  // gone behind our back after the listing
  fs.removeFiles(list);
  EXPECT_EQ(fs.find("C:\\IN\\*.TIC", kAttrFiles), std::vector<std::string>{"T1000.TIC"});

  writeHostFile(dir / "in/a.tic", "");
  writeHostFile(dir / "in/b.tic", "");
  testing::makeHostDir(dir / "in/sub.tic");
  // Order matters: A is deleted before SUB fails, and B, after SUB, is never reached.
  EXPECT_NE(errorOf([&] { fs.removeFiles({"C:\\IN\\A.TIC", "C:\\IN\\SUB.TIC", "C:\\IN\\B.TIC"}); }), 0);
  EXPECT_FALSE(hostFileExists(dir / "in/a.tic"));
  EXPECT_TRUE(hostFileExists(dir / "in/b.tic"));
}

TEST_F(FileSystemTest, ReopeningAFileReadsItAsItIsNow) {
  // By a drive path, and by a plain name in the current directory (as the
  // description files are read).
  testing::ScopedCwd cwd(dir / "in");
  // Checked both by drive path and by a bare name in the current folder. Each open must see the
  // file's current length and content, even if a descriptor from an earlier open is kept.
  for (const char* name : {"C:\\IN\\FILE1.ZIP", "FILE1.ZIP"}) {
    SCOPED_TRACE(name);
    writeHostFile(dir / "in/FILE1.ZIP", "0123456789");
    auto readAt = [&](uint64_t offset, size_t n) {
      auto file = fs.open(name, OpenMode::kRead);
      const uint64_t length = file->length();
      file->seek(offset);
      std::string data(n, '\0');
      data.resize(file->read(data.data(), n));
      file->close();
      return std::to_string(length) + ":" + data;
    };
    // Results read as length:data. Asking for 10 bytes at offset 6 of a 10-byte file returns only
    // the 4 that are left.
    EXPECT_EQ(readAt(0, 4), "10:0123");
    EXPECT_EQ(readAt(6, 10), "10:6789");
    EXPECT_EQ(readAt(0, 2), "10:01");  // each open starts at the beginning

    // Rewritten in place, replaced by another file, deleted.
    writeHostFile(dir / "in/FILE1.ZIP", "abc");
    EXPECT_EQ(readAt(0, 10), "3:abc");
    writeHostFile(dir / "in/other.zip", "replaced");
    std::filesystem::rename(dir / "in/other.zip", dir / "in/FILE1.ZIP");
    EXPECT_EQ(readAt(0, 10), "8:replaced");
    std::filesystem::remove(dir / "in/FILE1.ZIP");
    EXPECT_EQ(errorOf([&] { fs.open(name, OpenMode::kRead); }), basic_error::kFileNotFound);
  }

  // Two files of the same name open at once keep their own positions.
  writeHostFile(dir / "in/file2.zip", "ABCDEF");
  // Opened and closed once first, so a kept descriptor may exist. The two opens that follow must
  // not share its position or each other's.
  fs.open("C:\\IN\\FILE2.ZIP", OpenMode::kRead)->close();
  auto first = fs.open("C:\\IN\\FILE2.ZIP", OpenMode::kRead);
  auto second = fs.open("C:\\IN\\FILE2.ZIP", OpenMode::kRead);
  char a[3] = {};
  char b[3] = {};
  ASSERT_EQ(first->read(a, 2), 2u);
  ASSERT_EQ(second->read(b, 2), 2u);
  // Each object reads 2 bytes from its own start, giving AB and AB.
  EXPECT_EQ(std::string(a) + std::string(b), "ABAB");
  first->close();
  second->close();

  // Copies made right after reading, one after the other, are whole.
  testing::makeHostDir(dir / "area");
  // Two copies made straight after reads must each copy from the start, not from where a kept
  // descriptor stopped.
  fs.copyFile("C:\\IN\\FILE2.ZIP", "C:\\AREA\\ONE.ZIP", false, std::nullopt);
  fs.copyFile("C:\\IN\\FILE2.ZIP", "C:\\AREA\\TWO.ZIP", false, std::nullopt);
  EXPECT_EQ(readWholeFile(fs, "C:\\IN\\FILE2.ZIP"), "ABCDEF");
  EXPECT_EQ(readHostFile(dir / "area/ONE.ZIP"), "ABCDEF");
  EXPECT_EQ(readHostFile(dir / "area/TWO.ZIP"), "ABCDEF");
}

TEST_F(FileSystemTest, ReadsGoToTheEndTheFileHasWhenRead) {
  // Grown or cut after the open, a file is read to the end it has now.
  struct Case {
    const char* name;
    std::string atOpen;
    std::string atRead;
  } cases[] = {
      {"grown", "0123456789", "0123456789abcdefghij"},
      {"cut", "0123456789abcdefghij", "01234"},
      {"emptied", "0123", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHostFile(dir / "in/file3.zip", c.atOpen);
    fs.open("C:\\IN\\FILE3.ZIP", OpenMode::kRead)->close();  // kept for the next open
    auto file = fs.open("C:\\IN\\FILE3.ZIP", OpenMode::kRead);
    {
      // Rewritten in place and then resized, so the descriptor opened before sees the change. The
      // object must read to the file's end as it is now: 20 bytes when grown, 5 when cut, 0 when
      // emptied.
      std::ofstream rewrite(dir / "in/file3.zip", std::ios::binary | std::ios::in | std::ios::out);
      rewrite << c.atRead;
    }
    std::filesystem::resize_file(dir / "in/file3.zip", c.atRead.size());
    std::string data(64, '\0');
    data.resize(file->read(data.data(), data.size()));
    EXPECT_EQ(data, c.atRead);
    char more = 0;
    // At the end, a read returns 0 rather than throwing.
    EXPECT_EQ(file->read(&more, 1), 0u);
  }
}

TEST_F(FileSystemTest, AppendsGoToTheFileTheNameHoldsNow) {
  for (const char* name : {"C:\\IN\\LOG.TXT", "NOTES.TXT"}) {
    SCOPED_TRACE(name);
    testing::ScopedCwd cwd(dir / "in");
    const std::string host = std::string(name) == "NOTES.TXT" ? dir / "in/NOTES.TXT" : dir / "in/LOG.TXT";
    // Each append opens the file the name holds now. After a rename the old file keeps ab and a
    // new file gets c. After a replacement the new file gets d after its x. After a delete a new
    // file is made, and after truncation to 0 the append writes at 0, not at an old offset.
    appendText(fs, name, "a");
    appendText(fs, name, "b");
    EXPECT_EQ(readHostFile(host), "ab");
    // Rotated, replaced, deleted and emptied by other programs.
    std::filesystem::rename(host, dir / "in/rotated");
    appendText(fs, name, "c");
    EXPECT_EQ(readHostFile(dir / "in/rotated"), "ab");
    EXPECT_EQ(readHostFile(host), "c");
    writeHostFile(dir / "in/other", "x");
    std::filesystem::rename(dir / "in/other", host);
    appendText(fs, name, "d");
    EXPECT_EQ(readHostFile(host), "xd");
    std::filesystem::remove(host);
    appendText(fs, name, "e");
    EXPECT_EQ(readHostFile(host), "e");
    std::filesystem::resize_file(host, 0);
    appendText(fs, name, "f");
    EXPECT_EQ(readHostFile(host), "f");
    std::filesystem::remove(dir / "in/rotated");
  }
}

// A file size limit stops a write part-way, as a full disk does: the
// record is cut off again, and the next one starts where the file ended.
TEST_F(FileSystemTest, AnAppendThatStopsPartWayIsCutBackOff) {
  struct Case {
    std::string file;
    OpenMode mode;
    rlim_t room;  // bytes the limit lets the record add
  };
  // FULL.TXT is given no room at all, so not one byte of the record fits.
  for (const Case& c : {Case{"DIR.TXT", OpenMode::kAppend, 5}, Case{"OWN.LOG", OpenMode::kAppendOwn, 5},
                        Case{"FULL.TXT", OpenMode::kAppend, 0}}) {
    SCOPED_TRACE(c.file);
    const std::string name = "C:\\IN\\" + c.file;
    const std::string host = dir / ("in/" + c.file);
    const std::string before = "earlier line\r\n";
    appendText(fs, name, before, c.mode);  // also leaves a kept descriptor behind
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      const rlim_t unlimited = limit.rlim_cur;
      // The limit is the file's current size plus room: the 14-byte earlier line plus 5 lets five
      // bytes of the 36-byte record through.
      limit.rlim_cur = before.size() + c.room;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const int error = errorOf([&] { appendText(fs, name, "a record longer than the room left\r\n", c.mode); });
      limit.rlim_cur = unlimited;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // The append after the limit is lifted must succeed. The exit status carries the first
      // error, or 100 plus the second one if that append fails.
      const int next = errorOf([&] { appendText(fs, name, "next\r\n", c.mode); });
      ::_exit(next == 0 ? error : 100 + next);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), basic_error::kDiskFull);
    // The bytes that got through were cut off again, so next starts right after the earlier line.
    EXPECT_EQ(readHostFile(host), before + "next\r\n");
  }
}

// After close, a second descriptor of ours takes an open-file-description lock on the same four
// bytes. Such locks conflict even within one process, so success shows that closing released the
// object's range lock, in both open modes.
TEST_F(FileSystemTest, ClosingALockedFileReleasesItsLock) {
  const std::string host = dir / "in/base.dat";
  for (OpenMode mode : {OpenMode::kAppend, OpenMode::kReadWrite}) {
    writeHostFile(host, "0123456789");
    auto file = fs.open("C:\\IN\\BASE.DAT", mode);
    file->lockRange(0, 4, std::chrono::milliseconds(0));
    file->close();
    // Another program's lock on the same bytes.
    const int other = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 4;
    EXPECT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0) << "mode " << static_cast<int>(mode);
    ::close(other);
  }
}

TEST_F(FileSystemTest, ReadingAndCopyingLeaveTheAccessTimeAlone) {
  writeHostFile(dir / "in/file1.zip", "0123456789");
  testing::makeHostDir(dir / "area");
  // Accessed before it was last written: any read would record an access.
  const timespec times[2] = {{1000000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in/file1.zip").c_str(), times, 0), 0);
  auto accessed = [&] {
    struct stat st;
    EXPECT_EQ(::stat((dir / "in/file1.zip").c_str(), &st), 0);
    return st.st_atim.tv_sec;
  };
  EXPECT_EQ(readWholeFile(fs, "C:\\IN\\FILE1.ZIP"), "0123456789");
  // The access time is still the old one, so the read opened the file without updating it.
  EXPECT_EQ(accessed(), 1000000000);
  // A new descriptor, not the one the read left open.
  writeHostFile(dir / "in/other.zip", "x");
  readWholeFile(fs, "C:\\IN\\OTHER.ZIP");
  fs.copyFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", false, std::nullopt);
  EXPECT_EQ(readHostFile(dir / "area/FILE1.ZIP"), "0123456789");
  EXPECT_EQ(accessed(), 1000000000);
}

// A stamp set on the target shows through the link. A dangling link counts as missing for both
// EXISTS and open, and a missing folder gives path not found rather than file not found.
TEST_F(FileSystemTest, StampsAndExistenceLookThroughLinks) {
  writeHostFile(dir / "in/target.zip", "x");
  std::filesystem::create_symlink(dir / "in/target.zip", dir / "in/link.zip");
  std::filesystem::create_symlink(dir / "in/gone.zip", dir / "in/dangling.zip");
  const LocalDateTime stamp{2024, 3, 9, 14, 30, 20, 0};
  fs.setStamp("C:\\IN\\TARGET.ZIP", stamp);
  EXPECT_EQ(fs.open("C:\\IN\\LINK.ZIP", OpenMode::kRead)->stamp(), stamp);
  EXPECT_TRUE(EXISTS(fs, "C:\\IN\\LINK.ZIP", kAttrFiles));
  EXPECT_FALSE(EXISTS(fs, "C:\\IN\\DANGLING.ZIP", kAttrFiles));
  EXPECT_EQ(errorOf([&] { fs.open("C:\\IN\\DANGLING.ZIP", OpenMode::kRead)->stamp(); }), basic_error::kFileNotFound);
  EXPECT_EQ(errorOf([&] { fs.open("C:\\IN\\NONE.ZIP", OpenMode::kRead)->stamp(); }), basic_error::kFileNotFound);
  EXPECT_EQ(errorOf([&] { fs.open("C:\\NODIR\\NONE.ZIP", OpenMode::kRead)->stamp(); }), basic_error::kPathNotFound);
}

TEST_F(FileSystemTest, AnOpenFileTellsItsStampAsItIsNow) {
  writeHostFile(dir / "in/target.zip", "x");
  std::filesystem::create_symlink(dir / "in/target.zip", dir / "in/link.zip");
  const LocalDateTime first{2024, 3, 9, 14, 30, 20, 0};
  const LocalDateTime second{2025, 1, 2, 3, 4, 6, 0};
  fs.setStamp("C:\\IN\\TARGET.ZIP", first);
  EXPECT_EQ(fs.open("C:\\IN\\LINK.ZIP", OpenMode::kRead)->stamp(), first);
  // Opened again after the stamp changed: the file read last may still be
  // open underneath, and must not answer with what it had then.
  fs.setStamp("C:\\IN\\TARGET.ZIP", second);
  EXPECT_EQ(fs.open("C:\\IN\\LINK.ZIP", OpenMode::kRead)->stamp(), second);
  auto file = fs.open("C:\\IN\\TARGET.ZIP", OpenMode::kReadWrite);
  file->write("y");
  // Writing through an open file moves its stamp to the current time, so the year read back is
  // later than the one just set.
  EXPECT_GT(file->stamp().year, 2025);
}

TEST_F(FileSystemTest, CopyReplacesAtomicallyAndKeepsTheStamp) {
  writeHostFile(dir / "in/file1.zip", std::string(70000, 'x'));
  ASSERT_EQ(::chmod((dir / "in/file1.zip").c_str(), 0640), 0);
  testing::makeHostDir(dir / "area");
  LocalDateTime stamp{2024, 3, 9, 14, 30, 20, 0};
  fs.setStamp("C:\\IN\\FILE1.ZIP", stamp);

  // The copy keeps the 70000-byte contents, the permission bits 0640 and the stamp, and the source
  // stays in place.
  fs.copyFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", false, std::nullopt);
  EXPECT_EQ(readHostFile(dir / "area/FILE1.ZIP"), std::string(70000, 'x'));
  EXPECT_EQ(fs.open("C:\\AREA\\FILE1.ZIP", OpenMode::kRead)->stamp(), stamp);
  struct stat copied;
  ASSERT_EQ(::stat((dir / "area/FILE1.ZIP").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 0777, 0640u);
  EXPECT_TRUE(hostFileExists(dir / "in/file1.zip"));

  writeHostFile(dir / "in/file1.zip", "new");
  // Without replace, an existing target is refused and left untouched. With replace, it is swapped
  // for the new contents.
  EXPECT_EQ(errorOf([&] { fs.copyFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", false, std::nullopt); }),
            basic_error::kFileAlreadyExists);
  EXPECT_EQ(readHostFile(dir / "area/FILE1.ZIP"), std::string(70000, 'x'));
  fs.copyFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", true, std::nullopt);
  EXPECT_EQ(readHostFile(dir / "area/FILE1.ZIP"), "new");

  // No temporary file is left behind, whatever happened.
  EXPECT_EQ(fs.find("C:\\AREA\\*.*", kAttrFiles), std::vector<std::string>{"FILE1.ZIP"});
  // A missing target folder gives path not found, with or without replace.
  for (bool replace : {false, true}) {
    EXPECT_EQ(errorOf([&] { fs.copyFile("C:\\IN\\FILE1.ZIP", "C:\\NODIR\\FILE1.ZIP", replace, std::nullopt); }),
              basic_error::kPathNotFound);
  }
}

TEST_F(FileSystemTest, MoveRenamesAndReportsAMissingTargetFolder) {
  writeHostFile(dir / "in/file1.zip", "data");
  testing::makeHostDir(dir / "area");
  writeHostFile(dir / "area/FILE1.ZIP", "old");
  // Without replace, a move refuses an existing target. With replace it overwrites the target and
  // the source name is gone. A missing target folder and a missing source give different errors,
  // and the source stays where it was after a failure.
  EXPECT_EQ(errorOf([&] { fs.moveFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", false); }),
            basic_error::kFileAlreadyExists);
  fs.moveFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", true);
  EXPECT_EQ(readHostFile(dir / "area/FILE1.ZIP"), "data");
  EXPECT_FALSE(hostFileExists(dir / "in/file1.zip"));

  writeHostFile(dir / "in/file2.zip", "data");
  EXPECT_EQ(errorOf([&] { fs.moveFile("C:\\IN\\FILE2.ZIP", "C:\\NODIR\\FILE2.ZIP", false); }),
            basic_error::kPathNotFound);
  EXPECT_EQ(errorOf([&] { fs.moveFile("C:\\IN\\GONE.ZIP", "C:\\AREA\\GONE.ZIP", false); }), basic_error::kFileNotFound);
  EXPECT_TRUE(hostFileExists(dir / "in/file2.zip"));
}

// Sets the process's umask for the lifetime of the object.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t modeOf(const std::string& host) {
  struct stat st;
  // Uses lstat, so a link reports its own type rather than its target's. Returns 0 when the name
  // does not exist.
  if (::lstat(host.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

std::vector<std::string> entriesOf(const std::string& hostDir) {
  std::vector<std::string> names;
  // The sorted file names in a folder, used to compare a folder's contents before and after an
  // operation.
  for (const auto& e : std::filesystem::directory_iterator(hostDir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileSystemTest, CreateUniqueNeverOpensFollowsOrChangesANameThatIsTaken) {
  testing::makeHostDir(dir / "etc");
  writeHostFile(dir / "etc/victim", "precious");
  ASSERT_EQ(::chmod((dir / "etc/victim").c_str(), 0600), 0);
  writeHostFile(dir / "in/zel.cfg", "config");
  std::string name = "unset";

  // A name without Xs is the only one tried: a link there, even one that
  // leads nowhere yet, makes the call fail and is left as it is.
  std::filesystem::create_symlink(dir / "etc/victim", dir / "in/zel.cfg.ZELCFG-NEW");
  // A name with no X is tried exactly as given. The link there is not followed, so the call fails,
  // victim is untouched and name stays unset.
  EXPECT_EQ(errorOf([&] { fs.createUnique("C:\\IN\\zel.cfg.ZELCFG-NEW", "C:\\IN\\zel.cfg", &name); }),
            basic_error::kFileAlreadyExists);
  std::filesystem::create_symlink(dir / "etc/planted", dir / "in/DANGLING");
  EXPECT_EQ(errorOf([&] { fs.createUnique("C:\\IN\\DANGLING", "C:\\IN\\zel.cfg", &name); }),
            basic_error::kFileAlreadyExists);
  EXPECT_EQ(name, "unset");

  // One X: 62 names, every one of them taken by a link to a file, a link
  // that leads nowhere, a folder or a file. None is opened or followed, and
  // the call gives up.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const std::string taken = dir / ("in/T." + std::string(1, alphabet[i]));
    // Cycling through four kinds by i % 4 fills all 62 names that one X can take, so every
    // candidate name is already in use.
    switch (i % 4) {
      case 0:
        std::filesystem::create_symlink(dir / "etc/victim", taken);
        break;
      case 1:
        std::filesystem::create_symlink(dir / ("etc/planted" + std::to_string(i)), taken);
        break;
      case 2:
        testing::makeHostDir(taken);
        break;
      default:
        writeHostFile(taken, "other");
        break;
    }
  }
  const std::vector<std::string> before = entriesOf(dir / "in");
  // With every name taken, the call gives up with file already exists and creates nothing in
  // either folder.
  EXPECT_EQ(errorOf([&] { fs.createUnique("C:\\IN\\T.X", "C:\\IN\\zel.cfg", &name); }),
            basic_error::kFileAlreadyExists);
  EXPECT_EQ(entriesOf(dir / "in"), before);
  EXPECT_EQ(entriesOf(dir / "etc"), std::vector<std::string>{"victim"});  // no link's target was made
  EXPECT_EQ(readHostFile(dir / "etc/victim"), "precious");
  EXPECT_EQ(modeOf(dir / "etc/victim") & 07777, 0600u);
  EXPECT_EQ(readHostFile(dir / "in/T.z"), "other");
  EXPECT_EQ(name, "unset");

  // Six Xs: a new regular file of a random name in the pattern's form.
  auto file = fs.createUnique("C:\\IN\\zel.cfg.ZELCFG-XXXXXX", "C:\\IN\\zel.cfg", &name);
  ASSERT_EQ(name.size(), std::string("C:\\IN\\zel.cfg.ZELCFG-XXXXXX").size());
  EXPECT_EQ(name.substr(0, 21), "C:\\IN\\zel.cfg.ZELCFG-");
  EXPECT_NE(name.substr(21), "XXXXXX");
  for (char c : name.substr(21)) EXPECT_NE(alphabet.find(c), std::string::npos) << name;
  file->write("new");
  file->close();
  const std::string host = dir / ("in/" + name.substr(6));
  EXPECT_TRUE(S_ISREG(modeOf(host)));
  EXPECT_EQ(readHostFile(host), "new");
  EXPECT_EQ(readWholeFile(fs, name), "new");
  std::string second;
  fs.createUnique("C:\\IN\\zel.cfg.ZELCFG-XXXXXX", "C:\\IN\\zel.cfg", &second)->close();
  EXPECT_NE(second, name);

  EXPECT_EQ(errorOf([&] { fs.createUnique("C:\\NODIR\\T.XXXXXX", "C:\\NODIR\\T", &name); }),
            basic_error::kPathNotFound);
}

TEST_F(FileSystemTest, CreateUniqueHasThePermissionsOfLikeFromTheStart) {
  writeHostFile(dir / "in/zel.cfg", "config");
  std::string name;
  struct Case {
    mode_t like;
    mode_t umask;
  };
  // Whatever the umask, the file has like's bits when it first exists (the
  // check is before anything is written).
  for (const Case c : {Case{0600, 022}, Case{0640, 077}, Case{0644, 0}, Case{0660, 027}}) {
    // like's mode is set afresh for each case. For example, like 0640 under umask 077 must still
    // give 0640, not 0600.
    ASSERT_EQ(::chmod((dir / "in/zel.cfg").c_str(), c.like), 0);
    ScopedUmask mask(c.umask);
    auto file = fs.createUnique("C:\\IN\\NEW.XXXXXX", "C:\\IN\\ZEL.CFG", &name);
    EXPECT_EQ(modeOf(dir / ("in/" + name.substr(6))) & 07777, c.like) << std::oct << c.like << " " << c.umask;
    file->close();
    fs.remove(name);
  }
  // Through a link, the permissions of the file it leads to.
  ASSERT_EQ(::chmod((dir / "in/zel.cfg").c_str(), 0604), 0);
  std::filesystem::create_symlink(dir / "in/zel.cfg", dir / "in/link.cfg");
  fs.createUnique("C:\\IN\\NEW.XXXXXX", "C:\\IN\\LINK.CFG", &name)->close();
  EXPECT_EQ(modeOf(dir / ("in/" + name.substr(6))) & 07777, 0604u);
  fs.remove(name);
  // Without like, a new file's permissions, as open() gives them.
  {
    ScopedUmask mask(027);
    fs.createUnique("C:\\IN\\NEW.XXXXXX", "C:\\IN\\NONE.CFG", &name)->close();
    // With no like file, the mode open() gives applies: 0666 less umask 027 is 0640.
    EXPECT_EQ(modeOf(dir / ("in/" + name.substr(6))) & 07777, 0640u);
    fs.remove(name);
  }
  // Root gives it like's owner and group.
  if (::geteuid() == 0) {
    // Only root can change an owner. The new file must get like's uid and gid as well as its mode
    // bits.
    ASSERT_EQ(::chown((dir / "in/zel.cfg").c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod((dir / "in/zel.cfg").c_str(), 0640), 0);
    fs.createUnique("C:\\IN\\NEW.XXXXXX", "C:\\IN\\ZEL.CFG", &name)->close();
    struct stat st;
    ASSERT_EQ(::stat((dir / ("in/" + name.substr(6))).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST_F(FileSystemTest, LinkTargetFollowsTheWholeChainOfLinks) {
  testing::makeHostDir(dir / "etc");
  writeHostFile(dir / "etc/real.cfg", "config");
  // Not a link, or not there: the name as given.
  writeHostFile(dir / "in/plain.cfg", "");
  // Without a link, linkTarget returns the DOS name unchanged. When it follows a link, it returns
  // a host path.
  EXPECT_EQ(fs.linkTarget("C:\\IN\\PLAIN.CFG"), "C:\\IN\\PLAIN.CFG");
  EXPECT_EQ(fs.linkTarget("C:\\IN\\NONE.CFG"), "C:\\IN\\NONE.CFG");
  // A relative link to an absolute one to the file.
  std::filesystem::create_symlink(dir / "etc/real.cfg", dir / "etc/abs.cfg");
  std::filesystem::create_symlink("../etc/abs.cfg", dir / "in/zel.cfg");
  const std::string target = fs.linkTarget("C:\\IN\\ZEL.CFG");
  EXPECT_EQ(target, dir / "etc/real.cfg");
  EXPECT_EQ(readWholeFile(fs, target), "config");
  // A link that leads nowhere yet: where the file would be.
  std::filesystem::create_symlink("../etc/later.cfg", dir / "in/later.cfg");
  // A dangling link gives the link's folder joined to the link's text, with the .. left as it is.
  EXPECT_EQ(fs.linkTarget("C:\\IN\\LATER.CFG"), dir / "in/../etc/later.cfg");
  // A loop.
  std::filesystem::create_symlink("loop2", dir / "in/loop1");
  std::filesystem::create_symlink("loop1", dir / "in/loop2");
  // A loop of links is reported as a missing path.
  EXPECT_EQ(errorOf([&] { fs.linkTarget("C:\\IN\\LOOP1"); }), basic_error::kPathNotFound);
}

TEST_F(FileSystemTest, ReplaceFileNeverOpensALinkInPlaceOfTheNewFile) {
  writeHostFile(dir / "in/zel.cfg", "config");
  ASSERT_EQ(::chmod((dir / "in/zel.cfg").c_str(), 0644), 0);
  writeHostFile(dir / "in/victim", "precious");
  ASSERT_EQ(::chmod((dir / "in/victim").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "in/victim", dir / "in/new.cfg");
  // The new file is a link to victim. replaceFile must fail without following it, so neither
  // victim's mode nor zel.cfg's contents change.
  EXPECT_NE(errorOf([&] { fs.replaceFile("C:\\IN\\NEW.CFG", "C:\\IN\\ZEL.CFG"); }), 0);
  EXPECT_EQ(modeOf(dir / "in/victim") & 07777, 0600u);
  EXPECT_EQ(readHostFile(dir / "in/zel.cfg"), "config");
}

TEST_F(FileSystemTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  // /dev/shm is a tmpfs on Linux hosts; skip where it is the same file system.
  struct stat a, b;
  if (::stat("/dev/shm", &b) != 0 || ::stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  char shm[] = "/dev/shm/zeltest-XXXXXX";
  ASSERT_NE(::mkdtemp(shm), nullptr);
  auto twoDrives = makeHostFileSystem({{'C', dir.path()}, {'D', shm}});
  writeHostFile(dir / "in/file1.zip", "payload");
  LocalDateTime stamp{2024, 5, 1, 8, 0, 0, 0};
  twoDrives->setStamp("C:\\IN\\FILE1.ZIP", stamp);
  // D is on another device, where a rename cannot work. The move must copy the contents with the
  // stamp and then delete the source.
  twoDrives->moveFile("C:\\IN\\FILE1.ZIP", "D:\\FILE1.ZIP", false);
  EXPECT_EQ(readHostFile(std::string(shm) + "/FILE1.ZIP"), "payload");
  EXPECT_EQ(twoDrives->open("D:\\FILE1.ZIP", OpenMode::kRead)->stamp(), stamp);
  EXPECT_FALSE(hostFileExists(dir / "in/file1.zip"));
  std::filesystem::remove_all(shm);
}

// Things a local user may plant in the inbound under a delivered file's name.
struct Planted {
  const char* what;
  // plant puts its object at host, the host path of the name the operation will use.
  std::function<void(FileSystem& fs, const TempDir& dir, const std::string& host)> plant;
};

const Planted kPlanted[] = {
    {"link to a regular file", [](FileSystem&, const TempDir& dir,
                                  const std::string& host) { std::filesystem::create_symlink(dir / "secret", host); }},
    {"dangling link", [](FileSystem&, const TempDir& dir,
                         const std::string& host) { std::filesystem::create_symlink(dir / "gone", host); }},
    {"link to /dev/zero",
     [](FileSystem&, const TempDir&, const std::string& host) { std::filesystem::create_symlink("/dev/zero", host); }},
    {"FIFO", [](FileSystem&, const TempDir&, const std::string& host) { ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0); }},
    {"folder", [](FileSystem&, const TempDir&, const std::string& host) { testing::makeHostDir(host); }},
    // Read once as a regular file, so its descriptor may still be open.
    {"link put in place of a file read before",
     [](FileSystem& fs, const TempDir& dir, const std::string& host) {
       writeHostFile(host, "secret");
       readWholeFile(fs, "C:\\IN\\" + host.substr(host.find_last_of('/') + 1), OpenMode::kRead);
       std::filesystem::rename(host, dir / "secret");
       std::filesystem::create_symlink(dir / "secret", host);
     }},
};

// Every planted kind must fail each of the four operations with not regular file. Each operation
// runs in a child, so that opening a FIFO or /dev/zero cannot hang the test.
TEST_F(FileSystemTest, OnlyRegularFilesAreReadCopiedOrMovedFromOutside) {
  testing::makeHostDir(dir / "area");
  const std::function<void(const std::string&)> operations[] = {
      [&](const std::string& name) { readWholeFile(fs, "C:\\IN\\" + name, OpenMode::kReadRegular); },
      [&](const std::string& name) { fs.copyFile("C:\\IN\\" + name, "C:\\AREA\\" + name, false, std::nullopt); },
      [&](const std::string& name) { fs.copyFile("C:\\IN\\" + name, "C:\\AREA\\" + name, true, std::nullopt); },
      [&](const std::string& name) { fs.moveFile("C:\\IN\\" + name, "C:\\AREA\\" + name, false); },
  };
  int n = 0;
  for (const Planted& p : kPlanted) {
    for (size_t op = 0; op < std::size(operations); ++op) {
      SCOPED_TRACE(std::string(p.what) + ", operation " + std::to_string(op));
      writeHostFile(dir / "secret", "secret");
      // n gives a fresh name to each pairing of plant and operation, so nothing left over from one
      // case meets the next.
      const std::string name = "F" + std::to_string(n++) + ".ZIP";
      const std::string host = dir / ("in/f" + std::to_string(n - 1) + ".zip");
      p.plant(fs, dir, host);
      struct stat before;
      ASSERT_EQ(::lstat(host.c_str(), &before), 0);
      EXPECT_EQ(errorWithinSeconds([&] { operations[op](name); }), basic_error::kNotRegularFile);
      // Left where it was, its target untouched, nothing placed.
      struct stat after;
      ASSERT_EQ(::lstat(host.c_str(), &after), 0);
      // The same inode is still under the name: the operation neither replaced nor removed what
      // was planted.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(readHostFile(dir / "secret"), "secret");
      EXPECT_TRUE(std::filesystem::is_empty(dir / "area"));
    }
  }
  // A regular file still is, and a missing one is missing.
  writeHostFile(dir / "in/file1.zip", "data");
  EXPECT_EQ(readWholeFile(fs, "C:\\IN\\FILE1.ZIP", OpenMode::kReadRegular), "data");
  fs.copyFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE1.ZIP", false, std::nullopt);
  fs.moveFile("C:\\IN\\FILE1.ZIP", "C:\\AREA\\FILE2.ZIP", false);
  EXPECT_EQ(readHostFile(dir / "area/FILE1.ZIP"), "data");
  EXPECT_EQ(readHostFile(dir / "area/FILE2.ZIP"), "data");
  // After the move the source name is gone, so kReadRegular reports file not found rather than not
  // regular.
  EXPECT_EQ(errorOf([&] { fs.open("C:\\IN\\FILE1.ZIP", OpenMode::kReadRegular); }), basic_error::kFileNotFound);
  EXPECT_EQ(errorOf([&] { fs.open("C:\\NODIR\\FILE1.ZIP", OpenMode::kReadRegular); }), basic_error::kPathNotFound);
}

// kReadRegular reads only up to the length seen at open. An append by another writer stays unseen,
// while a cut shrinks both the length and what can be read. The kept cases repeat this with a
// descriptor left from an earlier read.
TEST_F(FileSystemTest, AFileFromOutsideIsReadOnlyToItsSizeAtOpen) {
  struct Case {
    const char* what;
    bool keptBefore;  // read before, so its descriptor may still be open
    std::function<void(const std::string& host)> change;
    std::string expected;
  } cases[] = {
      {"appended to", false, [](const std::string& host) { appendText(hostFileSystem(), host, "appended"); },
       "0123456789"},
      {"appended to, kept", true, [](const std::string& host) { appendText(hostFileSystem(), host, "appended"); },
       "0123456789"},
      {"cut", false, [](const std::string& host) { std::filesystem::resize_file(host, 4); }, "0123"},
      {"cut, kept", true, [](const std::string& host) { std::filesystem::resize_file(host, 4); }, "0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeHostFile(dir / "in/file1.zip", "0123456789");
    if (c.keptBefore) readWholeFile(fs, "C:\\IN\\FILE1.ZIP", OpenMode::kReadRegular);
    auto file = fs.open("C:\\IN\\FILE1.ZIP", OpenMode::kReadRegular);
    EXPECT_EQ(file->length(), 10u);
    c.change(dir / "in/file1.zip");
    std::string data(64, '\0');
    data.resize(file->read(data.data(), data.size()));
    EXPECT_EQ(data, c.expected);
    EXPECT_EQ(file->length(), c.expected.size());
    // Seeking back still works after the change: offset 2 reads 23 in both the whole file and the
    // cut one.
    file->seek(2);
    char two[2];
    EXPECT_EQ(file->read(two, sizeof two), 2u);
    EXPECT_EQ(std::string(two, 2), "23");
  }
}

// Both own-file modes must refuse a link, a dangling link, a FIFO, a folder, and a link put in
// place of a file appended to before. Victim keeps its content, and a dangling link's target is
// never created.
TEST_F(FileSystemTest, OwnFilesAreNeverWrittenThroughALink) {
  const std::function<void(const std::string& host)> plants[] = {
      [&](const std::string& host) { std::filesystem::create_symlink(dir / "victim", host); },
      [&](const std::string& host) { std::filesystem::create_symlink(dir / "created", host); },
      [&](const std::string& host) { ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0); },
      [&](const std::string& host) { testing::makeHostDir(host); },
      // Appended to before, so its descriptor may still be open, then
      // moved away and replaced by a link to it.
      [&](const std::string& host) {
        const std::string name = "C:\\IN\\" + host.substr(host.find_last_of('/') + 1);
        for (int i = 0; i < 2; ++i) appendText(fs, name, "", OpenMode::kAppendOwn);
        std::filesystem::rename(host, dir / "victim");
        std::filesystem::create_symlink(dir / "victim", host);
      },
  };
  int n = 0;
  for (const auto& [mode, modeName] : {std::pair{OpenMode::kAppendOwn, "append"}, {OpenMode::kWriteOwn, "write"}}) {
    for (size_t p = 0; p < std::size(plants); ++p) {
      SCOPED_TRACE(std::string(modeName) + ", plant " + std::to_string(p));
      std::filesystem::remove(dir / "victim");
      const std::string name = "WORK" + std::to_string(n++) + ".MSG";
      plants[p](dir / ("in/" + name));
      // Plants that made no victim get one here, so its content can be compared afterwards.
      if (!std::filesystem::exists(dir / "victim")) writeHostFile(dir / "victim", "victim");
      const std::string victim = readHostFile(dir / "victim");
      const OpenMode own = mode;  // a lambda may not name a structured binding
      EXPECT_EQ(errorWithinSeconds([&] { appendText(fs, "C:\\IN\\" + name, "posted", own); }),
                basic_error::kNotRegularFile);
      EXPECT_EQ(readHostFile(dir / "victim"), victim);
      EXPECT_FALSE(std::filesystem::exists(dir / "created"));
    }
  }
  // A regular own file is created, appended to, rotated and rewritten.
  testing::ScopedCwd cwd(dir / "in");
  // Regular own files work both by drive path and by a bare name in the current folder. After a
  // rotation, the next append makes a new file.
  for (const char* name : {"C:\\IN\\ZELTRAN.LOG", "ZELTRAN.LST"}) {
    SCOPED_TRACE(name);
    const std::string host = dir / ("in/" + splitPath(name).name);
    appendText(fs, name, "a", OpenMode::kAppendOwn);
    appendText(fs, name, "b", OpenMode::kAppendOwn);
    EXPECT_EQ(readHostFile(host), "ab");
    std::filesystem::rename(host, dir / "in/rotated");
    appendText(fs, name, "c", OpenMode::kAppendOwn);
    EXPECT_EQ(readHostFile(host), "c");
    EXPECT_EQ(readHostFile(dir / "in/rotated"), "ab");
    // kWriteOwn truncates, so the file holds only new afterwards.
    fs.open(name, OpenMode::kWriteOwn)->write("new");
    EXPECT_EQ(readHostFile(host), "new");
  }
}

// copyContents copies from in to out and stops at endsAt or at the file's current end, whichever
// comes first. It copies 10 bytes after the file grew past them, and only 5 when the file was cut
// below 40.
TEST(CopyContentsTest, StopsAtTheSizeSeenAtOpen) {
  TempDir dir;
  struct Case {
    const char* what;
    bool toPipe;  // a pipe takes no copy_file_range: read and write
    size_t endsAt;
    std::string expected;
  } cases[] = {
      {"grown, to a file", false, 10, "0123456789"},
      {"grown, to a pipe", true, 10, "0123456789"},
      {"cut, to a file", false, 40, "01234"},
      {"cut, to a pipe", true, 40, "01234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source starts with ten bytes in every case. endsAt picks whether it then grows or is cut
    // to 5.
    writeHostFile(dir / "source", std::string("0123456789").substr(0, std::min<size_t>(c.endsAt, 10)));
    const int in = ::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    if (c.endsAt == 10) {
      std::ofstream(dir / "source", std::ios::app) << "grown after the open";
    } else {
      std::filesystem::resize_file(dir / "source", 5);
    }
    int fds[2];
    int out;
    if (c.toPipe) {
      ASSERT_EQ(::pipe(fds), 0);
      out = fds[1];
    } else {
      out = ::open((dir / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(out, 0);
    }
    copyContents(in, c.endsAt, out, "source");
    ::close(out);
    ::close(in);
    std::string copied;
    if (c.toPipe) {
      char buffer[64];
      for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) copied.append(buffer, n);
      ::close(fds[0]);
    } else {
      copied = readHostFile(dir / "copy");
    }
    EXPECT_EQ(copied, c.expected);
  }
}

// spellings lists the names in a folder that match a name without regard to case and are regular
// files. Each name returned must open that very file and resolve to its own host path.
TEST_F(FileSystemTest, SpellingsNameTheRegularFilesOfANameAndEachOpensItself) {
  // One spelling first, looked up and listed in every spelling; the other
  // added behind our back.
  struct Case {
    const char* folder;
    const char* first;
    const char* later;
  } cases[] = {{"IN1", "file.zip", "FILE.ZIP"}, {"IN2", "FILE.ZIP", "file.zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string dos = std::string("C:\\") + c.folder + "\\";
    const std::string host = dir / (std::string(c.folder) + "/");
    testing::makeHostDir(host);
    writeHostFile(host + c.first, c.first);
    for (const char* spelling : {"FILE.ZIP", "file.zip", "File.Zip"}) {
      EXPECT_EQ(readWholeFile(fs, dos + spelling, OpenMode::kReadRegular), c.first);
      // While only one spelling exists, every case form of the name resolves to it.
      EXPECT_EQ(hostFs->hostPathFor(dos + spelling), host + c.first);
    }
    ASSERT_EQ(fs.find(dos + "*.ZIP", kAttrFiles).size(), 1u);
    EXPECT_EQ(fs.spellings(dos + "FILE.ZIP"), std::vector<std::string>{c.first});
    writeHostFile(host + c.later, c.later);
    // Same names, but not regular files.
    std::filesystem::create_symlink(host + c.first, host + "File.Zip");
    testing::makeHostDir(host + "FILE.zip");
    ASSERT_EQ(::mkfifo((host + "file.ZIP").c_str(), 0600), 0);

    std::vector<std::string> names = fs.spellings(dos + "File.zip");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FILE.ZIP", "file.zip"}));
    for (const std::string& name : names) {
      EXPECT_EQ(readWholeFile(fs, dos + name, OpenMode::kReadRegular), name);
      // rememberedHostPath may hold nothing, in which case hostPathFor supplies the path. Either
      // way it must be the spelling itself.
      EXPECT_EQ(hostFs->rememberedHostPath(dos + name).value_or(hostFs->hostPathFor(dos + name)), host + name);
    }
    EXPECT_TRUE(fs.spellings(dos + "NONE.ZIP").empty());

    // Gone behind our back, and moved away by us.
    std::filesystem::remove(host + c.first);
    // Only the remaining spelling is listed. Once it is moved away, none is left.
    EXPECT_EQ(fs.spellings(dos + "FILE.ZIP"), std::vector<std::string>{c.later});
    fs.moveFile(dos + c.later, std::string("C:\\IN\\") + c.folder + ".ZIP", false);
    EXPECT_TRUE(fs.spellings(dos + "FILE.ZIP").empty());
  }
  EXPECT_EQ(errorOf([&] { fs.spellings("C:\\NODIR\\FILE.ZIP"); }), basic_error::kPathNotFound);

  // The test wrapper forwards the operation and fails it on request.
  testing::FaultFileSystem faulty(fs);
  // The first call fails as requested, and the next one goes through to fs, so the fault applies
  // to one call. IN1.ZIP is the file the first case moved there.
  faulty.failOn(testing::FsOp::kSpellings, basic_error::kDeviceIoError);
  EXPECT_EQ(errorOf([&] { faulty.spellings("C:\\IN\\in1.zip"); }), basic_error::kDeviceIoError);
  EXPECT_EQ(faulty.spellings("C:\\IN\\in1.zip"), std::vector<std::string>{"IN1.ZIP"});
}

}  // namespace
}  // namespace zel
