// DOS names as strings, with no contact with the host: drive letters,
// splitting a path, wildcard matching. The host side (dos_path.h) turns a
// DOS path into a host path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zel {

// The drive letter (upper case) of a path that starts with "X:".
std::optional<char> driveLetter(std::string_view dosPath);
// "ZEL_DRIVE_C" for 'C': the environment variable that maps the drive.
std::string driveVariable(char drive);

// The directory part of a path including its last separator ("" if none),
// and the name after it.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts splitPath(std::string_view dosPath);

bool hasWildcards(std::string_view name);
// DOS matching of a name against a pattern such as "*.TIC" or "FILE?.ZIP",
// ignoring case: the part before the last dot and the extension are matched
// separately, "*" matches the rest of its part, "?" one character.
bool dosWildcardMatch(std::string_view pattern, std::string_view name);

// True for a plain file name: no separator, drive colon or control byte, and
// not "." or "..".
bool isPlainFileName(std::string_view name);

// True for a name DOS can hold as it is (in any case): one to eight
// characters, then optionally a dot and one to three more, none of them a
// blank, a control byte, a second dot or a character DOS forbids.
bool isDosName(std::string_view name);
// The DOS name number n (from 1) for a name that is not one, as DOS makes
// it: the name's first allowed characters, upper-cased, cut so that "~n"
// fits in eight, and the first three allowed characters of its extension
// ("LovlyNet-Adverts.zip", 1 -> "LOVLYN~1.ZIP").
std::string shortDosName(std::string_view name, int n);

}  // namespace zel
