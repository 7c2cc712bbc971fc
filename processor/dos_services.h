// File date and time as text, and the directory listing of the tick files.
#pragma once

#include <string>
#include <vector>

#include "common/file_system.h"

namespace zel {

// The file's modification time as MM-DD-YY and HH:MM:SS, with DOS's 2-second
// resolution. On failure error receives the DOS error code (2 file not
// found, 3 path not found, 4 too many files, 5 access denied) and date and
// time keep their values.
void GETFILDT(FileSystem& fs, const std::string& path, std::string& date, std::string& time, int& error);

// Stamps the file with a date MM-DD-YY (80-99 are 19YY, 00-79 20YY) and a
// time HH:MM:SS (odd seconds round down). error as for GETFILDT.
void SETFILDT(FileSystem& fs, const std::string& path, const std::string& date, const std::string& time, int& error);

// REQUIRES: names[0] holds the search pattern. Returns the number of files
// matching it; when not 0, names holds exactly those names (upper case, no
// directory) in directory order. With no match names is left as it was.
int DIRLIST(FileSystem& fs, std::vector<std::string>& names);

// The DOS stamp words, for tests and tools.
struct DosStampWords {
  uint16_t date;
  uint16_t time;
};
DosStampWords dosStampWords(const std::string& date, const std::string& time);

}  // namespace zel
