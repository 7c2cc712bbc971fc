// The configuration records and the reading, writing and creating of the
// file that both programs share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/config_layout.h"
#include "common/file_system.h"

namespace zel {

// A fixed-size record kept as its bytes, so fields nobody interprets travel
// unchanged.
template <size_t N>
class Record {
 public:
  Record() { bytes_.fill(0); }

  // The raw field, NUL bytes and padding included.
  std::string text(layout::Field f) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data() + f.offset), f.width);
  }
  // Pads with blanks or cuts to the field width.
  void setText(layout::Field f, std::string_view value) {
    for (size_t i = 0; i < f.width; ++i) {
      bytes_[f.offset + i] = i < value.size() ? static_cast<uint8_t>(value[i]) : ' ';
    }
  }
  int16_t integer(layout::Field f) const { return static_cast<int16_t>(decodeFixed16(bytes_.data() + f.offset)); }
  void setInteger(layout::Field f, int16_t value) {
    encodeFixed16(bytes_.data() + f.offset, static_cast<uint16_t>(value));
  }
  uint8_t byte(size_t offset) const { return bytes_[offset]; }
  void setByte(size_t offset, uint8_t value) { bytes_[offset] = value; }

  std::array<uint8_t, N>& bytes() { return bytes_; }
  const std::array<uint8_t, N>& bytes() const { return bytes_; }
  bool operator==(const Record&) const = default;

 private:
  std::array<uint8_t, N> bytes_;
};

using ConfigHeader = Record<layout::kHeaderSize>;
using AreaRecord = Record<layout::kAreaRecordSize>;

struct ConfigFile {
  ConfigHeader header;
  std::vector<AreaRecord> areas;  // areaCount records, in file order
};

enum class ConfigReadStatus {
  kOk,
  kShortHeader,    // fewer than 313 bytes
  kNegativeCount,  // areaCount below 0
  kShortAreas,     // fewer records than areaCount says
};

struct ConfigReadResult {
  ConfigReadStatus status = ConfigReadStatus::kOk;
  ConfigFile config;
};

// Reads the header and areaCount records. File errors throw FileError; a
// file the format cannot describe is reported in the status.
ConfigReadResult readConfigFile(FileSystem& fs, const std::string& path);

// Writes the header and its areas over the start of the file without
// truncating it (bytes beyond the last record keep what they held).
void writeConfigFile(FileSystem& fs, const std::string& path, const ConfigFile& config);

// A new file: an all-zero header and one all-zero record, 455 bytes.
void createConfigFile(FileSystem& fs, const std::string& path);

}  // namespace zel
