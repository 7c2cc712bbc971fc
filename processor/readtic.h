// Reading and checking one tick file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "processor/progress.h"
#include "processor/run.h"

namespace zel {

// A value of the tick file as the status panel shows it.
struct ShownValue {
  ProgressField field;
  std::string value;
};

// The shown values in the tick file's order; a keyword given again is shown
// again, over the first.
class ShownValues {
 public:
  void add(ProgressField field, const std::string& value);
  template <typename F>
  void forEach(F f) const {
    for (size_t i = 0; i < count_ && i < first_.size(); ++i) f(first_[i]);
    for (const ShownValue& v : more_) f(v);
  }

 private:
  std::array<ShownValue, 3> first_{};
  size_t count_ = 0;
  std::vector<ShownValue> more_;
};

// What the text of a tick file says, checked against the area table only.
struct ParsedTick {
  Tick tick;                     // area, fileName, description, crc, replaces
  std::string fileWritten;       // the FILE value as the tick spells it
  std::string longFile;          // the LFILE or FULLNAME value as spelt
  std::optional<uint64_t> size;  // the SIZE value
  bool complete = false;         // every keyword the area needs, once each
  bool unknownArea = false;
  bool passwordRequired = false;
  bool passwordMatches = true;
  ShownValues shown;
};

// Parses the bytes of a tick file. No file, screen or log is touched.
ParsedTick parseTick(std::string_view bytes, const AreaTable& areas);

// Whether a FILE value names one file of the inbound directory that a peer
// may have delivered: never a tick file or one of the run's own files
// (configuration, log, message work files), which an area would publish.
bool isDeliveredFileName(const Run& run, const std::string& name);

// Compares CRC-32 values as numbers, so leading zeros and case do not matter.
bool crcMatches(std::string_view tickCrc, std::string_view fileCrc);

// A tick file that is not accepted, with everything a run does about it:
// the status line, the name the tick file gets and the log lines. One whose
// delivered file has not arrived (kFileMissing with held) is left as it is
// until it is older than the run's hold time.
struct Rejection {
  enum class Reason { kNotRegularFile, kKeywords, kFileMissing, kPassword, kUnknownArea, kCrc, kSize };
  Reason reason;
  std::string tickPath;
  // The name the reason gives the tick file; empty when it is left alone.
  // applyRejection empties it when that name is taken and the tick file is
  // deleted instead.
  std::string renamedTo;
  std::string status;
  std::string logLine;     // what was wrong
  std::string actionLine;  // what became of the tick file; empty when left alone
  std::string why;         // the reason in a few words, for standard error
  bool held = false;
  // The file the reader found wrong: the tick file, or the delivered file
  // (also a missing one) once it got to that.
  std::string filePath;
};

using TickRead = std::variant<Tick, Rejection>;

// The rejection a reason gives the tick file at tickPath.
// kSize names the tick's size, tickSize.
Rejection rejectionOf(const Run& run, const std::string& tickPath, const Tick& tick, Rejection::Reason reason,
                      const std::string& tickSize = {});

// The rejection of a tick file whose delivered file is not in the inbound:
// held while the tick file is younger than the run's hold time.
Rejection missingFile(Run& run, const std::string& tickPath, const Tick& tick);

// The value a rejected tick file's area used to be marked with: a tick
// file that names it is skipped as a rejected one is, but not renamed.
inline constexpr char kSkippedArea[] = "ERROR";

// The first half of the check: the tick file's text, its delivered file in
// the inbound, the password and the area. Either a rejection or a tick
// whose delivered file's size and CRC-32 are still to be checked.
struct TickReading {
  ShownValues shown;  // the tick's values as the status panel shows them
  std::optional<Rejection> rejection;
  Tick tick;
  std::optional<std::string> deliveredCrc;  // computed already to choose the file
  std::optional<uint64_t> declaredSize;     // the tick's Size
  std::optional<FileIdentity> tickSeen;     // the tick file as it was opened to be read
};
TickReading checkTickFile(Run& run, const std::string& tickPath);
// The second half: the delivered file's size and, when CRC checking is on,
// its CRC-32. REQUIRES: reading has no rejection.
TickRead checkDeliveredFile(Run& run, const std::string& tickPath, TickReading&& reading);

// Reads the tick file at tickPath and checks it against the inbound as a
// run does. Renames, deletes, logs and draws nothing.
TickRead checkTick(Run& run, const std::string& tickPath);

// Does what a run does with a rejected tick file: the status line, the
// rename (a delete when the new name exists; nothing when it is left
// alone) and the log lines.
void applyRejection(Run& run, Rejection& rejection);

// The check and what a run makes of it: the tick's values and each stage on
// the status screen, a rejection applied.
// *seen, when given, is the tick file as it was opened to be read (none
// when it could not be).
TickRead READTIC(Run& run, const std::string& tickPath, std::optional<FileIdentity>* seen = nullptr);

// The path with its file name's extension (after the name's last ".",
// appended when there is none) replaced by extension (".ERR", ".DUP", ...):
// the rename target of a rejected or held tick file. The folder part is
// never touched.
std::string renamedTickPath(const std::string& tickPath, const std::string& extension);

}  // namespace zel
