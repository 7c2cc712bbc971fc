// The six DOS archivers of the extract commands (PKUNZIP, LHA, ARJ, ARC,
// PAK, ZOO), built into the host process runner. Only extracting named
// members into the current directory is understood:
//
//   PKUNZIP -E <archive> <member>...       LHA|ARJ|ARC|PAK|ZOO E [-e] <archive> <member>...
//
// A member is matched ignoring case and any folder inside the archive, and
// written under the name asked for, at most kMemberCap bytes of it. Links,
// folders and what cannot be read (a damaged or encrypted archive, a method
// the reader lacks, a tool that is not installed) yield no member. ZIP and
// LZH are read in-process (libarchive); ARJ, ARC, PAK and ZOO by the Debian
// tools arj, nomarch, arc and unar, each run in a private temporary folder
// from which only the member is copied.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_runner.h"

namespace zel {

// Enough of a description file to tell that it is too long.
inline constexpr size_t kMemberCap = 64 * 1024;

enum class ArchiveKind { kZip, kLzh, kArj, kArc, kPak, kZoo };

// The archiver a program word names: PKUNZIP, LHA, ARJ, ARC, PAK or ZOO in
// any case, with or without ".EXE"; nothing for any other word.
std::optional<ArchiveKind> archiverNamed(std::string_view program);

// The full path of an executable file on PATH whose name is exactly name.
std::optional<std::string> findOnPath(std::string_view name);

// Reads member from the archive at a host path: the first regular file whose
// name without its folder equals member ignoring case, at most cap bytes of
// it. Nothing when there is none or it cannot be read. Diagnostics and what
// the outside tools print go to the file descriptor output (-1: nowhere).
std::optional<std::string> readArchiveMember(ArchiveKind kind, const std::string& archive, std::string_view member,
                                             size_t cap, int output);

// Runs a command of one of the six archivers as described above, its output
// going to the command's "> file"; the result's exit code is 0 when every
// member was written, else 1. Nothing when the program word names none of
// them, or when onPath(word) says an executable of exactly that name is on
// PATH: such a program overrides the built-in handling and is started as
// usual.
std::optional<RunResult> runBuiltInArchiver(const ParsedCommand& command,
                                            const std::function<bool(const std::string&)>& onPath);

// One member of an outside tool's listing.
struct ListedMember {
  std::string name;  // with its folder, as the tool shows it
  long index = -1;   // the tool's own number for it, where it has one
  bool regularFile = true;
};
// The members in "lsar -j" output (unar's lister); empty when it does not parse.
std::vector<ListedMember> parseLsarListing(std::string_view json);
// The members in "arj v" output: the lines "NNN) name".
std::vector<ListedMember> parseArjListing(std::string_view text);

}  // namespace zel
