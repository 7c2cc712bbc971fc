#include "common/dos_name.h"

#include <utility>

#include "common/text.h"

namespace zel {

namespace {

bool matchPart(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  while (p < pattern.size()) {
    char pc = pattern[p];
    if (pc == '*') return true;
    if (pc == '?') {
      // DOS lets "?" match nothing at the end of a part.
      if (t < text.size()) ++t;
      ++p;
      continue;
    }
    if (t >= text.size() || !equalsIgnoreCase(std::string_view(&pc, 1), text.substr(t, 1))) {
      return false;
    }
    ++p;
    ++t;
  }
  return t == text.size();
}

}  // namespace

std::optional<char> driveLetter(std::string_view dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    char c = upperAscii(dosPath.substr(0, 1))[0];
    if (c >= 'A' && c <= 'Z') return c;
  }
  return std::nullopt;
}

std::string driveVariable(char drive) { return std::string("ZEL_DRIVE_") + drive; }

PathParts splitPath(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    if (driveLetter(dosPath)) return {std::string(dosPath.substr(0, 2)), std::string(dosPath.substr(2))};
    return {"", std::string(dosPath)};
  }
  return {std::string(dosPath.substr(0, cut + 1)), std::string(dosPath.substr(cut + 1))};
}

bool hasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool dosWildcardMatch(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  auto split = [](std::string_view s) {
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) return std::pair{s, std::string_view()};
    return std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  auto [patName, patExt] = split(pattern);
  auto [fileName, fileExt] = split(name);
  if (pattern.find('.') == std::string_view::npos && pattern.find('*') != std::string_view::npos) {
    // "*" alone, as "*.*": everything.
    return matchPart(pattern, name);
  }
  return matchPart(patName, fileName) && matchPart(patExt, fileExt);
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace zel
