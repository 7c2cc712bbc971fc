/*
 * ASCII-only string helpers for case mapping, case-insensitive comparison, trimming, zero padding
 * and blanking of control bytes; each returns a new string and leaves its input unchanged.
 */
#include "common/text.h"

namespace zel {

namespace {
// Only the bytes 'a'-'z' and 'A'-'Z' change, by 32, so bytes above 127 stay as they are and no
// locale is involved.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string trimBlanks(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && s[begin] == ' ') ++begin;
  while (end > begin && s[end - 1] == ' ') --end;
  return std::string(s.substr(begin, end - begin));
}

std::string trimTrailingNuls(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == '\0') --end;
  return std::string(s.substr(0, end));
}

// Zeros go in front until width is reached: zeroPad(42, 5) gives "00042"; a longer number is
// returned as it is.
std::string zeroPad(long value, size_t width) {
  std::string digits = std::to_string(value);
  while (digits.size() < width) digits.insert(digits.begin(), '0');
  return digits;
}

// The result keeps the input's length, since each control byte or DEL becomes one blank.
std::string blankControlBytes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

}  // namespace zel
