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

// A tick file that was not accepted. It has been renamed to renamedTo, or
// deleted (renamedTo empty) because that name was taken, or left alone
// when it was not a regular file.
struct Rejection {
  enum class Reason { kNotRegularFile, kKeywords, kFileMissing, kPassword, kUnknownArea, kCrc, kSize };
  Reason reason;
  std::string renamedTo;
};

using TickRead = std::variant<Tick, Rejection>;

// Reads the tick file at tickPath and validates it against the inbound. A
// rejected tick file is renamed to the extension of its reason (or deleted
// when that name exists), reported on the status line and in the log.
TickRead READTIC(Run& run, const std::string& tickPath);

// The path with its file name's extension (after the name's last ".",
// appended when there is none) replaced by extension (".ERR", ".DUP", ...):
// the rename target of a rejected or held tick file. The folder part is
// never touched.
std::string renamedTickPath(const std::string& tickPath, const std::string& extension);

}  // namespace zel
