/*
 * Tests the configuration file format: a 313-byte header followed by 142-byte area records, read
 * and written through hostFileSystem. The cases cover a new file, fields at their byte offsets
 * with blank padding and clipping, rewriting with fewer areas, and the statuses readConfigFile
 * returns for a file that is too short or has a negative count.
 */
#include "common/config_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zel {
namespace {

namespace h = layout::header;
namespace a = layout::area;
using testing::readHostFile;
using testing::TempDir;

TEST(ConfigFileTest, NewFileIs455ZeroBytesWithNoAreas) {
  TempDir dir;
  const std::string path = dir / "zel.cfg";
  createConfigFile(hostFileSystem(), path);
  // 455 is one 313-byte header plus one 142-byte record, all zero; no areas are read back because
  // the count field is zero.
  EXPECT_EQ(readHostFile(path), std::string(455, '\0'));
  ConfigReadResult read = readConfigFile(hostFileSystem(), path);
  EXPECT_EQ(read.status, ConfigReadStatus::kOk);
  EXPECT_TRUE(read.config.areas.empty());
  // A zeroed text field reads back as its 32 NUL bytes, untrimmed.
  EXPECT_EQ(read.config.header.text(h::kInboundDir), std::string(32, '\0'));
}

TEST(ConfigFileTest, FieldsSitAtTheirOffsets) {
  ConfigHeader hd;
  hd.setText(h::kInboundDir, "C:\\FIDO\\IN\\");
  hd.setInteger(h::kDuplicates, 2);
  hd.setInteger(h::kLogging, -1);
  hd.setInteger(h::kAreaCount, 3);
  const auto& b = hd.bytes();
  // The text starts at offset 49 and is padded with blanks through offset 80, so the field is 32
  // bytes wide and offset 81 is left untouched.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[49]), 11), "C:\\FIDO\\IN\\");
  EXPECT_EQ(b[49 + 11], ' ');  // padded with blanks to the width
  EXPECT_EQ(b[80], ' ');
  EXPECT_EQ(b[81], 0);
  EXPECT_EQ(b[243], 2);
  EXPECT_EQ(b[244], 0);
  // -1 is stored as the two bytes 0xFF 0xFF.
  EXPECT_EQ(b[251], 0xFF);
  EXPECT_EQ(b[252], 0xFF);
  EXPECT_EQ(b[261], 3);

  AreaRecord r;
  r.setText(a::kAreaName, "ABCDEFGHIJKLMNOPQRST");
  r.setText(a::kMsgSecurity, "*");
  r.setInteger(a::kEchoMsgs, -1);
  // The twenty-letter name is clipped to the ten-byte field.
  EXPECT_EQ(r.text(a::kAreaName), "ABCDEFGHIJ");
  EXPECT_EQ(r.byte(139), '*');
  EXPECT_EQ(r.byte(140), 0xFF);
  EXPECT_EQ(r.byte(141), 0xFF);
}

TEST(ConfigFileTest, SavingFewerAreasKeepsTheStaleTailAndReadsBackExactly) {
  TempDir dir;
  const std::string path = dir / "zel.cfg";
  ConfigFile config;
  for (int i = 0; i < 5; ++i) {
    AreaRecord r;
    r.setText(a::kAreaName, "AREA" + std::to_string(i));
    config.areas.push_back(r);
  }
  writeConfigFile(hostFileSystem(), path, config);
  // 313 + 5 × 142 = 1023 bytes.
  EXPECT_EQ(readHostFile(path).size(), 313u + 5 * 142);
  config.areas.resize(3);
  writeConfigFile(hostFileSystem(), path, config);
  // Writing three areas leaves the file at 1023 bytes; only the count field limits what is read
  // back.
  EXPECT_EQ(readHostFile(path).size(), 313u + 5 * 142);
  ConfigReadResult read = readConfigFile(hostFileSystem(), path);
  ASSERT_EQ(read.config.areas.size(), 3u);
  // Read back with its blank padding to ten bytes.
  EXPECT_EQ(read.config.areas[2].text(a::kAreaName), "AREA2     ");
}

TEST(ConfigFileTest, FilesTheFormatCannotDescribe) {
  TempDir dir;
  const std::string path = dir / "zel.cfg";
  // 312 bytes is one short of the header.
  testing::writeHostFile(path, std::string(312, '\0'));
  EXPECT_EQ(readConfigFile(hostFileSystem(), path).status, ConfigReadStatus::kShortHeader);

  ConfigHeader hd;
  hd.setInteger(h::kAreaCount, -1);
  testing::writeHostFile(path, std::string(reinterpret_cast<const char*>(hd.bytes().data()), 313));
  EXPECT_EQ(readConfigFile(hostFileSystem(), path).status, ConfigReadStatus::kNegativeCount);

  hd.setInteger(h::kAreaCount, 2);
  testing::writeHostFile(
      path, std::string(reinterpret_cast<const char*>(hd.bytes().data()), 313) + std::string(142 + 141, '\0'));
  EXPECT_EQ(readConfigFile(hostFileSystem(), path).status, ConfigReadStatus::kShortAreas);
}

}  // namespace
}  // namespace zel
