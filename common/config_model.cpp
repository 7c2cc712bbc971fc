/*
 * Translates between raw records and the Area and Switches models. areaFrom and areaRecordFrom
 * copy each area field at its fixed offset, keeping text at full width on reading and padding it
 * on writing. decodeSwitches reads every header switch with its own rule for which stored value
 * means on. encodeSwitches decodes the current header first and rewrites only the switches whose
 * meaning changes, so an unusual stored value survives a save that keeps its meaning.
 */
#include "common/config_model.h"

namespace zel {

namespace {

namespace a = layout::area;
namespace h = layout::header;

// Gives -1 for on and 0 for off, the values decodeSwitches tests.
int16_t flag(bool value) { return value ? kFlagTrue : kFlagFalse; }

}  // namespace

Area areaFrom(const AreaRecord& r) {
  Area area;
  area.areaName = r.text(a::kAreaName);
  area.dosDir = r.text(a::kDosDir);
  area.pcbDirFile = r.text(a::kPcbDirFile);
  area.areaPassword = r.text(a::kAreaPassword);
  area.msgBase = r.text(a::kMsgBase);
  area.sendMsgsTo = r.text(a::kSendMsgsTo);
  // The raw byte as a one-character string, NUL included.
  area.msgSecurity = r.text(a::kMsgSecurity);
  area.echoMsgs = r.integer(a::kEchoMsgs);
  return area;
}

AreaRecord areaRecordFrom(const Area& area) {
  AreaRecord r;
  r.setText(a::kAreaName, area.areaName);
  r.setText(a::kDosDir, area.dosDir);
  r.setText(a::kPcbDirFile, area.pcbDirFile);
  r.setText(a::kAreaPassword, area.areaPassword);
  r.setText(a::kMsgBase, area.msgBase);
  r.setText(a::kSendMsgsTo, area.sendMsgsTo);
  // Only the first character is stored; the field is one byte wide.
  r.setByte(a::kMsgSecurity.offset, area.msgSecurity.empty() ? ' ' : static_cast<uint8_t>(area.msgSecurity[0]));
  r.setInteger(a::kEchoMsgs, area.echoMsgs);
  return r;
}

Switches decodeSwitches(const ConfigHeader& header) {
  const auto isTrue = [&](layout::Field f) { return header.integer(f) == kFlagTrue; };
  Switches s;
  // Unlike the switches below, any non-zero value counts here: a stored 1 is on for listFileMode
  // but off for importType.
  s.listFileMode = header.integer(h::kListFileMode) != 0;
  switch (header.integer(h::kDuplicates)) {
    case stored(Duplicates::kKill):
      s.duplicates = Duplicates::kKill;
      break;
    case stored(Duplicates::kHold):
      s.duplicates = Duplicates::kHold;
      break;
    default:
      s.duplicates = Duplicates::kOverwrite;
      break;
  }
  s.importType = isTrue(h::kImportType) ? ImportType::kCopy : ImportType::kMove;
  s.ticFiles = isTrue(h::kTicFiles) ? TicFiles::kKeep : TicFiles::kKill;
  s.dirFileDate = isTrue(h::kDirFileDate) ? DirFileDate::kArchive : DirFileDate::kCurrent;
  // Inverted: the 0 of a new header means logging on, and only -1 turns it off.
  s.logging = !isTrue(h::kLogging);
  s.rcvdByLine = !isTrue(h::kRcvdByLine);
  s.dizChecking = !isTrue(h::kDizChecking);
  s.crcChecking = !isTrue(h::kCrcChecking);
  s.unknownAreas = isTrue(h::kUnknownAreas) ? UnknownAreas::kImport : UnknownAreas::kReject;
  return s;
}

void encodeSwitches(const Switches& s, ConfigHeader& header) {
  // Comparing meanings rather than bytes: duplicates stored as 7 reads as Overwrite, so saving
  // Overwrite keeps the 7 while saving Kill writes 1.
  const Switches now = decodeSwitches(header);
  const auto store = [&](bool changed, layout::Field f, int16_t value) {
    if (changed) header.setInteger(f, value);
  };
  store(s.listFileMode != now.listFileMode, h::kListFileMode, flag(s.listFileMode));
  store(s.duplicates != now.duplicates, h::kDuplicates, stored(s.duplicates));
  store(s.importType != now.importType, h::kImportType, flag(s.importType == ImportType::kCopy));
  store(s.ticFiles != now.ticFiles, h::kTicFiles, flag(s.ticFiles == TicFiles::kKeep));
  store(s.dirFileDate != now.dirFileDate, h::kDirFileDate, flag(s.dirFileDate == DirFileDate::kArchive));
  // The inverted switches store -1 when off, the reverse of decodeSwitches.
  store(s.logging != now.logging, h::kLogging, flag(!s.logging));
  store(s.rcvdByLine != now.rcvdByLine, h::kRcvdByLine, flag(!s.rcvdByLine));
  store(s.dizChecking != now.dizChecking, h::kDizChecking, flag(!s.dizChecking));
  store(s.crcChecking != now.crcChecking, h::kCrcChecking, flag(!s.crcChecking));
  store(s.unknownAreas != now.unknownAreas, h::kUnknownAreas, flag(s.unknownAreas == UnknownAreas::kImport));
}

}  // namespace zel
