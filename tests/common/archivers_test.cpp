/*
 * Tests HostArchiveReader::readMember, which pulls one named member out of a ZIP, LZH, ARJ, ARC,
 * PAK or ZOO archive up to a byte cap, and the two listing parsers used with outside tools. Each
 * fixture test builds archives with the support archive maker, puts them in in/ and reads them
 * through the read helper, which turns a MemberRead into the member bytes, "(absent)" or
 * "(unreadable: reason)" so one EXPECT_EQ covers every outcome. ZIP and LZH are read without
 * outside programs; the other kinds go to installed tools or to a sysop's program on PATH, which
 * the tests replace with scripts in bin/ to check its arguments, working folder and limits. The
 * fixture's destructor then checks that work/ and tmp/ were left empty.
 */
#include "common/archivers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "tests/support/archive_maker.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::ArchiveMember;
using testing::ArchiveTool;
using testing::makeArchive;
using testing::readHostFile;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeHostFile;

// Built with a length of 300, below kCap, so a normal read returns it whole, while the 200000-long
// text at the end of OutsideToolsReadEachKind is cut.
const std::string kDiz = testing::descriptionText(300);
// A member longer than the cap comes back with kCap + 1 bytes, one more than allowed, so the
// caller can see it was cut.
constexpr size_t kCap = 470;

// Sorted so the comparison in the destructor does not depend on the order the directory iterator
// happens to yield.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) found.push_back(e.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// Returns the path so a test can pass the script straight on; mode 0755 lets PATH lookup run it.
std::string executable(const std::string& path, const std::string& body) {
  writeHostFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Archives go to in/, the current directory is work/ and the private
// folders of the tools are made in tmp/: all three must stay as they were.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  // cwd is built from prepared(dir), so the four subfolders exist before ScopedCwd enters work/;
  // this relies on dir being declared before cwd. TMPDIR points at tmp/ so the tools' private
  // folders are made there.
  ArchiveReaderTest() : cwd(prepared(dir)), tmp("TMPDIR", dir / "tmp") {}
  // Runs after each test body: anything a read leaves in the current directory or the temporary
  // folder fails the test.
  ~ArchiveReaderTest() override {
    EXPECT_EQ(names(dir / "work"), std::vector<std::string>{});
    EXPECT_EQ(names(dir / "tmp"), std::vector<std::string>{});
  }

  static std::string prepared(const TempDir& d) {
    for (const char* sub : {"in", "work", "tmp", "bin"}) testing::makeHostDir(d / sub);
    return d / "work";
  }
  // Returns the full path, which is what readMember takes.
  std::string deliver(const std::string& name, const std::string& bytes) {
    writeHostFile(dir / ("in/" + name), bytes);
    return dir / ("in/" + name);
  }
  // The member's bytes, "(absent)", or "(unreadable: reason)".
  std::string read(ArchiveKind kind, const std::string& archive, const std::string& member = "FILE_ID.DIZ",
                   size_t cap = kCap) {
    // A found member must carry no reason and an unreadable one must carry one, so both halves of
    // MemberRead are checked on every read.
    const MemberRead r = reader.readMember(kind, archive, member, cap);
    switch (r.outcome) {
      case MemberRead::kFound:
        EXPECT_EQ(r.reason, "");
        return r.bytes;
      case MemberRead::kAbsent:
        return "(absent)";
      case MemberRead::kUnreadable:
        EXPECT_FALSE(r.reason.empty());
        return "(unreadable: " + r.reason + ")";
    }
    // Reached only if outcome holds none of the three values; "?" then fails whatever comparison
    // follows.
    return "?";
  }

  TempDir dir;
  ScopedCwd cwd;
  ScopedEnv tmp;
  // Uses the real process runner, so the tool tests start real programs.
  HostArchiveReader reader{hostProcessRunner()};
};

TEST_F(ArchiveReaderTest, ZipMemberMatchedIgnoringCaseAndFolder) {
  // The member sits in docs/ and is in lower case, yet a search for FILE_ID.DIZ finds it.
  const std::string zip =
      deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"readme.txt", "other"}, {"docs/file_id.diz", kDiz}}));
  EXPECT_EQ(read(ArchiveKind::kZip, zip), kDiz);
  EXPECT_EQ(read(ArchiveKind::kZip, zip, "File_Id.Diz"), kDiz);
  EXPECT_EQ(read(ArchiveKind::kZip, zip, "DESC.SDI"), "(absent)");
}

TEST_F(ArchiveReaderTest, LzhIsReadInProcessExceptMethodsLibarchiveLacks) {
  const std::vector<ArchiveMember> members = {{"FILE_ID.DIZ", kDiz}};
  EXPECT_EQ(read(ArchiveKind::kLzh, deliver("FILE1.LZH", makeArchive(ArchiveTool::kLzh5, members))), kDiz);
  // LH1 data is only required to be unreadable; the reason text is left to libarchive.
  const std::string lh1 = read(ArchiveKind::kLzh, deliver("FILE2.LZH", makeArchive(ArchiveTool::kLzh1, members)));
  EXPECT_EQ(lh1.rfind("(unreadable: ", 0), 0u) << lh1;
}

TEST_F(ArchiveReaderTest, WhatIsNotAReadableFileYieldsNoMember) {
  writeHostFile(dir / "secret.txt", "secret");
  const std::string good = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}});
  std::string flipped = good;
  flipped[flipped.find("FILE_ID.DIZ") + 20] ^= 0x55;  // inside the deflated data: the CRC no longer fits
  const struct {
    const char* label;
    std::string bytes;
    std::string expected;
  } cases[] = {
      // the reasons are libarchive's, as far as they matter
      {"symbolic link", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", dir / "secret.txt", true}}),
       "(unreadable: FILE_ID.DIZ in the archive is not a regular file)"},
      {"folder", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ/", ""}}), "(absent)"},
      {"encrypted", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}, {"-P", "secret"}),
       "(unreadable: FILE_ID.DIZ is encrypted)"},
      {"truncated", good.substr(0, good.size() / 2), "(unreadable: "},
      {"damaged data", flipped, "(unreadable: "},
      {"not an archive", std::string(500, 'x'), "(unreadable: Unrecognized archive format)"},
      {"empty file", "", "(unreadable: "},
  };
  // Only a prefix as long as the expected text is compared, so the "(unreadable: " cases accept
  // any reason.
  for (const auto& c : cases) {
    const std::string got = read(ArchiveKind::kZip, deliver("BAD.ZIP", c.bytes));
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.label;
  }
  // After all the failures the same reader still reads a good archive.
  EXPECT_EQ(read(ArchiveKind::kZip, deliver("GOOD.ZIP", good)), kDiz);
  EXPECT_EQ(readHostFile(dir / "secret.txt"), "secret");
}

TEST_F(ArchiveReaderTest, ZipBombIsReadNoFurtherThanTheCap) {
  // The member would inflate to 3000000000 bytes; the ASSERT keeps the archive itself under 20 MB.
  const std::string bomb = testing::zipBomb("FILE_ID.DIZ", 3'000'000'000);
  ASSERT_LT(bomb.size(), 20'000'000u);
  const auto start = std::chrono::steady_clock::now();
  // With a cap of 65536 the result is 65537 zero bytes, and the five-second bound shows inflation
  // stops at the cap rather than running to the end.
  EXPECT_EQ(read(ArchiveKind::kZip, deliver("BOMB.ZIP", bomb), "FILE_ID.DIZ", 65536), std::string(65537, '\0'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The archive is opened once, without following a link or waiting on a
// FIFO, and only a regular file is read.
TEST_F(ArchiveReaderTest, ArchiveThatIsNoRegularFileIsNotRead) {
  const std::string zip = deliver("REAL.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}));
  ASSERT_EQ(::symlink(zip.c_str(), (dir / "in/LINK.ZIP").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "in/FIFO.ZIP").c_str(), 0600), 0);
  testing::makeHostDir(dir / "in/FOLDER.ZIP");
  // ZIP is read in process and ARJ by an outside tool; both paths must refuse the link, the FIFO
  // and the folder, and the one-second bound shows that opening the FIFO does not block.
  for (ArchiveKind kind : {ArchiveKind::kZip, ArchiveKind::kArj}) {
    for (const char* name : {"LINK.ZIP", "FIFO.ZIP", "FOLDER.ZIP"}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(read(kind, dir / "in/" + name), "(unreadable: not a regular file)") << name;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
    }
  }
  // A missing archive reports the system's error text.
  EXPECT_EQ(read(ArchiveKind::kZip, dir / "in/MISSING.ZIP"), "(unreadable: No such file or directory)");
}

TEST_F(ArchiveReaderTest, OutsideToolsReadEachKind) {
  const std::vector<ArchiveMember> members = {{"readme.txt", "other"}, {"FILE_ID.DIZ", kDiz}};
  const std::string arj = deliver("FILE1.ARJ", makeArchive(ArchiveTool::kArj, members));
  const std::string arjFolder = deliver("FILE2.ARJ", makeArchive(ArchiveTool::kArj, {{"docs/file_id.diz", kDiz}}));
  const std::string arc = deliver("FILE1.ARC", makeArchive(ArchiveTool::kArc, members));
  const std::string zoo = deliver("ZELTEST.ZOO", testing::zooFixture());

  EXPECT_EQ(read(ArchiveKind::kArj, arj), kDiz);
  EXPECT_EQ(read(ArchiveKind::kArj, arjFolder), kDiz);
  EXPECT_EQ(read(ArchiveKind::kArj, arj, "DESC.SDI"), "(absent)");
  EXPECT_EQ(read(ArchiveKind::kArc, arc), kDiz);
  // The same ARC archive is read as PAK.
  EXPECT_EQ(read(ArchiveKind::kPak, arc), kDiz);
  EXPECT_EQ(read(ArchiveKind::kArc, arc, "DESC.SDI"), "(absent)");
  EXPECT_EQ(read(ArchiveKind::kZoo, zoo), testing::kZooFixtureDiz);
  EXPECT_EQ(read(ArchiveKind::kZoo, zoo, "readme.txt"), "Second member.\r\n");
  EXPECT_EQ(read(ArchiveKind::kZoo, zoo, "DESC.SDI"), "(absent)");
  // A long member comes back one byte over the cap, and the limit the tools
  // ran under is this process's own no more.
  rlimit before{};
  // The file size limit given to the tools must not stick to the test process; it is compared
  // before and after.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const std::string big = testing::descriptionText(200'000);
  EXPECT_EQ(read(ArchiveKind::kArj, deliver("BIG.ARJ", makeArchive(ArchiveTool::kArj, {{"FILE_ID.DIZ", big}}))),
            big.substr(0, kCap + 1));
  EXPECT_EQ(read(ArchiveKind::kArc, deliver("BIG.ARC", makeArchive(ArchiveTool::kArc, {{"FILE_ID.DIZ", big}}))),
            big.substr(0, kCap + 1));
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  // Something that only looks like an ARC archive.
  const std::string png = read(ArchiveKind::kArc, deliver("IMAGE.PNG", "\x89PNG\r\n\x1A\n" + std::string(100, 'x')));
  EXPECT_EQ(png.rfind("(unreadable: ", 0), 0u) << png;
}

TEST_F(ArchiveReaderTest, EachOtherToolWhenThePreferredOneIsMissing) {
  const std::vector<ArchiveMember> members = {{"FILE_ID.DIZ", kDiz}};
  const std::string arj = deliver("FILE1.ARJ", makeArchive(ArchiveTool::kArj, members));
  const std::string arc = deliver("FILE1.ARC", makeArchive(ArchiveTool::kArc, members));
  const std::string zoo = deliver("ZELTEST.ZOO", testing::zooFixture());
  const std::string zip = deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, members));
  const std::string bin = dir / "bin";
  // Rebuilds bin/ with links to only the named tools under /usr/bin; with PATH set to bin/ alone,
  // these are the only programs the reader can find.
  auto only = [&](std::vector<const char*> tools) {
    std::filesystem::remove_all(bin);
    testing::makeHostDir(bin);
    for (const char* tool : tools) std::filesystem::create_symlink(std::string("/usr/bin/") + tool, bin + "/" + tool);
  };
  ScopedEnv path("PATH", bin);

  // unar and lsar alone are enough for ARJ and ARC.
  only({"unar", "lsar"});
  EXPECT_EQ(read(ArchiveKind::kArj, arj), kDiz);
  EXPECT_EQ(read(ArchiveKind::kArc, arc), kDiz);
  // The arc program reads ARC, but nothing is left for ZOO, and the reason names the kind.
  only({"arc"});
  EXPECT_EQ(read(ArchiveKind::kArc, arc), kDiz);
  EXPECT_EQ(read(ArchiveKind::kZoo, zoo), "(unreadable: no archiver installed for ZOO archives)");
  // With no tools at all, ARJ and PAK fail, while ZIP below still reads in process.
  only({});
  EXPECT_EQ(read(ArchiveKind::kArj, arj), "(unreadable: no archiver installed for ARJ archives)");
  EXPECT_EQ(read(ArchiveKind::kPak, arc), "(unreadable: no archiver installed for PAK archives)");
  // ZIP and LZH need no outside program.
  EXPECT_EQ(read(ArchiveKind::kZip, zip), kDiz);
}

TEST_F(ArchiveReaderTest, SysopsArchiverOnPathGetsWordsAndWorksInAPrivateFolder) {
  // It records its words, plants a file where a DOS archiver would have
  // written (the configuration's name) and extracts the member.
  const std::string record = dir / "words.txt";
  // The script logs each argument in brackets, then its working directory, drops ZEL.CFG in that
  // directory and writes its text to the file named by its third argument.
  executable(dir / "bin/PKUNZIP", "for a in \"$@\"; do echo \"[$a]\" >> " + record +
                                      "; done\n"
                                      "pwd >> " +
                                      record +
                                      "\n"
                                      "echo planted > ZEL.CFG\n"
                                      "printf 'From the sysop' > \"$3\"\n");
  ScopedEnv path("PATH", dir / "bin:/usr/bin:/bin");
  // The inbound name holds a space and a configuration-like name, to show it stays one argument
  // and that the file planted beside it lands elsewhere.
  const std::string zip = deliver("X.ZIP ZEL.CFG", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}));

  // The script's text comes back instead of kDiz: the PKUNZIP found on PATH is used for ZIP
  // instead of the built-in reader.
  EXPECT_EQ(read(ArchiveKind::kZip, zip), "From the sysop");
  // One word each, the archive as a link named like it in the private folder,
  // which is the archiver's current directory.
  std::vector<std::string> lines;
  std::istringstream words(readHostFile(record));
  for (std::string line; std::getline(words, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << readHostFile(record);
  const std::string privateDir = dir / "tmp/zeltran-";
  EXPECT_EQ(lines[0], "[-E]");
  EXPECT_EQ(lines[1].rfind("[" + privateDir, 0), 0u) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("/in/X.ZIP ZEL.CFG]")) << lines[1];
  EXPECT_EQ(lines[2], "[FILE_ID.DIZ]");
  EXPECT_EQ(lines[3].rfind(privateDir, 0), 0u) << lines[3];
  EXPECT_TRUE(lines[3].ends_with("/out")) << lines[3];

  // Only the exact name overrides, and only for its kind.
  EXPECT_EQ(read(ArchiveKind::kLzh, zip), "(unreadable: Unrecognized archive format)");
  // Renamed to lower case, then read with a fresh reader, the ZIP is read in process and returns
  // kDiz, so only the exact upper-case name counts.
  std::filesystem::rename(dir / "bin/PKUNZIP", dir / "bin/pkunzip");
  HostArchiveReader another(hostProcessRunner());
  EXPECT_EQ(another.readMember(ArchiveKind::kZip, zip, "FILE_ID.DIZ", kCap).bytes, kDiz);
}

// What the sysop's archiver reads is the file that was checked, even when
// the inbound name is given to another file meanwhile.
TEST_F(ArchiveReaderTest, RenamingTheInboundFileDoesNotRedirectTheArchiver) {
  // The inbound file is plain text, not an archive; the script moves another file onto the inbound
  // name and then copies its second argument to its third.
  const std::string zip = deliver("FILE1.ZIP", "the checked archive");
  writeHostFile(dir / "other", "another file");
  executable(dir / "bin/PKUNZIP", "mv " + dir / "other" + " " + zip + "\ncat \"$2\" > \"$3\"\n");
  ScopedEnv path("PATH", dir / "bin:/usr/bin:/bin");
  // The archiver still sees the bytes that were delivered, while the inbound name now holds the
  // other file.
  EXPECT_EQ(read(ArchiveKind::kZip, zip), "the checked archive");
  EXPECT_EQ(readHostFile(zip), "another file");
}

// A misbehaving archiver ends within the wall clock with everything it
// started; the read says why.
TEST_F(ArchiveReaderTest, ArchiverThatHangsOrRunsAwayIsStopped) {
  const ProcessLimits limits{std::chrono::seconds(2), 256u << 20, 1, 64 * 1024};
  // On a busy machine a second of CPU time, or filling the address space,
  // takes longer than the wall clock above.
  ProcessLimits slow = limits;
  // Twenty seconds of wall clock lets the CPU and memory cases reach their own limits first.
  slow.wallClock = std::chrono::seconds(20);
  const std::string zoo = deliver("ZELTEST.ZOO", testing::zooFixture());
  const std::string pidFile = dir / "grandchild.pid";
  const struct {
    const char* label;
    const char* program;
    std::string body;
    std::string reason;
    ProcessLimits limits;
  } cases[] = {
      {"sleeps", "ZOO", "sleep 1000\n", "archiver ZOO stopped after 2 seconds", limits},
      {"loops", "ZOO", "while :; do :; done\n", "archiver ZOO killed: CPU limit", slow},
      {"waits for a looping grandchild", "ZOO",
       "sh -c 'while :; do sleep 1; done' &\necho $! > " + pidFile + "\nwait\n", "archiver ZOO stopped after 2 seconds",
       limits},
      {"writes an endless file", "ZOO", "exec yes > junk\n", "archiver ZOO killed: file size limit", limits},
      {"eats memory", "ZOO", "a=x; while :; do a=$a$a; done\n", "archiver ZOO ended by signal 11", slow},
      {"lists endlessly", "lsar", "exec yes\n", "archiver lsar stopped: output over 8388608 bytes", limits},
  };
  // Every case starts with an empty bin/ holding a single script under the program name the case
  // gives, and no pid file is left from the case before.
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "bin");
    testing::makeHostDir(dir / "bin");
    std::remove(pidFile.c_str());
    executable(dir / "bin/" + c.program, c.body);
    ScopedEnv path("PATH", dir / "bin:/usr/bin:/bin");
    HostArchiveReader limited(hostProcessRunner(), c.limits);
    const auto start = std::chrono::steady_clock::now();
    const MemberRead r = limited.readMember(ArchiveKind::kZoo, zoo, "FILE_ID.DIZ", kCap);
    // Each read must finish within its wall clock plus one second, whatever the script does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limits.wallClock + std::chrono::seconds(1)) << c.label;
    EXPECT_EQ(r.outcome, MemberRead::kUnreadable) << c.label;
    EXPECT_EQ(r.reason, c.reason) << c.label;
    // Only the grandchild case writes the pid file; that process must end soon, so the stop
    // reaches processes the archiver started, not just the archiver.
    if (testing::hostFileExists(pidFile)) {
      EXPECT_TRUE(testing::processEndsSoon(std::stoi(readHostFile(pidFile)))) << c.label;
    }
  }
}

TEST(ToolListingTest, LsarJsonAndArjListings) {
  // Of the five entries, the one without XADIndex is dropped. Folders and links count as not
  // regular, a false XADIsResourceFork leaves an entry regular, and escapes, including a surrogate
  // pair, decode to UTF-8.
  const std::vector<ListedMember> lsar = parseLsarListing(R"({
    "lsarFormatVersion": 2,
    "lsarContents": [
      {"XADFileName": "docs", "XADIsDirectory": 1, "XADIndex": 0},
      {"XADFileName": "docs/FILE_ID.DIZ", "XADIsLink": true, "XADIndex": 1},
      {"XADFileName": "d\u00E9j\u00E0\/file_id.diz", "XADFileSize": 3.0e2, "XADIndex": 2},
      {"XADFileName": "no index"},
      {"XADFileName": "\ud83d\ude00", "XADIndex": 4, "XADIsResourceFork": false}
    ],
    "lsarFormatName": "Zoo"})");
  ASSERT_EQ(lsar.size(), 4u);
  EXPECT_FALSE(lsar[0].regularFile);
  EXPECT_FALSE(lsar[1].regularFile);
  EXPECT_EQ(lsar[2].name, "d\xC3\xA9j\xC3\xA0/file_id.diz");
  EXPECT_EQ(lsar[2].index, 2);
  EXPECT_TRUE(lsar[2].regularFile);
  EXPECT_EQ(lsar[3].name, "\xF0\x9F\x98\x80");
  EXPECT_TRUE(lsar[3].regularFile);
  // Empty text, unclosed JSON, contents that are not an array, a bad escape and deep nesting all
  // give an empty list.
  for (const char* bad : {"", "{", R"({"lsarContents": [{"XADFileName": "x", "XADIndex": 1})",
                          R"({"lsarContents": "x"})", R"({"a": "\q"})",
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]"
                          "]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
    EXPECT_TRUE(parseLsarListing(bad).empty()) << bad;
  }

  // CR is stripped; "12) short" and an empty name are skipped, while entries numbered with three
  // or four digits are kept, with the number as index.
  const std::vector<ListedMember> arj = parseArjListing(
      "ARJ32 v 3.10\nProcessing archive: x.arj\n001) docs/file_id.diz\r\n 11 UNIX  380\n"
      "002) README.TXT\n12) short\n003) \n1234) FILE_ID.DIZ");
  ASSERT_EQ(arj.size(), 3u);
  EXPECT_EQ(arj[0].name, "docs/file_id.diz");
  EXPECT_EQ(arj[1].name, "README.TXT");
  EXPECT_EQ(arj[2].name, "FILE_ID.DIZ");
  EXPECT_EQ(arj[2].index, 1234);
}

}  // namespace
}  // namespace zel
