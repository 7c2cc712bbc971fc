/*
 * Checks how a ConfigHeader's stored 16-bit integers decode into Switches and encode back, and
 * that an AreaRecord becomes an Area and back byte for byte. decodeSwitches reads a whole header
 * into a Switches value. encodeSwitches writes a Switches into an existing header and leaves alone
 * a stored value that still means the same thing. areaFrom and areaRecordFrom convert between the
 * fixed-width record and the editable Area. Several checks compare a whole Switches with == or !=
 * against Switches{}, so that type's equality has to cover every switch for these tests to mean
 * anything.
 */
#include "common/config_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel {
namespace {

namespace h = layout::header;
namespace a = layout::area;

// A default-constructed header must decode to exactly these values. The loop in the next test
// compares each decoded header against Switches{}, so it relies on Switches{} holding these same
// defaults.
TEST(ConfigModelTest, ANewHeaderReadsAsTheDefaults) {
  const Switches s = decodeSwitches(ConfigHeader{});
  EXPECT_FALSE(s.listFileMode);
  EXPECT_EQ(s.duplicates, Duplicates::kOverwrite);
  EXPECT_EQ(s.importType, ImportType::kMove);
  EXPECT_EQ(s.ticFiles, TicFiles::kKill);
  EXPECT_EQ(s.dirFileDate, DirFileDate::kCurrent);
  EXPECT_TRUE(s.logging);
  EXPECT_TRUE(s.rcvdByLine);
  EXPECT_TRUE(s.dizChecking);
  EXPECT_TRUE(s.crcChecking);
  EXPECT_EQ(s.unknownAreas, UnknownAreas::kReject);
}

// Each stored value means what the processor has always made of it: -1
// turns four of the flags off and the others on, only exactly -1 counts,
// and only listFileMode takes any non-zero value.
TEST(ConfigModelTest, StoredValuesAndTheirMeaning) {
  // One case writes a single field into a fresh header and says whether the decoded Switches then
  // differs anywhere from the defaults.
  struct Case {
    layout::Field field;
    int16_t value;
    bool changed;  // whether the value reads as anything but the default
  };
  // Worked reading: for kDuplicates, 1 and 2 select kill and hold, while 3 and -1 both fall back
  // to overwrite. For kLogging, 5 still reads as on because only exactly -1 turns it off. For
  // kListFileMode, both 1 and -1 turn it on.
  const std::vector<Case> cases = {
      {h::kListFileMode, -1, true}, {h::kListFileMode, 1, true}, {h::kDuplicates, 1, true},
      {h::kDuplicates, 2, true},    {h::kDuplicates, 3, false},  {h::kDuplicates, -1, false},
      {h::kImportType, -1, true},   {h::kImportType, 1, false},  {h::kTicFiles, -1, true},
      {h::kTicFiles, 1, false},     {h::kDirFileDate, -1, true}, {h::kDirFileDate, 5, false},
      {h::kLogging, -1, true},      {h::kLogging, 5, false},     {h::kRcvdByLine, -1, true},
      {h::kRcvdByLine, 1, false},   {h::kDizChecking, -1, true}, {h::kDizChecking, -2, false},
      {h::kCrcChecking, -1, true},  {h::kCrcChecking, 1, false}, {h::kUnknownAreas, -1, true},
      {h::kUnknownAreas, 1, false},
  };
  for (const Case& c : cases) {
    // The trace shows the field's offset and the value written, so a failing case can be found in
    // the table.
    SCOPED_TRACE(std::to_string(c.field.offset) + " = " + std::to_string(c.value));
    ConfigHeader header;
    header.setInteger(c.field, c.value);
    const Switches s = decodeSwitches(header);
    EXPECT_EQ(s != Switches{}, c.changed);
  }
  // The same header is reused, so each set adds to the ones before. Every check reads only the
  // switch just written, so the earlier settings do not disturb it.
  ConfigHeader header;
  header.setInteger(h::kDuplicates, 1);
  EXPECT_EQ(decodeSwitches(header).duplicates, Duplicates::kKill);
  header.setInteger(h::kDuplicates, 2);
  EXPECT_EQ(decodeSwitches(header).duplicates, Duplicates::kHold);
  header.setInteger(h::kUnknownAreas, -1);
  EXPECT_EQ(decodeSwitches(header).unknownAreas, UnknownAreas::kImport);
  header.setInteger(h::kLogging, -1);
  EXPECT_FALSE(decodeSwitches(header).logging);
}

// Starts from stored values that are not the canonical ones (5, 9 and 1) but decode to on,
// overwrite and on. Four switches are then edited and the result is encoded back into the same
// header.
TEST(ConfigModelTest, EncodingStoresOnlyChangedSwitches) {
  ConfigHeader header;
  header.setInteger(h::kLogging, 5);       // on
  header.setInteger(h::kDuplicates, 9);    // overwrite
  header.setInteger(h::kListFileMode, 1);  // on
  Switches s = decodeSwitches(header);
  s.crcChecking = false;
  s.unknownAreas = UnknownAreas::kImport;
  s.importType = ImportType::kCopy;
  s.duplicates = Duplicates::kHold;
  // encodeSwitches writes into the existing header, so an unchanged meaning keeps its odd stored
  // value: logging stays 5 and listFileMode stays 1. Duplicates changes from overwrite to hold, so
  // its 9 is rewritten as 2.
  encodeSwitches(s, header);

  ConfigHeader expected;
  expected.setInteger(h::kLogging, 5);
  expected.setInteger(h::kListFileMode, 1);
  expected.setInteger(h::kDuplicates, 2);
  expected.setInteger(h::kCrcChecking, -1);
  expected.setInteger(h::kUnknownAreas, -1);
  expected.setInteger(h::kImportType, -1);
  EXPECT_EQ(header, expected);
  // Round trip: decoding what was just encoded gives back exactly the edited switches.
  EXPECT_EQ(decodeSwitches(header), s);

  // Back to the defaults: the changed flags go to 0.
  encodeSwitches(Switches{}, header);
  EXPECT_EQ(header.integer(h::kCrcChecking), 0);
  EXPECT_EQ(header.integer(h::kUnknownAreas), 0);
  EXPECT_EQ(header.integer(h::kImportType), 0);
  EXPECT_EQ(header.integer(h::kDuplicates), 0);
  EXPECT_EQ(header.integer(h::kLogging), 5) << "still on";
  // listFileMode was on through a stored 1, and its default is off, so it is rewritten as 0 as
  // well.
  EXPECT_EQ(header.integer(h::kListFileMode), 0);
}

// An area record read into an Area and written back must equal the original byte for byte,
// whatever the security byte holds and even with a NUL inside a text field.
TEST(ConfigModelTest, AnAreaGoesBackByteForByte) {
  AreaRecord record;
  record.setText(a::kAreaName, "NASA");
  record.setText(a::kDosDir, "C:\\FILES\\NASA\\");
  record.setInteger(a::kEchoMsgs, 7);
  // A NUL inside kMsgBase must survive the round trip and must not end the field early.
  record.setByte(a::kMsgBase.offset + 3, 0);  // a NUL within a field
  // Only '*' makes the area private. A space, 0 or any other byte reads as public, yet each must
  // be written back exactly as it was.
  for (uint8_t security : {uint8_t{'*'}, uint8_t{' '}, uint8_t{0}, uint8_t{'x'}}) {
    record.setByte(a::kMsgSecurity.offset, security);
    const Area area = areaFrom(record);
    // Text fields come back at their full width, padded with spaces: a four-letter name returns
    // with six trailing spaces, so the name field is ten wide.
    EXPECT_EQ(area.areaName, "NASA      ");
    EXPECT_EQ(area.isPrivate(), security == '*');
    EXPECT_TRUE(area.echoesMessages());
    EXPECT_EQ(areaRecordFrom(area), record) << int{security};
  }

  // An Area built from scratch: text longer than its field is cut to ten characters for the name,
  // and shorter text is padded with spaces (3 letters plus 22 spaces fill the 25-wide sendMsgsTo).
  // With no security byte set, the record gets a space, which reads as public.
  Area edited;
  edited.areaName = "A NAME LONGER THAN TEN";
  edited.sendMsgsTo = "ALL";
  const AreaRecord r = areaRecordFrom(edited);
  EXPECT_EQ(r.text(a::kAreaName), "A NAME LON");
  EXPECT_EQ(r.text(a::kSendMsgsTo), "ALL" + std::string(22, ' '));
  EXPECT_EQ(r.byte(a::kMsgSecurity.offset), ' ') << "no security byte yet: public";
  EXPECT_EQ(r.integer(a::kEchoMsgs), 0);
}

}  // namespace
}  // namespace zel
