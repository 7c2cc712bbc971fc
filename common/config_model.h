// The configuration as both programs work with it: the file areas and the
// switches of the header, each stored value's meaning defined here once.
#pragma once

#include <cstdint>
#include <string>

#include "common/config_file.h"

namespace zel {

// The stored flag values; which of them turns a switch on is up to the
// switch (see Switches).
constexpr int16_t kFlagTrue = -1;
constexpr int16_t kFlagFalse = 0;

// One file area. areaFrom keeps every field at its full width, padding and
// NUL bytes included, so an area saved untouched goes back byte for byte;
// the processor trims the fields when it loads them.
struct Area {
  std::string areaName;
  std::string dosDir;
  std::string pcbDirFile;
  std::string areaPassword;
  std::string msgBase;
  std::string sendMsgsTo;
  std::string msgSecurity;  // "*" private; " " or empty public
  int16_t echoMsgs = kFlagFalse;

  bool isPrivate() const { return msgSecurity == "*"; }
  bool echoesMessages() const { return echoMsgs != 0; }
};

Area areaFrom(const AreaRecord& record);
// Text fields are padded with blanks or cut to their width; the security
// byte goes back as it was (NUL included), a blank when there is none.
AreaRecord areaRecordFrom(const Area& area);

// The enumerators of Duplicates are its stored values.
enum class Duplicates : int16_t { kOverwrite = 0, kKill = 1, kHold = 2 };
constexpr int16_t stored(Duplicates d) { return static_cast<int16_t>(d); }
enum class ImportType { kMove, kCopy };
enum class TicFiles { kKill, kKeep };
enum class DirFileDate { kCurrent, kArchive };
enum class UnknownAreas { kReject, kImport };

// The switches as the processor applies them. Stored values:
// - listFileMode: any non-zero value is on;
// - duplicates: 1 Kill, 2 Hold, anything else Overwrite;
// - importType Copy, ticFiles Keep, dirFileDate Archive and unknownAreas
//   Import only for exactly -1;
// - logging, rcvdByLine, dizChecking and crcChecking are on unless exactly -1.
// A new, all-zero header gives the defaults below.
struct Switches {
  bool listFileMode = false;
  Duplicates duplicates = Duplicates::kOverwrite;
  ImportType importType = ImportType::kMove;
  TicFiles ticFiles = TicFiles::kKill;
  DirFileDate dirFileDate = DirFileDate::kCurrent;
  bool logging = true;
  bool rcvdByLine = true;
  bool dizChecking = true;
  bool crcChecking = true;
  UnknownAreas unknownAreas = UnknownAreas::kReject;

  bool operator==(const Switches&) const = default;
};

Switches decodeSwitches(const ConfigHeader& header);
// Stores each switch whose meaning differs from what the header holds, as
// -1 or 0 (duplicates as its enumerator); the others keep their bytes.
void encodeSwitches(const Switches& switches, ConfigHeader& header);

}  // namespace zel
