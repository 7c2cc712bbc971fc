// The configuration as text: export, import, and the byte-exact way back.
#include "manager/config_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/config_model.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace a = layout::area;
namespace h = layout::header;

::testing::AssertionResult roundTrips(const std::string& bytes) {
  // Exports the bytes and checks that the text is printable ASCII and newlines. It then imports
  // the text and requires the identical bytes back, naming the failed step and, for an import, its
  // line and the whole text.
  const ConfigTextExport exported = exportConfigText(bytes);
  if (!exported.error.empty()) return ::testing::AssertionFailure() << "export: " << exported.error;
  for (char c : exported.text) {
    // Only 0x20 to 0x7E and newline may appear, so any other byte in a field has to be written as
    // an escape in the exported text.
    if (c != '\n' && (c < 0x20 || c > 0x7E)) {
      return ::testing::AssertionFailure() << "byte " << int(static_cast<uint8_t>(c)) << " in the text";
    }
  }
  const ConfigTextImport imported = importConfigText(exported.text);
  if (!imported.error.empty()) {
    return ::testing::AssertionFailure() << "import, line " << imported.line << ": " << imported.error << "\n"
                                         << exported.text;
  }
  if (imported.bytes != bytes) return ::testing::AssertionFailure() << "other bytes back from\n" << exported.text;
  return ::testing::AssertionSuccess();
}

TEST(ConfigTextTest, EveryConfigurationOfTheFixturesAndTheFuzzCorpusRoundTrips) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEL_SOURCE_DIR) + "/fuzz/corpus/config")) {
    EXPECT_TRUE(roundTrips(testing::readHostFile(entry.path()))) << entry.path();
    ++files;
  }
  // Requiring at least five corpus files keeps a nearly empty folder from passing quietly.
  EXPECT_GE(files, 5);
  testing::TestBbs bbs;
  EXPECT_TRUE(roundTrips(testing::configBytes(bbs.standardConfig())));
  // A new file: header and one record of zero bytes, the record a tail.
  EXPECT_TRUE(roundTrips(std::string(455, '\0')));
}

// Files of random bytes: every byte value in every field, odd switch
// values, names with leading blanks, lower case, quotes and backslashes,
// any tail.
TEST(ConfigTextTest, RandomFilesRoundTripByteForByte) {
  // The fixed seed makes every run draw the same 300 files.
  std::mt19937 random(19);
  auto randomBytes = [&](size_t n, int kind) {
    std::string s(n, ' ');
    for (char& c : s) {
      switch (kind) {
        case 0:  // anything
          c = static_cast<char>(random() & 0xFF);
          break;
        case 1:  // printable, often the characters that need care
          c = "\"\\ #=[]aZ'x0-"[random() % 13];
          break;
        default:  // text then padding of blanks or NULs
          // Two times in three this draws a printable byte from 32 to 126. Otherwise it writes a
          // blank for kind 2 and a NUL for kind 3.
          c = random() % 3 ? static_cast<char>(' ' + random() % 95) : (kind == 2 ? ' ' : '\0');
          break;
      }
    }
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    const int count = static_cast<int>(random() % 4);
    std::string file = randomBytes(layout::kHeaderSize, round % 4);
    // The count goes in as a two-byte little-endian value with a zero high byte, matching the 0 to
    // 3 records appended after the header.
    file[h::kAreaCount.offset] = static_cast<char>(count);
    file[h::kAreaCount.offset + 1] = 0;
    for (int i = 0; i < count; ++i) file += randomBytes(layout::kAreaRecordSize, static_cast<int>(random() % 4));
    // Two times in three there is no tail. Otherwise the tail is up to 399 random bytes.
    file += randomBytes(random() % 3 ? 0 : random() % 400, 0);
    EXPECT_TRUE(roundTrips(file)) << "round " << round;
  }
}

TEST(ConfigTextTest, ExportIsReadableWithWordsForTheSwitches) {
  ConfigFile config;
  config.header.setText(h::kNodeNumber, "1:234/5");
  config.header.setText(h::kInboundDir, "C:\\FIDO\\IN\\");
  config.header.setText(h::kDefaultMsgBase, "");
  config.header.setInteger(h::kDuplicates, 2);
  config.header.setInteger(h::kImportType, kFlagTrue);
  config.header.setInteger(h::kLogging, 7);  // odd: kept as its number
  config.header.setInteger(h::kUnknownAreas, kFlagTrue);
  Area area;
  area.areaName = "UTILS";
  area.dosDir = "c:\\files\\utils\\";  // lower case: only quoted keeps it
  area.areaPassword = " SECRET";       // a leading blank
  area.sendMsgsTo = "Don \"Q\"";
  area.msgSecurity = "*";
  area.echoMsgs = kFlagTrue;
  config.areas.push_back(areaRecordFrom(area));
  // The two bytes after the last record form the tail, exported as hex 01FF.
  std::string file = testing::configBytes(config) + std::string("\x01\xFF", 2);

  const ConfigTextExport exported = exportConfigText(file);
  ASSERT_EQ(exported.error, "");
  // A text field never set holds NULs and exports as unset, while one set to empty exports as "".
  // Lower case, a leading blank or quotes force double quotes with backslash escapes. Switches
  // print as words, except the odd logging value 7.
  EXPECT_EQ(exported.text,
            "# Zeltran configuration, as written by zelcfg --export (see zelcfg(1)).\n"
            "node_number = 1:234/5\n"
            "reserved_13 = 00000000\n"
            "pcb_dat_path = unset\n"
            "inbound_dir = C:\\FIDO\\IN\\\n"
            "default_dos_dir = unset\n"
            "default_pcb_dir = unset\n"
            "default_msg_base = \"\"\n"
            "download_txt = unset\n"
            "batch_file = unset\n"
            "list_file_mode = off\n"
            "duplicates = hold\n"
            "import_type = copy\n"
            "tic_files = kill\n"
            "dir_file_date = current\n"
            "logging = 7\n"
            "rcvd_by_line = on\n"
            "diz_checking = on\n"
            "crc_checking = on\n"
            "unknown_areas = import\n"
            "reserved_263 = " +
                std::string(100, '0') +
                "\n"
                "\n[area]\n"
                "name = UTILS\n"
                "dos_dir = \"c:\\\\files\\\\utils\\\\\"\n"
                "pcb_dir_file = \"\"\n"
                "password = \" SECRET\"\n"
                "msg_base = \"\"\n"
                "send_msgs_to = \"Don \\\"Q\\\"\"\n"
                "msg_security = private\n"
                "echo_msgs = yes\n"
                "\n# Bytes beyond the last area, which no program reads.\n[tail]\n"
                "hex = 01FF\n");
  EXPECT_TRUE(roundTrips(file));
}

TEST(ConfigTextTest, FilesTheFormatCannotDescribeAreNotExported) {
  // A count of FF FF reads as -1. A count of 2 has only one record's worth of bytes after the
  // header. 312 bytes is one byte short of the header.
  std::string negative(455, '\0');
  negative[h::kAreaCount.offset] = '\xFF';
  negative[h::kAreaCount.offset + 1] = '\xFF';
  std::string shortAreas(455, '\0');
  shortAreas[h::kAreaCount.offset] = 2;
  EXPECT_EQ(exportConfigText(std::string(312, '\0')).error, "not a configuration file: shorter than 313 bytes");
  EXPECT_EQ(exportConfigText(negative).error, "not a configuration file: its area count is negative");
  EXPECT_EQ(exportConfigText(shortAreas).error, "damaged: it holds fewer areas than its area count says");
}

TEST(ConfigTextTest, ImportTakesWordsNumbersCommentsAndLeavesOutKeysAsANewFileHasThem) {
  const std::string text =
      "# written by hand\r\n"
      "\r\n"
      "  Inbound_Dir  =   c:\\fido\\in\\   \r\n"
      "LOGGING = Off\r\n"
      "duplicates = -5\r\n"
      "node_number = \"2:280/1\\x00\"\r\n"
      "reserved_13 = ab 01\r\n"
      "[ AREA ]\r\n"
      "name = utils\r\n"
      "msg_security = PUBLIC\r\n"
      "echo_msgs = -1\r\n"
      "[area]\n"
      "name = unset\n"
      "dos_dir=\n";
  // Keys and section names match in any case. CR LF endings, comment lines and blanks around keys
  // and values are accepted.
  const ConfigTextImport imported = importConfigText(text);
  ASSERT_EQ(imported.error, "") << imported.line;
  ASSERT_EQ(imported.bytes.size(), 313u + 2 * 142);
  ConfigHeader header;
  std::copy_n(imported.bytes.begin(), 313, header.bytes().begin());
  // Unquoted text is upper-cased and padded with blanks to its field: 11 bytes plus 21 blanks fill
  // the 32 of inbound_dir.
  EXPECT_EQ(header.text(h::kInboundDir), "C:\\FIDO\\IN\\" + std::string(21, ' '));
  // The word Off stores kFlagTrue for this switch.
  EXPECT_EQ(header.integer(h::kLogging), kFlagTrue);
  EXPECT_EQ(header.integer(h::kDuplicates), -5);
  // Quoted text keeps its case, and the \x00 escape becomes a NUL. The 8 bytes are padded with 5
  // blanks to 13.
  EXPECT_EQ(header.text(h::kNodeNumber), std::string("2:280/1\0     ", 13));
  // Hex digits may be split by blanks. The two bytes fill the front of the 4-byte field, and the
  // rest stay NUL.
  EXPECT_EQ(header.text(h::kReserved1), std::string("\xAB\x01\0\0", 4));
  // Keys left out stay NUL, as in a new file.
  EXPECT_EQ(header.text(h::kBatchFile), std::string(32, '\0'));
  EXPECT_EQ(header.integer(h::kUnknownAreas), 0);
  // Each [area] section adds one 142-byte record and one to the header's area count.
  EXPECT_EQ(header.integer(h::kAreaCount), 2);
  const std::string first = imported.bytes.substr(313, 142);
  EXPECT_EQ(first.substr(a::kAreaName.offset, 10), "UTILS     ");
  EXPECT_EQ(first[a::kMsgSecurity.offset], ' ');
  // The number -1 is stored as the two bytes FF FF.
  EXPECT_EQ(first.substr(a::kEchoMsgs.offset, 2), "\xFF\xFF");
  EXPECT_EQ(first.substr(a::kDosDir.offset, 32), std::string(32, '\0'));
  const std::string second = imported.bytes.substr(313 + 142);
  // The word unset writes NULs, and an empty value writes blanks.
  EXPECT_EQ(second.substr(a::kAreaName.offset, 10), std::string(10, '\0'));
  EXPECT_EQ(second.substr(a::kDosDir.offset, 32), std::string(32, ' '));
}

TEST(ConfigTextTest, ImportRefusesWhatDoesNotFitWithTheLineAndTheReason) {
  struct Case {
    std::string text;  // after two lines of comment and blank
    int line;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"inbound_dir = C:\\A-PATH-THAT-IS-MUCH-TOO-LONG-FOR-IT\\", 3,
       "inbound_dir is 39 bytes long; its field holds 32"},
      {"[area]\nname = ELEVENCHARS", 4, "name is 11 bytes long; its field holds 10"},
      {"[area]\nname = A\nmsg_security = \"PX\"", 5, "msg_security is 2 bytes long; its field holds 1"},
      {"reserved_13 = 0102030405", 3, "reserved_13 is 5 bytes long; its field holds 4"},
      {"inbound = C:\\IN\\", 3, "unknown key 'inbound'"},
      {"password = X", 3, "unknown key 'password': it belongs in an [area] section"},
      {"[area]\nname = A\nlogging = on", 5, "unknown key 'logging' in [area]: it belongs before the first [area]"},
      {"logging = on\nlogging = off", 4, "logging given twice (first on line 3)"},
      {"[area]\nname = A\n[area]\nname = B\nname = C", 7, "name given twice (first on line 6)"},
      {"[area]\ndos_dir = C:\\A\\", 3, "[area] without a name"},
      {"logging = maybe", 3, "'maybe' is no value for logging: on, off, or a stored number from -32768 to 32767"},
      {"duplicates = 32768", 3, "'32768' is no value for duplicates"},
      {"[area]\nname = A\necho_msgs = on", 5, "'on' is no value for echo_msgs: yes, no, or a stored number"},
      {"just words", 3, "expected key = value"},
      {"= value", 3, "expected key = value"},
      {"[area", 3, "a section line ends with ']'"},
      {"[areas]", 3, "unknown section [areas]: [area] or [tail]"},
      {"node_number = \"1:2", 3, "the closing double quote is missing"},
      {"node_number = \"1\\q\"", 3, "unknown escape \\q"},
      {"node_number = \"1\\x4\"", 3, "unknown escape \\x"},
      {"node_number = \"1\" 2", 3, "text after the closing double quote"},
      {"node_number = 1\x01", 3, "byte 0x01 in a value: write it as \\x01 inside double quotes"},
      {"[area]\nname = M\xC3\xBCller", 4, "byte 0xC3 in a value"},
      {"node_number = \"\xFF\"", 3, "byte 0xFF in a value: write it as \\xFF"},
      {"reserved_13 = 0G", 3, "'G' is not a hexadecimal digit"},
      {"reserved_13 = 012", 3, "an odd number of hexadecimal digits"},
      {"[tail]\nhex = 00\n[area]\nname = A", 5, "[area] after [tail]: the tail comes last"},
      {"[tail]\nbytes = 00", 4, "unknown key 'bytes' in [tail]: only hex"},
      {"[tail]\n[tail]", 4, "[tail] given twice (first on line 3)"},
      {"# only comments", 3, "no configuration in the text: not one key = value line"},
  };
  EXPECT_EQ(importConfigText("").error, "no configuration in the text: not one key = value line");
  for (const Case& c : cases) {
    const ConfigTextImport r = importConfigText("# a comment\n\n" + c.text + "\n");
    EXPECT_EQ(r.line, c.line) << c.text;
    // Only the start of each reason is compared, so longer messages still match.
    EXPECT_EQ(r.error.substr(0, c.reason.size()), c.reason) << c.text;
    // A refused import returns no bytes at all, not a partial file.
    EXPECT_TRUE(r.bytes.empty()) << c.text;
  }
}

TEST(ConfigTextTest, ImportCountsAreasUpToWhatTheCountFieldHolds) {
  std::string text;
  for (int i = 0; i < 32767; ++i) text += "[area]\nname = A\n";
  const ConfigTextImport most = importConfigText(text);
  ASSERT_EQ(most.error, "");
  EXPECT_EQ(most.bytes.size(), 313u + 32767u * 142);
  const ConfigTextImport tooMany = importConfigText(text + "[area]\nname = B\n");
  EXPECT_EQ(tooMany.line, 2 * 32767 + 1);
  EXPECT_EQ(tooMany.error, "more areas than the file can count (32767)");
}

}  // namespace
}  // namespace zel
