/*
 * Handles DOS file names purely as text: drive letters, splitting paths, wildcard matching, and
 * checking or making 8.3 names. dosWildcardMatch splits pattern and name at the last dot and
 * matches each part with matchPart. isDosName and shortDosName share one set of allowed characters
 * through isDosNameCharacter and dosNameCharacters. Nothing here touches the file system.
 */
#include "common/dos_name.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace zel {

namespace {

// Matches one part of a name, comparing one character at a time and ignoring case. A '*' accepts
// whatever is left, so pattern characters after it are not checked ("A*B" matches "AX"). Without
// '*' the text must be used up: "AB?" matches "AB" and "ABC" but not "ABCD".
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

// Besides blanks, dots and control bytes, the characters DOS keeps out of
// names.
bool isDosNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Blank, every control byte and DEL.
  if (u <= 0x20 || u == 0x7F) return false;
  return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

// Skips disallowed characters rather than stopping at them: "Lovly Net" with most 6 gives
// "LOVLYN".
std::string dosNameCharacters(std::string_view part, size_t most) {
  std::string kept;
  for (char c : part) {
    if (kept.size() == most) break;
    if (isDosNameCharacter(c)) kept += c;
  }
  return upperAscii(kept);
}

}  // namespace

std::optional<char> driveLetter(std::string_view dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    // A lower-case letter is accepted and returned upper-cased ("c:" gives 'C'); "1:" gives
    // nullopt.
    char c = upperAscii(dosPath.substr(0, 1))[0];
    if (c >= 'A' && c <= 'Z') return c;
  }
  return std::nullopt;
}

std::string driveVariable(char drive) { return std::string("ZEL_DRIVE_") + drive; }

PathParts splitPath(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    // "C:FILE.TXT" gives {"C:", "FILE.TXT"}; with a separator the directory keeps it, so
    // "C:\A\B.TXT" gives {"C:\A\", "B.TXT"}.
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
  // Such a pattern is matched against the whole name, so "*" and "A*" also match names with
  // extensions. "FILE?" has no star and is matched part by part, so it does not match "FILE1.ZIP":
  // its empty extension cannot take "ZIP".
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

bool isDosName(std::string_view name) {
  // Splits at the first dot, so "A.B.C" gets the extension "B.C", which the dot then rejects.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  // A trailing dot, as in "NAME.", is rejected.
  if (dot != std::string_view::npos && extension.empty()) return false;
  auto allowed = [](std::string_view part) {
    for (char c : part) {
      if (!isDosNameCharacter(c)) return false;
    }
    return true;
  };
  return allowed(base) && allowed(extension);
}

std::string shortDosName(std::string_view name, int n) {
  // A leading dot starts no extension (".profile").
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0;
  const std::string tail = "~" + std::to_string(n);
  // The base gives way to the tail: n = 1 leaves six characters for the base, n = 12345 leaves
  // two, and the limit of 7 always leaves at least one.
  std::string base = dosNameCharacters(hasExtension ? name.substr(0, dot) : name, 8 - std::min<size_t>(tail.size(), 7));
  // A name with no allowed characters, such as "+++", becomes "FILE~1".
  if (base.empty()) base = "FILE";
  // The cut also shortens the fallback when the tail is long: n = 100000 gives "F~100000".
  base = base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
  // ".profile" has no extension, so its whole name is the base: dots are skipped and it becomes
  // "PROFIL~1".
  const std::string extension = hasExtension ? dosNameCharacters(name.substr(dot + 1), 3) : std::string();
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace zel
