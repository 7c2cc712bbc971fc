/*
 * Converts between file stamps and MM-DD-YY / HH:MM:SS text, reading each field by fixed position,
 * and lists the files that match a pattern. Years 80-99 become 19YY and all others 20YY, and
 * seconds are rounded down to an even number. Only failures to open the file become DOS error
 * codes, through dosErrorFromBasic.
 */
#include "processor/dos_services.h"

#include <cstdlib>

#include "common/file_error.h"
#include "common/text.h"

namespace zel {

namespace {

// Gives 0 when fewer than two characters remain at pos; atoi also gives 0 for non-digits.
int twoDigits(const std::string& text, size_t pos) {
  if (pos + 2 > text.size()) return 0;
  return std::atoi(text.substr(pos, 2).c_str());
}

// Reads the year from the last two characters, so "03-15-2024" also yields 24.
int lastTwoDigits(const std::string& text) {
  return text.size() < 2 ? 0 : std::atoi(text.substr(text.size() - 2).c_str());
}

}  // namespace

void GETFILDT(FileSystem& fs, const std::string& path, std::string& date, std::string& time, int& error) {
  error = 0;
  try {
    // Only ever asked of a delivered file.
    auto file = fs.open(path, OpenMode::kReadRegular);
    LocalDateTime t = file->stamp();
    file->close();
    date = formatDateShort(t);
    time = zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2) + ":" + zeroPad(t.second / 2 * 2, 2);
  } catch (const FileError& e) {
    error = dosErrorFromBasic(e.basicError());
  }
}

void SETFILDT(FileSystem& fs, const std::string& path, const std::string& date, const std::string& time, int& error) {
  error = 0;
  LocalDateTime t;
  int year = lastTwoDigits(date);
  t.year = year >= 80 ? 1900 + year : 2000 + year;
  t.month = twoDigits(date, 0);
  t.day = twoDigits(date, 3);
  t.hour = twoDigits(time, 0);
  t.minute = twoDigits(time, 3);
  t.second = lastTwoDigits(time) / 2 * 2;
  // The open only checks that the file exists and can be opened, so that failure gets an error
  // code.
  try {
    auto file = fs.open(path, OpenMode::kRead);
    file->close();
  } catch (const FileError& e) {
    error = dosErrorFromBasic(e.basicError());
    return;
  }
  // As with DOS, the outcome of setting the stamp itself is not reported.
  try {
    fs.setStamp(path, t);
  } catch (const FileError&) {
  }
}

int DIRLIST(FileSystem& fs, std::vector<std::string>& names) {
  if (names.empty()) return 0;
  std::vector<std::string> found = fs.find(names[0], kAttrFiles);
  if (found.empty()) return 0;
  // Found names replace the pattern only on a match, which keeps the pattern otherwise.
  names = std::move(found);
  return static_cast<int>(names.size());
}

DosStampWords dosStampWords(const std::string& date, const std::string& time) {
  int year = lastTwoDigits(date);
  int fullYear = year >= 80 ? 1900 + year : 2000 + year;
  // Example: "03-15-24" gives 44*512 + 3*32 + 15 = 22639; time "10:30:45" gives 10*2048 + 30*32 +
  // 22 = 21462.
  auto dateWord = static_cast<uint16_t>((fullYear - 1980) * 512 + twoDigits(date, 0) * 32 + twoDigits(date, 3));
  auto timeWord = static_cast<uint16_t>(twoDigits(time, 0) * 2048 + twoDigits(time, 3) * 32 + lastTwoDigits(time) / 2);
  return {dateWord, timeWord};
}

}  // namespace zel
