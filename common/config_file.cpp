/*
 * Reads, writes and creates the configuration file through the FileSystem seam. Reading fills the
 * header first, takes areaCount from it, checks that the file is long enough for that many records
 * and only then reads them in order; a shortfall returns at once with its status. Writing stores
 * the list's size as areaCount, so the header and the records written with it agree.
 */
#include "common/config_file.h"

namespace zel {

ConfigReadResult readConfigFile(FileSystem& fs, const std::string& path) {
  ConfigReadResult result;
  auto file = fs.open(path, OpenMode::kRead);
  auto& header = result.config.header;
  if (file->read(header.bytes().data(), layout::kHeaderSize) < layout::kHeaderSize) {
    result.status = ConfigReadStatus::kShortHeader;
    return result;
  }
  int count = header.integer(layout::header::kAreaCount);
  if (count < 0) {
    result.status = ConfigReadStatus::kNegativeCount;
    return result;
  }
  // Checked before sizing the list, so a damaged count costs nothing.
  if (file->length() < layout::kHeaderSize + layout::kAreaRecordSize * static_cast<uint64_t>(count)) {
    result.status = ConfigReadStatus::kShortAreas;
    return result;
  }
  // A count of 0 gives an empty list and reads no records.
  result.config.areas.resize(static_cast<size_t>(count));
  for (AreaRecord& record : result.config.areas) {
    if (file->read(record.bytes().data(), layout::kAreaRecordSize) < layout::kAreaRecordSize) {
      result.status = ConfigReadStatus::kShortAreas;
      return result;
    }
  }
  file->close();
  return result;
}

void writeConfigFile(FileSystem& fs, const std::string& path, const ConfigFile& config) {
  auto file = fs.open(path, OpenMode::kReadWrite);
  ConfigHeader header = config.header;
  header.setInteger(layout::header::kAreaCount, static_cast<int16_t>(config.areas.size()));
  // The file is opened for read and write, so the header goes back at offset 0 over what is there.
  file->seek(0);
  file->write(header.bytes().data(), header.bytes().size());
  for (const AreaRecord& record : config.areas) file->write(record.bytes().data(), record.bytes().size());
  file->close();
}

// The all-zero header reads as areaCount 0, so reading this file back gives no areas although one
// record is present.
void createConfigFile(FileSystem& fs, const std::string& path) {
  auto file = fs.open(path, OpenMode::kWrite);
  ConfigHeader header;
  AreaRecord record;
  file->write(header.bytes().data(), header.bytes().size());
  file->write(record.bytes().data(), record.bytes().size());
  file->close();
}

}  // namespace zel
