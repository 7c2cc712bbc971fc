#include "common/archivers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/support/archive_maker.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::ArchiveTool;
using testing::makeArchive;
using testing::MemberSpec;
using testing::readHostFile;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeHostFile;

const std::string kDiz = testing::descriptionText(300);

TEST(ArchiverNamesTest, SixProgramsInAnyCaseWithOrWithoutExe) {
  const struct {
    const char* word;
    std::optional<ArchiveKind> kind;
  } cases[] = {
      {"PKUNZIP", ArchiveKind::kZip}, {"pkunzip.exe", ArchiveKind::kZip},
      {"Lha", ArchiveKind::kLzh},     {"ARJ.EXE", ArchiveKind::kArj},
      {"arc", ArchiveKind::kArc},     {"PAK", ArchiveKind::kPak},
      {"zoo.Exe", ArchiveKind::kZoo}, {"UNZIP", std::nullopt},
      {"PKUNZIP.COM", std::nullopt},  {"ZOOX", std::nullopt},
      {".EXE", std::nullopt},         {"C:\\BIN\\PKUNZIP.EXE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(archiverNamed(c.word), c.kind) << c.word;
}

// Drive C: is a temporary folder; the current directory is its WORK folder,
// archives go to C:\IN\.
class ArchiverTest : public ::testing::Test {
 protected:
  ArchiverTest() : drive("ZEL_DRIVE_C", dir.path()), cwd(prepared(dir)) {}

  static std::string prepared(const TempDir& d) {
    testing::makeHostDir(d / "in");
    testing::makeHostDir(d / "work");
    return d / "work";
  }
  std::string deliver(const std::string& name, const std::string& bytes) {
    writeHostFile(dir / ("in/" + name), bytes);
    return "C:\\IN\\" + name;
  }
  RunResult run(const std::string& line) { return hostProcessRunner().run(line); }
  // Extracts member of the delivered archive with the command and returns
  // what came out in the current directory, or "(none)". An earlier copy of
  // the member is deleted first, as GETDIZ does.
  std::string extract(const std::string& command, const std::string& archive,
                      const std::string& member = "FILE_ID.DIZ") {
    std::filesystem::remove(dir / ("work/" + member));
    const RunResult r = run(command + " " + archive + " " + member + " > ZELDIZ.TMP");
    EXPECT_TRUE(r.started) << r.error;
    output = work("ZELDIZ.TMP") ? readHostFile(dir / "work/ZELDIZ.TMP") : "";
    return work(member) ? readHostFile(dir / ("work/" + member)) : "(none)";
  }
  bool work(const std::string& name) const {
    struct stat st {};
    return ::lstat((dir / ("work/" + name)).c_str(), &st) == 0;
  }
  std::vector<std::string> workNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "work")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  ScopedEnv drive;
  ScopedCwd cwd;
  std::string output;
};

TEST_F(ArchiverTest, ZipMemberMatchedIgnoringCaseAndFolderOnlyItIsWritten) {
  const std::string archive =
      deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"readme.txt", "other"}, {"docs/file_id.diz", kDiz}}));
  EXPECT_EQ(extract("PKUNZIP -E", archive), kDiz);
  EXPECT_EQ(workNames(), (std::vector<std::string>{"FILE_ID.DIZ", "ZELDIZ.TMP"}));
  EXPECT_NE(output.find("Extracting: FILE_ID.DIZ"), std::string::npos) << output;

  // The name asked for is the name written, whatever the archive calls it.
  EXPECT_EQ(extract("pkunzip.exe -e", archive, "File_Id.Diz"), kDiz);
  EXPECT_EQ(extract("PKUNZIP -E", archive, "DESC.SDI"), "(none)");
  EXPECT_NE(output.find("DESC.SDI: not found in C:\\IN\\FILE1.ZIP"), std::string::npos) << output;
}

TEST_F(ArchiverTest, LzhIsReadInProcessExceptMethodsLibarchiveLacks) {
  const std::vector<MemberSpec> members = {{"FILE_ID.DIZ", kDiz}};
  EXPECT_EQ(extract("LHA E", deliver("FILE1.LZH", makeArchive(ArchiveTool::kLzh5, members))), kDiz);
  EXPECT_EQ(extract("LHA E", deliver("FILE2.LZH", makeArchive(ArchiveTool::kLzh1, members))), "(none)");
  EXPECT_NE(output.find("FILE_ID.DIZ: "), std::string::npos) << output;
}

TEST_F(ArchiverTest, WhatIsNotAReadableFileYieldsNoMember) {
  writeHostFile(dir / "secret.txt", "secret");
  const std::string good = makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}});
  std::string flipped = good;
  flipped[flipped.find("FILE_ID.DIZ") + 20] ^= 0x55;  // inside the deflated data: the CRC no longer fits
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"symbolic link", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", dir / "secret.txt", true}})},
      {"folder", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ/", ""}})},
      {"encrypted", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}, {"-P", "secret"})},
      {"truncated", good.substr(0, good.size() / 2)},
      {"damaged data", flipped},
      {"not an archive", std::string(500, 'x')},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract("PKUNZIP -E", deliver("BAD.ZIP", c.bytes)), "(none)") << c.label;
    EXPECT_EQ(workNames(), std::vector<std::string>{"ZELDIZ.TMP"}) << c.label;
  }
  EXPECT_EQ(extract("PKUNZIP -E", deliver("GOOD.ZIP", good)), kDiz);
  EXPECT_EQ(readHostFile(dir / "secret.txt"), "secret");
}

TEST_F(ArchiverTest, ZipBombWritesNoMoreThanTheCap) {
  constexpr uint64_t kThreeGigabytes = 3'000'000'000;
  const std::string bomb = testing::zipBomb("FILE_ID.DIZ", kThreeGigabytes);
  ASSERT_LT(bomb.size(), 20'000'000u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(extract("PKUNZIP -E", deliver("BOMB.ZIP", bomb)), std::string(kMemberCap, '\0'));
  // Reading stops at the cap instead of inflating gigabytes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ArchiverTest, MembersLandInTheCurrentDirectoryOnly) {
  const std::string archive = deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}));
  // A link left where the member goes is replaced, never written through.
  writeHostFile(dir / "target.txt", "untouched");
  ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / "work/FILE_ID.DIZ").c_str()), 0);
  EXPECT_EQ(extract("PKUNZIP -E", archive), kDiz);
  EXPECT_EQ(readHostFile(dir / "target.txt"), "untouched");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "work/FILE_ID.DIZ").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  for (const char* member : {"..\\FILE_ID.DIZ", "C:\\FILE_ID.DIZ", "../FILE_ID.DIZ", "*.DIZ"}) {
    run(std::string("PKUNZIP -E ") + archive + " " + member + " > ZELDIZ.TMP");
    EXPECT_FALSE(testing::hostFileExists(dir / "FILE_ID.DIZ")) << member;
  }
}

TEST_F(ArchiverTest, CommandsOtherThanExtractDoNothing) {
  const std::string archive = deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}));
  for (const char* command : {"PKUNZIP -V", "ARJ L", "LHA", "PKUNZIP -D"}) {
    const RunResult r = run(std::string(command) + " " + archive + " FILE_ID.DIZ > ZELDIZ.TMP");
    EXPECT_TRUE(r.started) << command;
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(workNames(), std::vector<std::string>{"ZELDIZ.TMP"}) << command;
  }
  EXPECT_EQ(run("PKUNZIP -E " + archive + " > ZELDIZ.TMP").exitCode, 1);  // no member: not everything
  EXPECT_EQ(run("PKUNZIP -E " + archive + " FILE_ID.DIZ > ZELDIZ.TMP").exitCode, 0);
}

TEST_F(ArchiverTest, OutsideToolsExtractIntoAPrivateFolder) {
  const std::vector<MemberSpec> members = {{"readme.txt", "other"}, {"FILE_ID.DIZ", kDiz}};
  const std::string arj = deliver("FILE1.ARJ", makeArchive(ArchiveTool::kArj, members));
  const std::string arjFolder = deliver("FILE2.ARJ", makeArchive(ArchiveTool::kArj, {{"docs/file_id.diz", kDiz}}));
  const std::string arc = deliver("FILE1.ARC", makeArchive(ArchiveTool::kArc, members));
  const std::string zoo = deliver("ZELTEST.ZOO", testing::zooFixture());

  EXPECT_EQ(extract("ARJ E -e", arj), kDiz);
  EXPECT_NE(output.find("ARJ"), std::string::npos) << "arj's own output goes to the redirection";
  EXPECT_EQ(workNames(), (std::vector<std::string>{"FILE_ID.DIZ", "ZELDIZ.TMP"}));
  EXPECT_EQ(extract("ARJ E -e", arjFolder), kDiz);
  EXPECT_EQ(extract("ARC E", arc), kDiz);
  EXPECT_EQ(extract("PAK E", arc), kDiz);
  EXPECT_EQ(extract("ZOO E", zoo), testing::kZooFixtureDiz);
  EXPECT_EQ(extract("ZOO E", zoo, "readme.txt"), "Second member.\r\n");
  EXPECT_EQ(extract("ZOO E", zoo, "DESC.SDI"), "(none)");
  EXPECT_EQ(workNames(), (std::vector<std::string>{"FILE_ID.DIZ", "ZELDIZ.TMP", "readme.txt"}));
}

TEST_F(ArchiverTest, OutsideToolsWriteNoMoreThanTheCap) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const std::string big = testing::descriptionText(200'000);
  EXPECT_EQ(extract("ARJ E -e", deliver("BIG.ARJ", makeArchive(ArchiveTool::kArj, {{"FILE_ID.DIZ", big}}))),
            big.substr(0, kMemberCap));
  EXPECT_EQ(extract("ARC E", deliver("BIG.ARC", makeArchive(ArchiveTool::kArc, {{"FILE_ID.DIZ", big}}))),
            big.substr(0, kMemberCap));
  // The limit the tools ran under is this process's own again.
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

TEST_F(ArchiverTest, EachOtherToolWhenThePreferredOneIsMissing) {
  const std::vector<MemberSpec> members = {{"FILE_ID.DIZ", kDiz}};
  const std::string arj = deliver("FILE1.ARJ", makeArchive(ArchiveTool::kArj, members));
  const std::string arc = deliver("FILE1.ARC", makeArchive(ArchiveTool::kArc, members));
  const std::string zoo = deliver("ZELTEST.ZOO", testing::zooFixture());
  const std::string zip = deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, members));
  TempDir bin;
  auto only = [&](std::vector<const char*> tools) {
    std::filesystem::remove_all(bin.path());
    testing::makeHostDir(bin.path());
    for (const char* tool : tools) {
      std::filesystem::create_symlink(std::string("/usr/bin/") + tool, bin / tool);
    }
  };
  ScopedEnv path("PATH", bin.path());

  only({"unar", "lsar"});
  EXPECT_EQ(extract("ARJ E -e", arj), kDiz) << output;
  EXPECT_EQ(extract("ARC E", arc), kDiz) << output;
  only({"arc"});
  EXPECT_EQ(extract("ARC E", arc), kDiz) << output;
  EXPECT_EQ(extract("ZOO E", zoo), "(none)");
  only({});
  for (const std::string& archive : {arj, arc, zoo}) {
    for (const char* command : {"ARJ E -e", "ARC E", "PAK E", "ZOO E"}) {
      EXPECT_EQ(extract(command, archive), "(none)") << command << " " << archive;
      EXPECT_NE(output.find("no archiver installed"), std::string::npos) << output;
    }
  }
  // ZIP and LZH need no outside program.
  EXPECT_EQ(extract("PKUNZIP -E", zip), kDiz);
}

TEST_F(ArchiverTest, ProgramOfTheSameNameOnPathOverridesTheBuiltInOne) {
  TempDir bin;
  const std::string script = bin / "PKUNZIP";
  writeHostFile(script, "#!/bin/sh\necho \"args: $*\"\necho \"to stderr\" >&2\n");
  ::chmod(script.c_str(), 0755);
  ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  const std::string archive = deliver("FILE1.ZIP", makeArchive(ArchiveTool::kZip, {{"FILE_ID.DIZ", kDiz}}));

  EXPECT_EQ(extract("PKUNZIP -E", archive), "(none)");
  EXPECT_EQ(output, "args: -E " + dir / "in/FILE1.ZIP" + " FILE_ID.DIZ\nto stderr\n");
  // Only the exact name overrides: "pkunzip" is still the built-in one.
  EXPECT_EQ(extract("pkunzip -E", archive), kDiz);
}

TEST(ToolListingTest, LsarJsonAndArjListings) {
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
  for (const char* bad : {"", "{", R"({"lsarContents": [{"XADFileName": "x", "XADIndex": 1})",
                          R"({"lsarContents": "x"})", R"({"a": "\q"})",
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]"
                          "]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
    EXPECT_TRUE(parseLsarListing(bad).empty()) << bad;
  }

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
