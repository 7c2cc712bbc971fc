/*
 * Checks how ARCTYPE sorts a file into an archive type by its first bytes and its name. The type
 * is returned as a number, a name and an extract command. typeOf writes the bytes into the test
 * BBS's inbound folder and classifies that path on the fake file system. The cases cover archives
 * built by the real tools and hand-made bytes that pin down where signatures may sit, which match
 * wins, and the length limits. They also check excluded extensions, which must cause no file
 * operation, and files that cannot be opened or read, which must throw FileError.
 */
#include "processor/arctype.h"

#include <gtest/gtest.h>

#include "common/file_error.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

using testing::ArchiveTool;
using testing::FsOp;
using testing::makeArchive;
using testing::TestBbs;

// One expectation. label names the case in failure output, name is the file name it is stored
// under, bytes is its content, and number is the expected type, which also indexes the name and
// command tables.
struct TypeCase {
  std::string label;
  std::string name;
  std::string bytes;
  int16_t number;
};

// Pads head with 'x' to length and writes beforeLast into the second-to-last byte. For example,
// ("data", 10, '\xFE') gives "data", four 'x', FEh, then 'x'. A length shorter than head cuts head
// off, and lengths below 2 get no mark.
std::string bytesWith(std::string head, size_t length, char beforeLast = 'x') {
  head.resize(length, 'x');
  if (length >= 2) head[length - 2] = beforeLast;
  return head;
}

class ArcTypeTest : public ::testing::Test {
 protected:
  // Each call writes the file before classifying it, so cases that reuse a name such as A.ZIP are
  // classified on their own bytes.
  ArcType typeOf(const std::string& name, const std::string& bytes) {
    bbs.put("C:\\FIDO\\IN\\" + name, bytes);
    return ARCTYPE(bbs.fs, "C:\\FIDO\\IN\\" + name);
  }
  TestBbs bbs;
};

TEST_F(ArcTypeTest, ArchivesMadeByTheRealToolsAndTheZooFixture) {
  const std::vector<testing::ArchiveMember> diz = {{"FILE_ID.DIZ", testing::descriptionText(300)}};
  const std::string zip = makeArchive(ArchiveTool::kZip, diz);
  const std::string arj = makeArchive(ArchiveTool::kArj, diz);
  // An archive comment of 239 bytes makes the main header (34 bytes, the
  // name "out.arj" and the comment, each with a NUL) 282 = 11Ah bytes long,
  // so its size field puts 1Ah among the first 10 bytes.
  const std::string arjWith1A =
      makeArchive(ArchiveTool::kArj, diz, {"-zcomment.txt"}, {{"comment.txt", std::string(239, 'C')}});
  const std::string lh5 = makeArchive(ArchiveTool::kLzh5, diz);
  const std::string lh1 = makeArchive(ArchiveTool::kLzh1, diz);
  const std::string arc = makeArchive(ArchiveTool::kArc, diz);
  const std::string zoo = testing::zooFixture();

  ASSERT_NE(arjWith1A.substr(0, 10).find('\x1A'), std::string::npos);
  ASSERT_EQ(arj.substr(0, 10).find('\x1A'), std::string::npos);
  ASSERT_NE(lh5.substr(0, 10).find("-lh5-"), std::string::npos);
  ASSERT_NE(lh1.substr(0, 10).find("-lh1-"), std::string::npos);
  // An -lh1- archive is no LZH to the test; it is PAK only by chance of its
  // second-to-last byte.
  const int16_t lh1Type = lh1[lh1.size() - 2] == '\xFE' ? 4 : 0;

  const TypeCase cases[] = {
      {"zip", "FILE1.ZIP", zip, 5},
      {"arj", "FILE1.ARJ", arj, 2},
      {"arj with 1Ah in its header", "FILE2.ARJ", arjWith1A, 2},
      {"lha -lh5-", "FILE1.LZH", lh5, 3},
      {"lzh -lh1-", "FILE2.LZH", lh1, lh1Type},
      {"arc", "FILE1.ARC", arc, 1},
      {"zoo fixture", "ZELTEST.ZOO", zoo, 6},
  };
  // Indexed by type number 0 to 6, so number, name and command are checked against the same row.
  const char* names[] = {"UNKNOWN", "ARC", "ARJ", "LZH", "PAK", "ZIP", "ZOO"};
  const char* commands[] = {"", "ARC E", "ARJ E -e", "LHA E", "PAK E", "PKUNZIP -E", "ZOO E"};
  for (const TypeCase& c : cases) {
    const ArcType t = typeOf(c.name, c.bytes);
    EXPECT_EQ(t.number, c.number) << c.label;
    EXPECT_EQ(t.name, names[c.number]) << c.label;
    EXPECT_EQ(t.command, commands[c.number]) << c.label;
  }
}

// Expects signatures to count only when they lie wholly in bytes 0 to 9. "123456PK\x03\x04" fills
// exactly those bytes, while one more leading byte pushes it out. A later match overrides an
// earlier one, files of 10 bytes or fewer give 0, and the PAK mark still counts past 8192 bytes.
TEST_F(ArcTypeTest, TestOrderLengthAndPakMark) {
  const TypeCase cases[] = {
      {"PK 03 04 at the start", "A.ZIP", bytesWith("PK\x03\x04", 40), 5},
      {"signature ending at byte 10", "A.ZIP", bytesWith("123456PK\x03\x04", 40), 5},
      {"signature running past byte 10", "A.ZIP", bytesWith("1234567PK\x03\x04", 40), 0},
      {"PAK-like: FEh before the last byte", "A.PAK", bytesWith("plain data", 40, '\xFE'), 4},
      {"FEh as the last byte is no PAK", "A.PAK", bytesWith("plain data", 40) + "\xFE", 0},
      {"ARC byte and FEh at the end", "A.ARC", bytesWith("\x1A\x08NAME", 40, '\xFE'), 1},
      {"ARJ after ARC", "A.ARJ", bytesWith("\x60\xEA\x1A", 40), 2},
      {"LZH after ARJ", "A.LZH", bytesWith("\x60\xEA-lh5-", 40), 3},
      {"ZIP after LZH", "A.LZH", bytesWith("-lh5-PK\x03\x04", 40), 5},
      {"ZOO after ZIP", "A.ZIP", bytesWith("PK\x03\x04ZOO", 40), 6},
      {"-lh1- is not -lh5-", "A.LZH", bytesWith("xx-lh1-", 40), 0},
      {"exactly 10 bytes", "A.ZIP", bytesWith("PK\x03\x04", 10), 0},
      {"10 bytes with FEh before the last", "A.PAK", bytesWith("data", 10, '\xFE'), 0},
      {"11 bytes", "A.ZIP", bytesWith("PK\x03\x04", 11), 5},
      {"11 bytes, PAK mark", "A.PAK", bytesWith("data", 11, '\xFE'), 4},
      {"empty file", "A.ZIP", "", 0},
      // Files small enough to be read at once, and the ones just past that.
      {"8192 bytes, PAK mark", "A.PAK", bytesWith("data", 8192, '\xFE'), 4},
      {"8193 bytes, PAK mark", "A.PAK", bytesWith("data", 8193, '\xFE'), 4},
      {"8193 bytes, FEh as the last byte", "A.PAK", bytesWith("data", 8192) + "\xFE", 0},
      {"70000 bytes, ZIP", "A.ZIP", bytesWith("PK\x03\x04", 70000, '\xFE'), 5},
      {"70000 bytes, signature past byte 10", "A.ZIP", bytesWith("1234567PK\x03\x04", 70000), 0},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(typeOf(c.name, c.bytes).number, c.number) << c.label;
}

TEST_F(ArcTypeTest, ExcludedExtensionsAreNeverOpened) {
  const std::string zip = bytesWith("PK\x03\x04", 40);
  // Expects even XGIF, which has no dot, to be skipped like the real extensions.
  for (const char* name : {"X.EXE", "X.COM", "X.PCX", "X.GIF", "X.TXT", "X.TIC", "XGIF"}) {
    bbs.put(std::string("C:\\FIDO\\IN\\") + name, zip);
    // Counting the fake file system's calls before and after shows that ARCTYPE did not even open
    // an excluded file.
    const size_t before = bbs.fs.calls().size();
    const ArcType t = ARCTYPE(bbs.fs, std::string("C:\\FIDO\\IN\\") + name);
    EXPECT_EQ(t.number, 0) << name;
    EXPECT_EQ(t.name, "UNKNOWN") << name;
    EXPECT_EQ(t.command, "") << name;
    EXPECT_EQ(bbs.fs.calls().size(), before) << name << ": no file operation";
  }
  // The test compares the path as given: the tick reader upper-cases names.
  EXPECT_EQ(typeOf("Y.gif", zip).number, 5);
}

// Expects the error to propagate rather than yield type 0, in both cases: a missing file reports
// kFileNotFound, and a read failure injected after opening also throws.
TEST_F(ArcTypeTest, FileThatCannotBeOpenedGoesToTheErrorTrap) {
  try {
    ARCTYPE(bbs.fs, "C:\\FIDO\\IN\\MISSING.ZIP");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.basicError(), basic_error::kFileNotFound);
  }
  bbs.put("C:\\FIDO\\IN\\A.ZIP", bytesWith("PK\x03\x04", 40));
  bbs.fs.failOn(FsOp::kRead, 57);
  EXPECT_THROW(ARCTYPE(bbs.fs, "C:\\FIDO\\IN\\A.ZIP"), FileError);
}

}  // namespace
}  // namespace zel
